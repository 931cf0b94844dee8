// Stands in for logind's manager or the session's screen saver on a private bus, for the
// tests of the sleep inhibitor.
//   inhibitstandin login1|screensaver|refusing-login1 BUS_ADDRESS
// Writes one line to standard output for every event, so that the test can follow them:
//   ready                               the service is on the bus
//   inhibit WHAT|WHO|WHY|MODE           (login1) an inhibitor was handed out
//   closed N                            (login1) the caller has closed inhibitor N
//   inhibit WHO|WHY                     (screensaver) an inhibition was handed out as a cookie
//   uninhibit COOKIE                    (screensaver) it was given back
//   suspend INTERACTIVE, poweroff INTERACTIVE
//                                       (login1) sleep or shut-down was asked for ("true" or
//                                       "false"); nothing else happens, of course
// "refusing-login1" answers every Inhibit, Suspend and PowerOff with an access-denied error, as
// logind does when the policy forbids it.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

// Hands out the write end of a pipe and keeps the read end: once every copy of the write end
// is closed, the read end reads the end of the file.
class Login1Manager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    bool refusing = false;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode)
    {
        if (refusing) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("not allowed"));
            return {};
        }
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        const int number = ++handedOut;
        say(QStringLiteral("inhibit %1|%2|%3|%4").arg(what, who, why, mode));
        auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [notifier, number] {
            char byte;
            if (::read(int(notifier->socket()), &byte, 1) > 0)
                return;
            notifier->setEnabled(false);
            ::close(int(notifier->socket()));
            notifier->deleteLater();
            say(QStringLiteral("closed %1").arg(number));
        });
        // The reply holds a copy of its own.
        const QDBusUnixFileDescriptor handed(ends[1]);
        ::close(ends[1]);
        return handed;
    }

    void Suspend(bool interactive) { asked(QStringLiteral("suspend"), interactive); }
    void PowerOff(bool interactive) { asked(QStringLiteral("poweroff"), interactive); }

private:
    void asked(const QString &what, bool interactive)
    {
        if (refusing) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("not allowed"));
            return;
        }
        say(QStringLiteral("%1 %2").arg(what, interactive ? QStringLiteral("true")
                                                          : QStringLiteral("false")));
    }

    int handedOut = 0;
};

class ScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public slots:
    uint Inhibit(const QString &who, const QString &why)
    {
        say(QStringLiteral("inhibit %1|%2").arg(who, why));
        return ++cookies + 40;
    }
    void UnInhibit(uint cookie) { say(QStringLiteral("uninhibit %1").arg(cookie)); }

private:
    uint cookies = 0;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const QString mode = args.at(1);
    QDBusConnection bus = QDBusConnection::connectToBus(args.at(2), QStringLiteral("standin"));
    if (!bus.isConnected())
        return 3;

    Login1Manager manager;
    ScreenSaver screenSaver;
    QString service;
    if (mode == QLatin1String("login1") || mode == QLatin1String("refusing-login1")) {
        manager.refusing = mode == QLatin1String("refusing-login1");
        service = QStringLiteral("org.freedesktop.login1");
        bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                           QDBusConnection::ExportAllSlots);
    } else if (mode == QLatin1String("screensaver")) {
        service = QStringLiteral("org.freedesktop.ScreenSaver");
        bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                           QDBusConnection::ExportAllSlots);
    } else {
        return 2;
    }
    if (!bus.registerService(service))
        return 4;
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "inhibitstandin.moc"
