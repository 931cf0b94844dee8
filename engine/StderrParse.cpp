/*
 * Reads what ffmpeg prints, one line at a time, and sorts it into progress values, the closing
 * step, read or write failures, damage to the input and codecs or headers that a container
 * refuses. The classifiers judge each line by itself and keep no state between calls; their static
 * lists and patterns are constants built on first use. A bounded log tail, kept in the caller's
 * list, is later merged with separately collected error lines into a short excerpt. Progress takes
 * two steps: a key=value line is split first, then its time value is turned into a percentage and
 * a remaining time.
 */
#include "engine/StderrParse.h"

#include <QRegularExpression>

#include <limits>

bool isProgressKey(const QString &key)
{
    static const QStringList keys{
        QStringLiteral("frame"),      QStringLiteral("fps"),         QStringLiteral("bitrate"),
        QStringLiteral("total_size"), QStringLiteral("out_time_us"), QStringLiteral("out_time_ms"),
        QStringLiteral("out_time"),   QStringLiteral("dup_frames"),  QStringLiteral("drop_frames"),
        QStringLiteral("speed"),      QStringLiteral("progress"),
    };
    // Per-stream keys carry stream numbers in their names, so they are recognised by prefix
    // instead of being listed.
    return keys.contains(key) || key.startsWith(QLatin1String("stream_"));
}

