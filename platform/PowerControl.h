#pragma once

#include <QtGlobal>

#include <memory>

class QDBusConnection;

// What the computer does once the work is done.
enum class PowerAction
{
    None,
    Sleep,
    ShutDown,
};

// Puts the computer to sleep or shuts it down. Only the program's main() makes the system's
// own (systemPowerControl()); the window has none until it is given one, so that a test can
// only ever reach the recorder it hands over.
class PowerControl
{
public:
    virtual ~PowerControl() = default;

    // Asks the system for the action; false when it refused or could not be asked.
    virtual bool request(PowerAction action) = 0;
};

// Windows: SetSuspendState and InitiateShutdownW, after enabling the shutdown privilege.
// Linux: logind's Suspend and PowerOff on the system bus.
std::unique_ptr<PowerControl> systemPowerControl();

#ifdef Q_OS_LINUX
// The Linux one on the given bus (tests give it a private one with a stand-in for logind).
std::unique_ptr<PowerControl> logindPowerControl(const QDBusConnection &systemBus);
#endif

#ifdef Q_OS_WIN
// Enables the shutdown privilege in this process's token, which both requests need; false
// when the user does not hold it. Harmless by itself.
bool enableShutdownPrivilege();
#endif
