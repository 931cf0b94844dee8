#pragma once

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

// Whether an audio stream of this ffmpeg codec name may be copied into the container
// unchanged. Codec names are compared case-sensitively; "pcm_" entries match a prefix.
bool audioFitsContainer(ContainerClass container, const QString &codec);

// True when every codec fits the extension's container (an empty list fits).
bool allAudioFits(const QString &extension, const QStringList &codecs);

// Extension of the compressed file for an input suffix: the suffix lower-cased, or "mp4" for
// a container the program does not know.
QString outputExtension(const QString &suffix);

// Full path of the compressed file: in outputDir, or beside the input when outputDir is empty;
// the input's complete base name, "_compressed." and the output extension. Forward slashes.
QString outputPathFor(const QString &inputPath, const QString &outputDir);
