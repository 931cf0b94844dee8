/*
 * Parses ffmpeg's printed description of an input into an InputInfo and answers questions about
 * it. inspectionInfo() walks the lines once as a small state machine: it waits for input 0, hands
 * the duration and stream lines to their readers, and applies the lines under a video stream to
 * that stream. A stream line is cut into parts at its outer commas, which the video and audio
 * readers then recognise by shape. What is not recognised is skipped, so the field keeps its
 * default, mostly -1 or empty, meaning unknown. The members of InputInfo work on the finished
 * stream list, and fileStamp() ties a reading to one state of the file on disk.
 */
#include "engine/InputInfo.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace {

// Splits at the commas that are not inside parentheses or brackets:
// "h264 (High), yuv420p(tv, bt709), 1920x1080 [SAR 1:1 DAR 16:9]" gives three parts.
QStringList topLevelParts(const QString &text)
{
    QStringList parts;
    // Counts open parentheses and brackets together without checking that the kinds match. A stray
    // closing one is ignored instead of taking the depth below zero, which would stop all later
    // splitting.
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('(') || c == QLatin1Char('['))
            ++depth;
        else if ((c == QLatin1Char(')') || c == QLatin1Char(']')) && depth > 0)
            --depth;
        else if (c == QLatin1Char(',') && depth == 0) {
            parts.append(text.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    // The rest after the last comma; text without a comma, even an empty one, therefore gives
    // exactly one part.
    parts.append(text.mid(start).trimmed());
    return parts;
}

QString leadingName(const QString &text)
{
    // Stops at the first character outside the set, so "h264 (High)" gives "h264"; empty when the
    // text starts with another character.
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString knownOrEmpty(const QString &name)
{
    // Makes ffmpeg's "unknown" look the same as a value that was never stated, so callers test for
    // empty only.
    return name == QLatin1String("unknown") ? QString() : name;
}

// "tv, bt2020nc/bt2020/smpte2084, progressive": range, then matrix/primaries/transfer (one
// name when all three are the same), then the field order and other notes.
void readColour(const QString &details, StreamInfo &stream)
{
    const QStringList tokens = details.split(QLatin1Char(','));
    for (const QString &raw : tokens) {
        const QString token = raw.trimmed();
        if (token == QLatin1String("tv") || token == QLatin1String("pc")) {
            stream.colorRange = token;
        } else if (token.count(QLatin1Char('/')) == 2) {
            // Two slashes guarantee three names, which keeps the at() calls in range.
            // "bt2020nc/bt2020/smpte2084" gives the matrix, the primaries and the transfer in that
            // order.
            const QStringList names = token.split(QLatin1Char('/'));
            stream.colorSpace = knownOrEmpty(names.at(0));
            stream.colorPrimaries = knownOrEmpty(names.at(1));
            stream.colorTransfer = knownOrEmpty(names.at(2));
        } else if (!token.contains(QLatin1Char(' ')) && !token.isEmpty() &&
                   token != QLatin1String("progressive")) {
            // A single colour name stands for all three.
            stream.colorSpace = stream.colorPrimaries = stream.colorTransfer = knownOrEmpty(token);
        }
    }
}

double rateValue(const QString &number, const QString &suffix)
{
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok)
        return -1;
    return suffix == QLatin1String("k") ? value * 1000 : value;
}

void readVideo(const QStringList &parts, StreamInfo &stream)
{
    // The second group takes everything between the outer parentheses, so "yuv420p(tv, bt709)"
    // gives the format "yuv420p" and the colour details "tv, bt709".
    static const QRegularExpression pixelFormat(
        QStringLiteral("^([a-z][a-z0-9_]*)(?:\\((.*)\\))?$"));
    static const QRegularExpression size(QStringLiteral("^(\\d+)x(\\d+)(?:\\s|$)"));
    static const QRegularExpression bitrate(QStringLiteral("^(\\d+) kb/s"));
    static const QRegularExpression fps(QStringLiteral("^([0-9.]+)(k?) fps"));
    static const QRegularExpression tbr(QStringLiteral("^([0-9.]+)(k?) tbr"));

    // Part 0 holds the codec, which streamFromLine() has already read. Each part is tried against
    // the patterns in turn, and the first match takes it.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        QRegularExpressionMatch match;
        if ((match = size.match(part)).hasMatch()) {
            stream.width = match.captured(1).toInt();
            stream.height = match.captured(2).toInt();
        } else if ((match = bitrate.match(part)).hasMatch()) {
            stream.bitrateKbps = match.captured(1).toInt();
        } else if ((match = fps.match(part)).hasMatch()) {
            stream.fps = rateValue(match.captured(1), match.captured(2));
        } else if ((match = tbr.match(part)).hasMatch()) {
            stream.baseFps = rateValue(match.captured(1), match.captured(2));
        } else if (i == 1 && (match = pixelFormat.match(part)).hasMatch()) {
            // The pixel format comes right after the codec, when the codec has one.
            if (match.captured(1) != QLatin1String("none"))
                stream.pixelFormat = match.captured(1);
            // Without parentheses the details are empty, and readColour() then sets nothing.
            readColour(match.captured(2), stream);
        }
    }
}

