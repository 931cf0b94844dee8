#pragma once

#include "engine/InputInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

// Container families, by file extension (compared after lower-casing).
enum class ContainerClass : int
{
    Mp4Family = 0, // mp4, m4v, 3gp
    Mov = 1,       // mov
    Matroska = 2,  // mkv
    Avi = 3,       // avi
    MpegTs = 4,    // ts, mts, m2ts
    Asf = 5,       // wmv, asf
    Flv = 6,       // flv
    Other = 7,     // anything else, the empty extension included
};

ContainerClass containerClass(const QString &extension);

// Every extension the program writes (those containerClass() knows), lower-case.
const QStringList &knownExtensions();

// Whether ffmpeg copies an audio stream of this codec (ffmpeg's name, compared exactly) into a
// file of this extension unchanged. The rules are per extension, as measured against ffmpeg's
// muxers (the mp4 family's members differ). Codecs outside the measured list are copied into
// Matroska only.
bool audioCopyFits(const QString &extension, const QString &codec);

// The few copies that the muxer takes but that are converted anyway, because players rarely
// play that codec from that container.
bool audioCopyAvoided(const QString &extension, const QString &codec);

// True when every codec fits the extension's container (an empty list fits).
bool allAudioFits(const QString &extension, const QStringList &codecs);

// The same for subtitle streams.
bool subtitleCopyFits(const QString &extension, const QString &codec);

// The codec names whose copy rules were measured.
const QStringList &measuredAudioCodecs();
const QStringList &measuredSubtitleCodecs();

// Whether a subtitle codec is text (which ffmpeg can convert to another text format), as
// opposed to pictures (DVD, Blu-ray, DVB).
bool isTextSubtitle(const QString &codec);

// Extension of the compressed file for an input suffix: the suffix lower-cased, or "mp4" for
// a container the program does not know.
QString outputExtension(const QString &suffix);

// Full path of the compressed file: in outputDir, or beside the input when outputDir is empty;
// the input's complete base name, "_compressed." and the output extension. Forward slashes.
QString outputPathFor(const QString &inputPath, const QString &outputDir);

// What happens to one subtitle stream of the input.
enum class SubtitleAction : int
{
    Copy = 0,      // as it is
    ToMovText = 1, // converted to the MP4 family's text format
};

struct SubtitlePlan
{
    int ordinal = 0; // among the input's subtitle streams ("-map 0:s:N")
    SubtitleAction action = SubtitleAction::Copy;
    QString codec; // the input's codec of the stream

    // The codec the stream has in the output.
    QString outputCodec() const
    {
        return action == SubtitleAction::ToMovText ? QStringLiteral("mov_text") : codec;
    }
};

// Streams of the input that the compressed file will not have, by kind.
struct LeftOutStreams
{
    int video = 0; // video streams besides the one compressed (cover art included)
    int subtitles = 0;
    int data = 0;
    int attachments = 0;

    bool isEmpty() const { return video + subtitles + data + attachments == 0; }
    bool operator==(const LeftOutStreams &other) const
    {
        return video == other.video && subtitles == other.subtitles && data == other.data &&
               attachments == other.attachments;
    }
};

// How the streams of one input go into the compressed file, decided once per job from the
// inspection and the output's extension.
struct StreamPlan
{
    StreamInfo video;              // the stream compressed; type Video with no size when unknown
    int videoOrdinal = 0;          // its position among the video streams ("-map 0:v:N")
    bool reencodeAudio = false;    // all audio streams to AAC (one that does not fit is enough)
    QList<SubtitlePlan> subtitles; // the subtitle streams kept, in input order
    bool keepAttachments = false;  // fonts and other attachments (Matroska only)
    LeftOutStreams leftOut;
};

StreamPlan planStreams(const InputInfo &info, const QString &outputExtension);
