/*
 * Lets a later start pass its paths to the running program over a local socket. start() first acts
 * as a client, sending each message over a connection of its own, and listens itself only when no
 * connection can be made. From then on the event loop drives Private: accept() sets up each
 * caller, and read() collects its bytes, answers with one byte and emits openRequested() once per
 * accepted message.
 */
#include "platform/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace {

using InstanceMessage::Sent;

// Sends one message and waits for the answer that it was taken.
Sent sendMessage(const QString &path, const QByteArray &message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return Sent::NoServer;
    socket.write(InstanceMessage::frame(message));
    // The time-out starts again at each wait, so a slow but moving transfer may take longer in
    // total.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return Sent::NotTaken;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return Sent::NotTaken;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == InstanceMessage::Taken ? Sent::Taken
                                                                       : Sent::NotTaken;
}

} // namespace

class SingleInstance::Private
{
public:
    Private(SingleInstance *owner, const QString &name)
        : owner(owner)
        , path(QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                   .filePath(name))
    {}

    bool listen()
    {
        // Only the owner may connect; the runtime folder is the owner's alone anyway.
        server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server.listen(path))
            return false;
        QObject::connect(&server, &QLocalServer::newConnection, owner, [this] { accept(); });
        return true;
    }

    void accept()
    {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            // A caller that stalls or sends junk is dropped; the window never waits for it.
            auto reader = std::make_shared<InstanceMessage::Reader>();
            // The socket is the context of the timer and of both connections, so they end with it.
            // Aborting an open connection emits disconnected, which in turn deletes the socket.
            QTimer::singleShot(timeoutMs, socket, &QLocalSocket::abort);
            QObject::connect(socket, &QLocalSocket::disconnected, socket,
                             &QLocalSocket::deleteLater);
            // The lambda's shared pointer keeps the reader alive as long as this connection, so a
            // message may arrive in several parts.
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [this, socket, reader] { read(socket, *reader); });
        }
    }

    void read(QLocalSocket *socket, InstanceMessage::Reader &reader)
    {
        const InstanceMessage::Reader::State state = reader.add(socket->readAll());
        if (state == InstanceMessage::Reader::State::More)
            return;
        const std::optional<QStringList> paths = state == InstanceMessage::Reader::State::Complete
                                                     ? InstanceMessage::decode(reader.message())
                                                     : std::nullopt;
        if (!paths) {
            // Closing without an answer makes the sender report NotTaken.
            socket->abort();
            return;
        }
        socket->putChar(InstanceMessage::Taken);
        // disconnectFromServer() lets the buffered answer go out before closing, where abort()
        // would discard it.
        socket->disconnectFromServer();
        emit owner->openRequested(*paths);
    }

    SingleInstance *owner;
    const QString path;
    QLocalServer server;
    int timeoutMs = HandOverTimeoutMs;
};

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, name))
{}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::start(const QStringList &paths, int timeoutMs)
{
    d->timeoutMs = timeoutMs;
    // Two starts at once must not both find the socket stale and remove each other's.
    QLockFile lock(d->path + QStringLiteral(".lock"));
    // Once taken, the lock is held until start() returns, covering both the attempt to send and
    // the switch to listening.
    lock.tryLock(timeoutMs);

    const Sent sent = InstanceMessage::sendAll(
        paths, [&](const QByteArray &message) { return sendMessage(d->path, message, timeoutMs); });
    if (sent == Sent::Taken)
        return Role::HandedOver;
    // Something accepted the connection, so its socket must not be removed below.
    if (sent == Sent::NotTaken)
        return Role::Alone;
    // Nobody listens: a socket left behind by a crashed program is replaced.
    QLocalServer::removeServer(d->path);
    return d->listen() ? Role::First : Role::Alone;
}

QString userInstanceName()
{
    // A fixed name is enough, since the runtime folder it is placed in belongs to one user.
    return QStringLiteral("kirimo-instance");
}
