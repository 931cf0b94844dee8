#include "process/LineSplitter.h"

namespace {

// Offset of the first CR or LF in [from, end), or -1.
qsizetype findLineEnd(const char *data, qsizetype from, qsizetype end)
{
    for (qsizetype i = from; i < end; ++i) {
        if (data[i] == '\n' || data[i] == '\r')
            return i;
    }
    return -1;
}

} // namespace

LineSplitter::LineSplitter(qsizetype maxLineBytes)
    : maxLineBytes(maxLineBytes)
{}

void LineSplitter::append(const QByteArray &bytes)
{
    if (!dropping) {
        buffer.append(bytes);
        return;
    }
    // Only a line end ends the dropping; the bytes up to it belong to the capped line.
    const qsizetype end = findLineEnd(bytes.constData(), 0, bytes.size());
    if (end < 0)
        return;
    dropping = false;
    buffer.append(bytes.constData() + end, bytes.size() - end);
}

bool LineSplitter::takeLine(QString *line)
{
    for (;;) {
        const qsizetype from = start + scanned;
        const qsizetype end = findLineEnd(buffer.constData(), from, buffer.size());
        if (end < 0) {
            scanned = buffer.size() - start;
            if (scanned > maxLineBytes) {
                buffer.truncate(start + maxLineBytes);
                scanned = maxLineBytes;
                dropping = true;
            }
            compact();
            return false;
        }
        const qsizetype length = qMin(end - start, maxLineBytes);
        const QString text = QString::fromUtf8(buffer.constData() + start, length).trimmed();
        start = end + 1;
        scanned = 0;
        if (!text.isEmpty()) {
            *line = text;
            return true;
        }
    }
}

QString LineSplitter::takeRest()
{
    const QString rest =
        QString::fromUtf8(buffer.constData() + start, buffer.size() - start).trimmed();
    buffer.clear();
    start = 0;
    scanned = 0;
    dropping = false;
    return rest;
}

void LineSplitter::compact()
{
    // Moving the unfinished line to the front once per read keeps the cost linear.
    if (start == 0)
        return;
    buffer.remove(0, start);
    start = 0;
}
