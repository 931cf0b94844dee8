/*
 * On Linux, a sleep or shutdown request becomes one blocking D-Bus method call to logind, and the
 * type of the reply decides the result. Elsewhere the same factory hands out a control that can do
 * neither. Both versions treat None as already done and return true.
 */
#include "platform/PowerControl.h"

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <optional>
#endif

namespace {

#ifdef Q_OS_LINUX

// Nobody watches the computer at the end of a long run: the request is not interactive, so
// that logind refuses at once where it would have asked for a password.
class LogindPowerControl : public PowerControl
{
public:
    LogindPowerControl() = default;
    explicit LogindPowerControl(const QDBusConnection &bus)
        : bus(bus)
    {}

    bool request(PowerAction action) override
    {
        if (action == PowerAction::None)
            return true;
        // The system bus is opened at the first real request and then kept; a bus given to the
        // constructor is used instead.
        if (!bus)
            bus = QDBusConnection::systemBus();
        if (!bus->isConnected())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"),
            action == PowerAction::Sleep ? QStringLiteral("Suspend") : QStringLiteral("PowerOff"));
        call << false;
        // The caller is blocked for up to ten seconds. An error, such as a refusal by logind or a
        // time-out, is not a ReplyMessage and gives false.
        return bus->call(call, QDBus::Block, RequestTimeoutMs).type() == QDBusMessage::ReplyMessage;
    }

private:
    static constexpr int RequestTimeoutMs = 10000;
    std::optional<QDBusConnection> bus;
};

#else

class NoPowerControl : public PowerControl
{
public:
    bool request(PowerAction action) override { return action == PowerAction::None; }
};

#endif

} // namespace

#ifdef Q_OS_LINUX

std::unique_ptr<PowerControl> systemPowerControl()
{
    return std::make_unique<LogindPowerControl>();
}

std::unique_ptr<PowerControl> logindPowerControl(const QDBusConnection &systemBus)
{
    return std::make_unique<LogindPowerControl>(systemBus);
}

#else

std::unique_ptr<PowerControl> systemPowerControl()
{
    return std::make_unique<NoPowerControl>();
}

#endif
