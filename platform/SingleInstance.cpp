/*
 * Turns path lists into size-limited messages and back, without touching a socket or pipe itself.
 * sendAll() encodes the paths and gives each message to the caller's function for delivery. On the
 * receiving side, Reader gathers framed bytes up to the announced length, and decode() then
 * accepts or refuses the message as a whole.
 */
#include "platform/SingleInstance.h"

#include <QStringDecoder>
#include <QtEndian>

namespace InstanceMessage {

namespace {

const QByteArray Header = QByteArrayLiteral("KIRIMO-OPEN 1\n");

} // namespace

QList<QByteArray> encode(const QStringList &paths)
{
    // Starting with a bare header yields one message even for an empty list.
    QList<QByteArray> messages{Header};
    for (const QString &path : paths) {
        const QByteArray piece = path.toUtf8() + '\0';
        // The 14-byte header leaves 131058 of the 131072 bytes; a longer piece fits no message and
        // is left out, while the others still go.
        if (piece.size() + Header.size() > MaxBytes)
            continue;
        if (messages.last().size() + piece.size() > MaxBytes)
            messages.append(Header);
        messages.last() += piece;
    }
    return messages;
}

std::optional<QStringList> decode(const QByteArray &message)
{
    if (message.size() > MaxBytes || !message.startsWith(Header))
        return std::nullopt;
    const QByteArray body = message.mid(Header.size());
    if (!body.isEmpty() && !body.endsWith('\0'))
        return std::nullopt;
    QStringList paths;
    qsizetype start = 0;
    while (start < body.size()) {
        const qsizetype end = body.indexOf('\0', start);
        if (end == start)
            return std::nullopt;
        // Stateless makes a sequence cut off at the end of a path an error.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString path = utf8(body.mid(start, end - start));
        if (utf8.hasError())
            return std::nullopt;
        paths.append(path);
        start = end + 1;
    }
    return paths;
}

QByteArray frame(const QByteArray &message)
{
    QByteArray framed(4, '\0');
    qToBigEndian(quint32(message.size()), framed.data());
    return framed + message;
}

Sent sendAll(const QStringList &paths, const std::function<Sent(const QByteArray &)> &send)
{
    Sent sent = Sent::NoServer;
    const QList<QByteArray> messages = encode(paths);
    for (const QByteArray &message : messages) {
        sent = send(message);
        if (sent != Sent::Taken)
            break;
    }
    return sent;
}

Reader::State Reader::add(const QByteArray &bytes)
{
    buffer += bytes;
    if (buffer.size() < 4)
        return State::More;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // Four bytes are present here, so the subtraction cannot go below zero. An oversized length is
    // refused before its body arrives.
    if (length > quint32(MaxBytes) || quint32(buffer.size() - 4) > length)
        return State::Refused;
    return quint32(buffer.size() - 4) == length ? State::Complete : State::More;
}

} // namespace InstanceMessage
