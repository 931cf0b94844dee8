#include "platform/KeepAwake.h"

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <optional>
#endif

namespace {

#ifdef Q_OS_LINUX

const char ProgramName[] = "Kirimo";
const char Reason[] = "動画を圧縮しています";

// logind's "sleep" inhibitor in "block" mode lasts as long as the descriptor it hands out is
// open. Desktops without logind offer the session's screen saver inhibition, which lasts until
// its cookie is given back. The calls are asynchronous: a bus that is slow to answer must not
// hold up the window. An answer that arrives after the release (or for an earlier hold) is
// given back at once.
class DBusKeepAwake : public KeepAwake
{
public:
    // Without buses, the session's own are used, connected at the first hold.
    DBusKeepAwake() = default;
    DBusKeepAwake(const QDBusConnection &system, const QDBusConnection &session)
        : systemBus(system)
        , sessionBus(session)
    {}

    ~DBusKeepAwake() override { release(); }

    bool hold() override
    {
        if (wanted)
            return true;
        if (!systemBus)
            systemBus = QDBusConnection::systemBus();
        if (!sessionBus)
            sessionBus = QDBusConnection::sessionBus();
        wanted = true;
        ++request;
        if (systemBus->isConnected()) {
            askLogind(request);
            return true;
        }
        return askScreenSaver(request);
    }

    void release() override
    {
        if (!wanted)
            return;
        wanted = false;
        // Closing the last copy of the descriptor ends logind's inhibitor.
        inhibitor = QDBusUnixFileDescriptor();
        if (cookie) {
            unInhibit(*cookie);
            cookie.reset();
        }
    }

private:
    bool current(quint64 id) const { return wanted && id == request; }

    void askLogind(quint64 id)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep") << QString::fromLatin1(ProgramName)
             << QString::fromUtf8(Reason) << QStringLiteral("block");
        auto *watcher = new QDBusPendingCallWatcher(systemBus->asyncCall(call), &context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context,
                         [this, id](QDBusPendingCallWatcher *pending) {
                             pending->deleteLater();
                             const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *pending;
                             if (reply.isError()) {
                                 // No logind, or it refused: the session may still offer one.
                                 if (current(id))
                                     askScreenSaver(id);
                                 return;
                             }
                             // A stale descriptor closes when the reply goes.
                             if (current(id))
                                 inhibitor = reply.value();
                         });
    }

    bool askScreenSaver(quint64 id)
    {
        if (!sessionBus->isConnected())
            return false;
        QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
        call << QString::fromLatin1(ProgramName) << QString::fromUtf8(Reason);
        auto *watcher = new QDBusPendingCallWatcher(sessionBus->asyncCall(call), &context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context,
                         [this, id](QDBusPendingCallWatcher *pending) {
                             pending->deleteLater();
                             const QDBusPendingReply<uint> reply = *pending;
                             if (reply.isError())
                                 return;
                             if (current(id))
                                 cookie = reply.value();
                             else
                                 unInhibit(reply.value());
                         });
        return true;
    }

    void unInhibit(uint value)
    {
        QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
        call << value;
        sessionBus->call(call, QDBus::NoBlock);
    }

    static QDBusMessage screenSaverCall(const QString &method)
    {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                                              QStringLiteral("org.freedesktop.ScreenSaver"),
                                              method);
    }

    std::optional<QDBusConnection> systemBus;
    std::optional<QDBusConnection> sessionBus;
    // Parent of the calls under way; their answers are dropped with it.
    QObject context;
    bool wanted = false;
    // Counts the holds, so that an answer can tell whether it is for the one that is wanted.
    quint64 request = 0;
    QDBusUnixFileDescriptor inhibitor;
    std::optional<uint> cookie;
};

#else

class NoKeepAwake : public KeepAwake
{
public:
    bool hold() override { return false; }
    void release() override {}
};

#endif

} // namespace

#ifdef Q_OS_LINUX

std::unique_ptr<KeepAwake> systemKeepAwake()
{
    return std::make_unique<DBusKeepAwake>();
}

std::unique_ptr<KeepAwake> dbusKeepAwake(const QDBusConnection &systemBus,
                                         const QDBusConnection &sessionBus)
{
    return std::make_unique<DBusKeepAwake>(systemBus, sessionBus);
}

#else

std::unique_ptr<KeepAwake> systemKeepAwake()
{
    return std::make_unique<NoKeepAwake>();
}

#endif
