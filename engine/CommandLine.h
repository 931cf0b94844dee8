#pragma once

#include "encoders/Encoder.h"
#include "engine/Containers.h"

#include <QSize>
#include <QStringList>

// Quality level chosen in the window: 0 high quality, 1 standard (default), 2 small.
using QualityLevel = int;

// Size of the raw preview pictures that an encode run writes to its standard output.
constexpr int PreviewWidth = 480;
constexpr int PreviewHeight = 270;
constexpr int PreviewBytesPerLine = PreviewWidth * 3;
constexpr int PreviewFrameBytes = PreviewBytesPerLine * PreviewHeight;
// Preview pictures per second of video.
constexpr int PreviewFps = 5;

// The constant-quality value that every encoder gets for a level (23 for unknown levels).
int qualityValue(QualityLevel quality);

// What a quality level's bitrate depends on, for the encoders that are given a bitrate rather
// than a quality value: the compressed picture (invalid: unknown), its frame rate and the source
// video's own bitrate (-1: unknown).
struct PictureRate
{
    QSize picture;
    double fps = -1;
    int sourceKbps = -1;
};
// An unknown picture counts as 1080p, an unknown frame rate as 30.
constexpr int AssumedWidth = 1920;
constexpr int AssumedHeight = 1080;
// No quality level's bitrate goes below this (tiny pictures still need their headers).
constexpr int MinQualityKbps = 64;

// The bitrate of a quality level for an encoder with bits per pixel: pixels times frames a
// second times the level's bits per pixel, frames above 30 a second counted at half (more
// frames are more alike), never above the source's own bitrate, at least MinQualityKbps. 0 for
// an encoder that takes a quality value, or an unknown one.
int qualityKbps(Encoder encoder, QualityLevel quality, const PictureRate &rate = PictureRate());

// ffmpeg's video options for one encoder at one quality level; empty for an unknown encoder.
QStringList videoArguments(Encoder encoder, QualityLevel quality,
                           const PictureRate &rate = PictureRate());

// The smallest picture an encoder takes, sides even (4:2:0 needs even sides).
QSize minimumFrameSize(Encoder encoder);

// The filters of the compressed picture, empty when it needs none: a picture smaller than the
// encoder's minimum is padded to it, an odd side loses its last pixel, and HDR video (PQ or
// HLG) is tone-mapped to BT.709 with 8 bits. Sizes are written as expressions of the frame's
// own size, so that a display rotation applied before the filters changes nothing.
QString compressedVideoFilter(const StreamInfo &video, Encoder encoder);

// The filter that keeps PreviewFps pictures a second, shrinks each (never enlarges it) to fit
// PreviewWidth x PreviewHeight, turns it into RGB in the same scaling pass and pads it,
// centred. HDR video is tone-mapped after the shrinking, so the preview looks like the result.
QString previewFilter(const StreamInfo &video = StreamInfo());

// The options that choose and set up the muxer of the compressed file, by the extension of
// outputPath: the index at the front for mp4, mov and m4v, the muxer itself (the temporary name
// hides the extension from ffmpeg), and for m2ts the packets that ffmpeg would otherwise pick
// from the file name.
QStringList containerArguments(const QString &outputPath);

// What a job adds to the plan of its streams: the resolution choice and, under a size limit,
// the encoder's rate options, the bitrate of converted audio and whether the run is the first of
// two passes. The defaults leave the job as the quality level makes it.
struct EncodeSettings
{
    int maxShortSide = 0;      // the resolution choice; 0 keeps the picture's size
    QStringList rateArguments; // the video options in place of the quality's, when not empty
    int aacKbps = 192;         // the bitrate of each converted audio stream
    bool firstPass = false;    // the analysis pass: the video alone, to the null muxer
};

// Complete argument list of one encode attempt: the compressed file with the streams the plan
// keeps, written under its temporary name in the container of outputPath's extension (or, for a
// first pass, the video alone to the null muxer), then the raw preview on standard output. Paths
// are passed in native separators.
QStringList jobArguments(const QString &inputPath, const QString &outputPath, Encoder encoder,
                         QualityLevel quality, const StreamPlan &plan,
                         const EncodeSettings &settings = EncodeSettings());

// The same for an input whose streams are not known: its first video stream and every audio
// stream.
QStringList jobArguments(const QString &inputPath, const QString &outputPath, Encoder encoder,
                         QualityLevel quality, bool reencodeAudio);
