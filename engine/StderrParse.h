#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Readers for the lines that ffmpeg writes to standard error. All are pure functions of
// their arguments.

// Whether a key of ffmpeg's key=value progress report is one the program knows.
bool isProgressKey(const QString &key);

struct ProgressLine
{
    QString key;
    QString value;
};

// The key and value of a progress report line; nothing for any other line, including a
// key=value line whose key is not a progress key.
std::optional<ProgressLine> progressLine(const QString &line);

// The seconds of a "Duration: HH:MM:SS.ss" line; -1 when the line is not one or the duration
// is not positive.
double durationFromLine(const QString &line);

// The codec name of an input audio stream line ("Stream #0:1(und): Audio: aac ..."); empty
// for any other line.
QString audioCodecFromLine(const QString &line);

// Non-progress lines of a run kept for the failure report.
constexpr int LogTailLines = 40;

// Appends line to the log tail and drops the oldest lines beyond LogTailLines.
void appendLogLine(QStringList &tail, const QString &line);

struct ProgressEstimate
{
    double percent = -1.0;
    qlonglong remainingSec = -1;
};

// What an "out_time_us" value means for the display, given the input's duration (-1 when
// unknown) and the milliseconds since the attempt started. Nothing when the value is not a
// usable position (N/A, negative).
std::optional<ProgressEstimate> estimateProgress(const QString &outTimeUs, double durationSec,
                                                 qint64 elapsedMs);
