#pragma once

#include <QByteArray>
#include <QString>

// Cuts a child's output into lines as the bytes arrive. A line ends at a line feed or a
// carriage return, so CR, LF and CRLF all end one (the empty line between CR and LF is left
// out, as is every line that is empty once trimmed). Lines are decoded as UTF-8 and trimmed.
//
// Each byte is searched for a line end once, however the output is split into pieces, and an
// unfinished line longer than maxLineBytes keeps only its first maxLineBytes: the rest up to
// the next line end is dropped. Memory therefore stays bounded whatever the child writes.
class LineSplitter
{
public:
    static constexpr qsizetype DefaultMaxLineBytes = 64 * 1024;

    explicit LineSplitter(qsizetype maxLineBytes = DefaultMaxLineBytes);

    void append(const QByteArray &bytes);
    // Takes the next complete line; false when none is left.
    bool takeLine(QString *line);
    // The unfinished tail at the end of a run, decoded and trimmed (may be empty).
    QString takeRest();
    bool isEmpty() const { return buffer.size() == start; }

private:
    void compact();

    QByteArray buffer;
    qsizetype maxLineBytes;
    qsizetype start = 0;   // first byte of the unfinished line
    qsizetype scanned = 0; // bytes from start on that hold no line end
    bool dropping = false; // the unfinished line has reached its cap
};