void readAudio(const QStringList &parts, StreamInfo &stream)
{
    static const QRegularExpression rate(QStringLiteral("^(\\d+) Hz$"));
    static const QRegularExpression bitrate(QStringLiteral("^(\\d+) kb/s"));

    // The parts are found by their shape and not by a fixed position, except the layout, which has
    // no shape of its own and is taken from its place after the rate. In "aac (LC), 48000 Hz,
    // stereo, fltp, 128 kb/s" that gives 48000, "stereo" and 128.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        QRegularExpressionMatch match;
        if ((match = rate.match(part)).hasMatch()) {
            stream.sampleRateHz = match.captured(1).toInt();
            // The channel layout follows the sample rate.
            if (i + 1 < parts.size())
                stream.channelLayout = parts.at(i + 1);
        } else if ((match = bitrate.match(part)).hasMatch()) {
            stream.bitrateKbps = match.captured(1).toInt();
        }
    }
}

std::optional<StreamInfo> streamFromLine(const QString &line)
{
    // Accepts only streams of input 0. The hexadecimal id and the language are both optional:
    // "Stream #0:1[0x2](jpn): Audio: aac" gives index 1, "jpn", Audio and "aac"; without the
    // language its group is simply empty.
    static const QRegularExpression pattern(
        QStringLiteral("^Stream #0:(\\d+)(?:\\[0x[0-9A-Fa-f]+\\])?(?:\\(([^)]*)\\))?: "
                       "(Video|Audio|Subtitle|Data|Attachment): (.*)$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;

    StreamInfo stream;
    stream.index = match.captured(1).toInt();
    stream.language = match.captured(2);
    const QString kind = match.captured(3);
    const QString details = match.captured(4);
    stream.type = kind == QLatin1String("Video")      ? StreamType::Video
                  : kind == QLatin1String("Audio")    ? StreamType::Audio
                  : kind == QLatin1String("Subtitle") ? StreamType::Subtitle
                  : kind == QLatin1String("Data")     ? StreamType::Data
                                                      : StreamType::Attachment;
    stream.codec = leadingName(details);
    // The " / 0x" part tells the tag from other parentheses such as a profile: in "h264 (High)
    // (avc1 / 0x31637661)" only "avc1" matches.
    static const QRegularExpression tag(QStringLiteral("\\(([^ ()]+) / 0x[0-9A-Fa-f]+\\)"));
    const QRegularExpressionMatch tagMatch = tag.match(details);
    if (tagMatch.hasMatch())
        stream.codecTag = tagMatch.captured(1);
    // Searched in the whole text, because these marks follow the last part and would not stand as
    // parts of their own.
    stream.isDefault = details.contains(QLatin1String("(default)"));
    stream.attachedPicture = details.contains(QLatin1String("(attached pic)"));

    const QStringList parts = topLevelParts(details);
    if (stream.type == StreamType::Video)
        readVideo(parts, stream);
    else if (stream.type == StreamType::Audio)
        readAudio(parts, stream);
    return stream;
}

void readDuration(const QString &line, InputInfo &info)
{
    static const QRegularExpression duration(
        QStringLiteral("^Duration:\\s*(?:(\\d+):(\\d+):(\\d+(?:\\.\\d+)?)|N/A)"));
    static const QRegularExpression start(QStringLiteral("start: (-?[0-9.]+)"));
    static const QRegularExpression bitrate(QStringLiteral("bitrate: (\\d+) kb/s"));

    const QRegularExpressionMatch match = duration.match(line);
    if (!match.hasMatch())
        return;
    // For "N/A" the pattern matches without these groups and the duration keeps its -1, while
    // start and bitrate are still read. "00:12:34.50" gives 754.5 seconds.
    if (match.hasCaptured(1)) {
        const double seconds = match.captured(1).toInt() * 3600.0 +
                               match.captured(2).toInt() * 60.0 + match.captured(3).toDouble();
        info.durationSec = seconds > 0 ? seconds : -1.0;
    }
    const QRegularExpressionMatch startMatch = start.match(line);
    if (startMatch.hasMatch())
        info.startSec = startMatch.captured(1).toDouble();
    const QRegularExpressionMatch rateMatch = bitrate.match(line);
    if (rateMatch.hasMatch())
        info.bitrateKbps = rateMatch.captured(1).toInt();
}

} // namespace

QList<StreamInfo> InputInfo::streamsOf(StreamType type) const
{
    QList<StreamInfo> selected;
    for (const StreamInfo &stream : streams) {
        if (stream.type == type)
            selected.append(stream);
    }
    return selected;
}

QStringList InputInfo::audioCodecs() const
{
    QStringList codecs;
    for (const StreamInfo &stream : streams) {
        if (stream.type == StreamType::Audio)
            codecs.append(stream.codec);
    }
    return codecs;
}

const StreamInfo *InputInfo::mainVideo() const
{
    // Kept as the fallback for an input whose video streams are all cover art. The pointer
    // returned leads into streams and is no longer valid once that list changes.
    const StreamInfo *first = nullptr;
    for (const StreamInfo &stream : streams) {
        if (stream.type != StreamType::Video)
            continue;
        if (!stream.attachedPicture)
            return &stream;
        if (!first)
            first = &stream;
    }
    return first;
}

bool InputInfo::hasVideo() const
{
    // mainVideo() may fall back to cover art, so finding a stream is not enough and the flag is
    // tested again.
    const StreamInfo *video = opened ? mainVideo() : nullptr;
    return readingEnd == ReadingEnd::Finished && video && !video->attachedPicture;
}

bool InputInfo::describes(const QString &path) const
{
    // The validity test matters because two invalid stamps compare equal: without it, a reading
    // without a stamp would seem to describe a missing file. The disk is asked only after the
    // cheaper tests.
    return readingEnd == ReadingEnd::Finished && stamp.isValid() && stamp == fileStamp(path);
}

FileStamp fileStamp(const QString &path)
{
    const QFileInfo file(path);
    FileStamp stamp;
    // A folder or a missing path leaves the stamp invalid.
    if (!file.isFile())
        return stamp;
    stamp.canonicalPath = file.canonicalFilePath();
    stamp.size = file.size();
    stamp.modified = file.lastModified();
    stamp.born = file.birthTime();
    return stamp;
}

int InputInfo::mainVideoOrdinal() const
{
    // Compared by address, as two streams may hold equal values; this works because mainVideo()
    // points into the same list. With cover art as stream 0 and h264 as stream 1, the result is 1.
    const StreamInfo *main = mainVideo();
    int ordinal = 0;
    for (const StreamInfo &stream : streams) {
        if (&stream == main)
            return ordinal;
        if (stream.type == StreamType::Video)
            ++ordinal;
    }
    return 0;
}

InputInfo inspectionInfo(const QStringList &lines)
{
    static const QRegularExpression input(QStringLiteral("^Input #(\\d+), (.*), from '"));
    static const QRegularExpression rotation(
        QStringLiteral("^displaymatrix: rotation of (-?[0-9.]+) degrees"));
    static const QRegularExpression rotateTag(QStringLiteral("^rotate\\s*: (-?[0-9.]+)$"));

    InputInfo info;
    bool inInput = false;
    bool durationSeen = false;
    // The stream that following detail lines belong to. Appending to the list may move its
    // elements, so this is set anew right after each append.
    StreamInfo *current = nullptr;
    // Runs parallel to info.streams, one entry for each stream, and records whether its rotation
    // came from a display matrix.
    QList<bool> rotationFromMatrix;

    for (const QString &raw : lines) {
        // The patterns are anchored at the start of the line, so ffmpeg's indentation has to go
        // first.
        const QString line = raw.trimmed();
        const QRegularExpressionMatch inputMatch = input.match(line);
        if (inputMatch.hasMatch()) {
            // Ends at a second input header, or at a first one that is not number 0, which leaves
            // opened false.
            if (inInput || inputMatch.captured(1) != QLatin1String("0"))
                break;
            inInput = true;
            info.opened = true;
            info.formatName = inputMatch.captured(2);
            continue;
        }
        if (!inInput)
            continue;
        if (line.startsWith(QLatin1String("Output #")) ||
            line.startsWith(QLatin1String("Stream mapping:")))
            break;

        // Only the first such line counts, so later text that begins the same way cannot overwrite
        // the duration.
        if (!durationSeen && line.startsWith(QLatin1String("Duration:"))) {
            durationSeen = true;
            readDuration(line, info);
            continue;
        }
        if (line.startsWith(QLatin1String("Chapter")) ||
            line.startsWith(QLatin1String("Program ")) || line == QLatin1String("No Program")) {
            // Metadata below a chapter or programme heading is not about the stream before it;
            // without the reset, a "rotate" entry there would turn that stream.
            current = nullptr;
            continue;
        }
        if (const std::optional<StreamInfo> stream = streamFromLine(line)) {
            info.streams.append(*stream);
            rotationFromMatrix.append(false);
            current = &info.streams.last();
            continue;
        }
        // Rotation matters for video alone; details under other streams are skipped.
        if (!current || current->type != StreamType::Video)
            continue;

        // Lines under the stream: its side data, and in older files a rotation tag.
        QRegularExpressionMatch match = rotation.match(line);
        if (match.hasMatch()) {
            // Overwrites a value from an earlier tag, and the mark below makes later tags be
            // ignored, so the matrix wins in either order.
            current->rotationDeg = match.captured(1).toDouble();
            rotationFromMatrix.last() = true;
        } else if (!rotationFromMatrix.last() && (match = rotateTag.match(line)).hasMatch()) {
            // The tag turns the picture clockwise; the display matrix counts the other way.
            current->rotationDeg = -match.captured(1).toDouble();
        }
    }
    return info;
}

bool isHdrTransfer(const QString &transfer)
{
    return transfer == QLatin1String("smpte2084") || transfer == QLatin1String("arib-std-b67");
}

QSize displaySize(const StreamInfo &video)
{
    // Unknown sizes are -1, and callers see the result through isValid().
    if (video.width <= 0 || video.height <= 0)
        return {};
    // Quarter turns swap the sides; other angles are not shown rotated by ffmpeg either.
    const long quarter = std::lround(video.rotationDeg / 90.0);
    // Within one degree of an odd number of quarter turns. -90 gives quarter -1, so 1920x1080 is
    // shown as 1080x1920; 180 gives 2 and keeps the sides; 45 rounds to quarter 1 but lies 45
    // degrees off and keeps them too. Comparing the remainder with 0 also covers negative turns,
    // where it is -1.
    const bool turned = std::abs(video.rotationDeg - quarter * 90.0) < 1.0 && quarter % 2 != 0;
    return turned ? QSize(video.height, video.width) : QSize(video.width, video.height);
}
