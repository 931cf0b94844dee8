#pragma once

#include "encoders/Encoder.h"
#include "encoders/EncoderArguments.h"
#include "engine/Containers.h"

#include <QSize>
#include <QStringList>

// Size of the raw preview pictures that an encode run writes to its standard output.
constexpr int PreviewWidth = 480;
constexpr int PreviewHeight = 270;
constexpr int PreviewBytesPerLine = PreviewWidth * 3;
constexpr int PreviewFrameBytes = PreviewBytesPerLine * PreviewHeight;
// Preview pictures per second of video.
constexpr int PreviewFps = 5;

// The smallest picture an encoder takes, sides even (4:2:0 needs even sides).
QSize minimumFrameSize(Encoder encoder);

// What the bitrate of a quality level depends on for this video: its picture as shown (an unknown
// one counts as AssumedWidth x AssumedHeight) after the resolution choice, its frame rate and its
// bitrate.
PictureRate compressedPictureRate(const StreamInfo &video, int maxShortSide);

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
// the encoder's rate options, the bitrate of converted audio and, for the analysis pass of
// two, where it writes. The defaults leave the job as the quality level makes it.
struct EncodeSettings
{
    int maxShortSide = 0;      // the resolution choice; 0 keeps the picture's size
    QStringList rateArguments; // the video options in place of the quality's, when not empty
    int aacKbps = 192;         // the bitrate of each converted audio stream
    // The analysis pass: the video alone, into this throwaway file in the result's container,
    // so that its frames are the ones the final pass's muxer gets (a container of constant
    // frame rate repeats or drops frames of a variable-rate input, the null muxer would not).
    QString analysisPath;
    // Where the compressed file is written before it gets its name; empty: the default
    // temporary name of outputPath.
    QString temporaryPath;
};

// Complete argument list of one encode attempt: the compressed file with the streams the plan
// keeps, written under its temporary name in the container of outputPath's extension (or, for an
// analysis pass, the video alone into settings.analysisPath in that container), then the raw
// preview on standard output. Paths are passed in native separators.
QStringList jobArguments(const QString &inputPath, const QString &outputPath, Encoder encoder,
                         QualityLevel quality, const StreamPlan &plan,
                         const EncodeSettings &settings = EncodeSettings());

// The same for an input whose streams are not known: its first video stream and every audio
// stream.
QStringList jobArguments(const QString &inputPath, const QString &outputPath, Encoder encoder,
                         QualityLevel quality, bool reencodeAudio);
