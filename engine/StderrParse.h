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

// Whether ffmpeg says that it is rewriting the file to move the index to the front, which
// takes a while on a slow disk.
bool isFinishingLine(const QString &line);

// What a line says about writing the output.
enum class WriteProblem : int
{
    None = 0,
    Failed = 1,   // a failure to write, create or close a file
    DiskFull = 2, // no space left (or the quota is used up): the cause of any failure with it
};

// Whose file a line of an encode says could not be read or written. Lines that name the input
// with a system error (its path as given to ffmpeg, its demuxer by the format names of its
// reading, "[in#") are the input's read errors; lines that name the output or
// its muxer ("[out#", av_interleaved_write_frame, the trailer, closing the file, the two-pass
// statistics), and a lack of space, are the destination's. A bare "Input/output error" that
// names neither is nobody's: it does not by itself end a job.
struct IoProblem
{
    WriteProblem write = WriteProblem::None;
    bool inputRead = false;
};
IoProblem ioProblemOfLine(const QString &line, const QString &inputPath, const QString &outputPath,
                          const QString &inputFormat);

// Whether the line carries an error: ffmpeg's error messages and the system's words (no
// space, permission denied, file name too long, invalid data ...), as opposed to statistics.
bool isErrorLine(const QString &line);

// Whether the line says that part of the input could not be read: the file ends early, or its
// data could not be decoded.
bool isInputDamageLine(const QString &line);

// The codec of a stream that the muxer refused to store ("Could not find tag for codec flac in
// stream #1 ...", "opus only supported in MP4.", "flac in MP4 support is experimental ...");
// empty for any other line.
QString refusedCodecOfLine(const QString &line);

// Whether the muxer refused the streams it was given without naming a codec: the header could
// not be written, or the audio's sample rate does not fit.
bool isHeaderRefusedLine(const QString &line);

// Non-progress lines of a run kept for the failure report, and the longest line kept.
constexpr int LogTailLines = 40;
constexpr int LogLineChars = 1000;
// Error lines of a run kept apart, so that later statistics cannot push them out.
constexpr int ErrorLines = 6;

// Appends line, cut to LogLineChars, to the log tail and drops the oldest lines beyond limit.
void appendLogLine(QStringList &tail, const QString &line, int limit = LogTailLines);

// The lines of a failure report: the last maxLines lines of the tail, except that error lines
// which are no longer among them come first, in their order, taking up to half of the room.
QStringList failureExcerpt(const QStringList &tail, const QStringList &errors, int maxLines);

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
