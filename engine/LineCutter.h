#pragma once

#include <QByteArray>
#include <QStringList>

// Takes the complete lines out of buffer: a line ends at the first line feed or carriage
// return, so CR, LF and CRLF all end a line (CRLF leaves an empty line, which is dropped).
// Lines are decoded as UTF-8 and trimmed; empty ones are left out. The unfinished tail stays
// in buffer for the next call.
QStringList takeLines(QByteArray &buffer);

// The unfinished tail at the end of a run, decoded and trimmed; buffer is left empty.
QString takeRest(QByteArray &buffer);
