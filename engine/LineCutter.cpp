/*
 * Both functions work on a byte buffer the caller keeps between calls, so a line or UTF-8
 * character split across two reads is decoded only once its line is complete.
 */
#include "engine/LineCutter.h"

QStringList takeLines(QByteArray &buffer)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < buffer.size()) {
        const qsizetype lf = buffer.indexOf('\n', start);
        const qsizetype cr = buffer.indexOf('\r', start);
        if (lf < 0 && cr < 0)
            break;
        // The nearer of the two ends the line, so CRLF ends one at the CR.
        const qsizetype end = (lf < 0) ? cr : (cr < 0) ? lf : qMin(lf, cr);
        const QString line = QString::fromUtf8(buffer.constData() + start, end - start).trimmed();
        if (!line.isEmpty())
            lines.append(line);
        start = end + 1;
    }
    // One removal for all the lines taken, not one per line.
    buffer.remove(0, start);
    return lines;
}

QString takeRest(QByteArray &buffer)
{
    const QString rest = QString::fromUtf8(buffer).trimmed();
    buffer.clear();
    return rest;
}
