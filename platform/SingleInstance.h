#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// How long a second start waits for the running program at each step (connecting, sending,
// hearing that the paths were taken).
constexpr int HandOverTimeoutMs = 3000;

// What a second start sends to the running program: one or more messages, each a line
// "KIRIMO-OPEN 1" and then every path in UTF-8 followed by a NUL byte, which no path can hold.
// On the wire each message is preceded by its length, four bytes, most significant first.
namespace InstanceMessage {

// The longest message taken; a Windows command line (32767 UTF-16 units) fits into one.
constexpr int MaxBytes = 128 * 1024;
// A message may hold no path: the second start then only brings the window to the front.
QList<QByteArray> encode(const QStringList &paths);
// The paths of a well-formed message; nothing for anything else (another header, a path that
// is empty or not UTF-8, a missing final NUL, more than MaxBytes).
std::optional<QStringList> decode(const QByteArray &message);

// Collects the bytes of one framed message as they come in.
class Reader
{
public:
    enum class State
    {
        More,     // the message is not complete yet
        Complete, // message() holds it
        Refused,  // the length is beyond MaxBytes, or more bytes came than announced
    };

    State add(const QByteArray &bytes);
    QByteArray message() const { return buffer.mid(4); }

private:
    QByteArray buffer;
};

QByteArray frame(const QByteArray &message);

// The byte the running program answers with once it has taken a message.
constexpr char Taken = '1';

enum class Sent
{
    NoServer, // nobody listens
    NotTaken, // a program listens but did not take it
    Taken,
};

// Sends the paths' messages one after another; the first one that is not taken ends it.
Sent sendAll(const QStringList &paths, const std::function<Sent(const QByteArray &)> &send);

} // namespace InstanceMessage

// One program per user: the first start listens on a meeting point private to its user, and a
// later start hands its paths to it and ends. On Linux the meeting point is a local socket in
// the user's runtime folder (XDG_RUNTIME_DIR), readable by its owner only, and one left by a
// crashed program is replaced; on Windows it is a named pipe whose name holds the user's SID
// and session, open to that user only, and a start hands its paths only to a program of the
// same user.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        // A running program has taken the paths: this one ends.
        HandedOver,
        // No program was running: this one listens for the later starts.
        First,
        // A program runs but did not answer, or the meeting point could not be made: this one
        // runs on its own.
        Alone,
    };

    // name: the meeting point (userInstanceName() for the program; tests use names of their
    // own). On Linux it lies in the runtime folder of the moment the object is made.
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    Role start(const QStringList &paths, int timeoutMs = HandOverTimeoutMs);

signals:
    // A later start asked for the window, with the paths it was given (possibly none).
    void openRequested(const QStringList &paths);

private:
    class Private;
    std::unique_ptr<Private> d;
};

// The program's meeting point for the current user.
QString userInstanceName();