std::optional<ProgressLine> progressLine(const QString &line)
{
    // The value may be empty and is kept as printed, spaces included. The shape alone is not
    // enough: an ordinary log line can look like key=value too, hence the check of the key below.
    static const QRegularExpression pattern(QStringLiteral("^([a-z0-9_]+)=(.*)$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch() || !isProgressKey(match.captured(1)))
        return std::nullopt;
    return ProgressLine{match.captured(1), match.captured(2)};
}

bool isFinishingLine(const QString &line)
{
    // The MP4 muxer prints this when it rewrites the finished file to put its index at the front,
    // after the last frame has been written.
    return line.contains(QLatin1String("Starting second pass: moving the moov atom"));
}

namespace {

// An empty path must name nothing: without that check any line with a colon or a quote would
// match.
bool namesFile(const QString &line, const QString &path)
{
    // ffmpeg puts the name it was given first ("NAME: Input/output error") or quotes it.
    return !path.isEmpty() &&
           (line.startsWith(path + QLatin1Char(':')) || line.contains(QLatin1Char('\'') + path) ||
            line.contains(path + QLatin1Char(':')));
}

bool isSystemIoError(const QString &line)
{
    static const QRegularExpression pattern(
        QStringLiteral("Input/output error|I/O error|Permission denied|Read-only file system|"
                       "Operation not permitted|No such file or directory"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(line).hasMatch();
}

} // namespace

// Sets at most one of the two outcomes, the first that matches in this order: disk full, other
// write failure, input read failure. A line that fits none leaves the problem at its defaults.
IoProblem ioProblemOfLine(const QString &line, const QString &inputPath, const QString &outputPath,
                          const QString &inputFormat)
{
    IoProblem problem;
    // Tested before the general output failures, because one line can hold both: "Error writing
    // trailer: No space left on device" must give DiskFull, not Failed.
    if (line.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive) ||
        line.contains(QLatin1String("Disk quota exceeded"), Qt::CaseInsensitive)) {
        problem.write = WriteProblem::DiskFull;
        return problem;
    }
    // The output's name comes first: a result beside its input may share the input's name as
    // the start of its own.
    static const QStringList outputFailures{
        QStringLiteral("Error writing trailer"),
        QStringLiteral("Error closing file"),
        QStringLiteral("av_interleaved_write_frame()"),
        QStringLiteral("Error muxing a packet"),
        QStringLiteral("stats file could not be written"),
        QStringLiteral("Error opening output file"),
    };
    for (const QString &failure : outputFailures) {
        if (line.contains(failure, Qt::CaseInsensitive)) {
            problem.write = WriteProblem::Failed;
            return problem;
        }
    }
    if (isSystemIoError(line) &&
        (namesFile(line, outputPath) || line.startsWith(QLatin1String("[out#")))) {
        problem.write = WriteProblem::Failed;
        return problem;
    }
    // ffmpeg starts a demuxer's messages with its name and an address, as in "[matroska,webm @
    // 0x...]". The " @" makes the whole name match, so the muxer's "[matroska @" is not taken for
    // the input.
    const bool demuxer = !inputFormat.isEmpty() &&
                         line.startsWith(QLatin1Char('[') + inputFormat + QLatin1String(" @"));
    if (isSystemIoError(line) &&
        (namesFile(line, inputPath) || demuxer || line.startsWith(QLatin1String("[in#"))))
        problem.inputRead = true;
    return problem;
}

bool isErrorLine(const QString &line)
{
    static const QRegularExpression pattern(
        QStringLiteral("error|fail|invalid|no space|permission denied|too long|cannot|could not|"
                       "unable|not found|no such|not supported|unknown|impossible|denied"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(line).hasMatch();
}

bool isInputDamageLine(const QString &line)
{
    // Case matters here, unlike in the patterns above: "Error while decoding stream" and "error
    // while decoding MB" are separate messages with their own spelling.
    static const QRegularExpression pattern(
        QStringLiteral("partial file|Error while decoding stream|corrupt decoded frame|"
                       "error while decoding MB|Packet corrupt|Invalid NAL unit size|"
                       "Header missing|stream ends prematurely|Truncating packet|Read error at"));
    return pattern.match(line).hasMatch();
}

QString refusedCodecOfLine(const QString &line)
{
    static const QRegularExpression pattern(
        QStringLiteral("Could not find tag for codec ([A-Za-z0-9_]+) in stream|"
                       "\\] ([A-Za-z0-9_]+) in MP4 support is experimental|"
                       "\\] ([A-Za-z0-9_]+) only supported in MP4|"
                       "codec '([A-Za-z0-9_]+)' (?:for stream \\d+ is )?not compatible with FLV"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return {};
    // Each alternative of the pattern has its own group and only the one that matched is captured.
    // A new alternative with a group needs a higher bound here.
    for (int group = 1; group <= 4; ++group) {
        if (match.hasCaptured(group))
            return match.captured(group);
    }
    return {};
}

bool isHeaderRefusedLine(const QString &line)
{
    return line.startsWith(QLatin1String("Could not write header for output file")) ||
           line.contains(QLatin1String("does not support sample rate"));
}

void appendLogLine(QStringList &tail, const QString &line, int limit)
{
    // A clipped line ends up one character longer than LogLineChars because of the ellipsis. The
    // limit must not be negative, as the loop below stops only once the size is down to it.
    tail.append(line.size() > LogLineChars ? line.left(LogLineChars) + QStringLiteral("…") : line);
    while (tail.size() > limit)
        tail.removeFirst();
}

// Errors that have scrolled out of the tail go first and take the place of the oldest shown lines.
// With maxLines 10, a long tail and 7 missing errors, the last 5 errors are followed by the last 5
// tail lines. Lines are compared whole, so an error clipped differently from its tail copy counts
// as missing.
QStringList failureExcerpt(const QStringList &tail, const QStringList &errors, int maxLines)
{
    QStringList shown = tail.mid(qMax(0, tail.size() - maxLines));
    QStringList missing;
    for (const QString &error : errors) {
        if (!shown.contains(error))
            missing.append(error);
    }
    if (missing.isEmpty())
        return shown;
    missing = missing.mid(qMax(0, missing.size() - maxLines / 2));
    return missing + shown.mid(missing.size());
}

std::optional<ProgressEstimate> estimateProgress(const QString &outTimeUs, double durationSec,
                                                 qint64 elapsedMs)
{
    bool ok = false;
    const qlonglong us = outTimeUs.toLongLong(&ok, 10);
    // Text that is not a number, such as "N/A" before the first timestamp, gives no estimate at
    // all, whereas an unknown length below gives a default one.
    if (!ok)
        return std::nullopt;
    const double position = us / 1000000.0;
    if (position < 0)
        return std::nullopt;
    if (durationSec <= 0)
        return ProgressEstimate{};

    ProgressEstimate estimate;
    estimate.percent = qMin(position / durationSec * 100.0, 100.0);
    const double elapsedSec = elapsedMs / 1000.0;
    // The first second is too short to judge the speed, and a zero position would make the rate a
    // zero divisor. Later, 30 s of a 120 s video done in 10 s is 25 percent at rate 3, so 90 / 3 =
    // 30 s remain.
    if (elapsedSec > 1 && position > 0) {
        const double rate = position / elapsedSec;
        const double remaining = (durationSec - position) / rate;
        // A tiny position early in a very long input would overflow the integer.
        constexpr double limit = double(std::numeric_limits<qlonglong>::max() / 2);
        // The position can pass the stated length, which would make the remaining time negative.
        if (remaining <= 0)
            estimate.remainingSec = 0;
        else
            estimate.remainingSec = remaining >= limit ? qlonglong(limit) : qlonglong(remaining);
    }
    return estimate;
}
