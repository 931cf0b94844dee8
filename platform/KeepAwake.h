#pragma once

#include <QtGlobal>

#include <memory>

class QDBusConnection;

// Keeps the computer from going to sleep while it is held; the display may still turn off.
// Implementations release what they hold when they are destroyed, and whatever they hold is
// the system's to drop when the program ends in any other way (Windows clears a thread's
// request when the thread ends; logind drops an inhibitor when its descriptor closes).
// Used from the GUI thread only: on Windows the request belongs to the calling thread.
class KeepAwake
{
public:
    virtual ~KeepAwake() = default;

    // Asks the system to stay awake. Returns false when the request could not be made at all
    // (on Linux the answer of the bus comes later and is not waited for).
    virtual bool hold() = 0;
    // Gives the request back; nothing happens when nothing is held.
    virtual void release() = 0;
};

// The system's own: SetThreadExecutionState on Windows; on Linux a "sleep" inhibitor of
// logind on the system bus, or the session's screen saver inhibition where there is no logind.
std::unique_ptr<KeepAwake> systemKeepAwake();

#ifdef Q_OS_LINUX
// The Linux one on the given buses (tests give it private ones).
std::unique_ptr<KeepAwake> dbusKeepAwake(const QDBusConnection &systemBus,
                                         const QDBusConnection &sessionBus);
#endif
