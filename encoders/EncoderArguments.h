#pragma once

#include "encoders/Encoder.h"

#include <QSize>
#include <QString>
#include <QStringList>

// The video options each encoder gets: at a quality level, and under a size limit. All are pure
// functions of the encoder table.

// Quality level chosen in the window: 0 high quality, 1 standard (default), 2 small.
using QualityLevel = int;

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

// Whether an encoder reaches a size with two passes (x264) rather than one capped pass.
bool usesTwoPasses(Encoder encoder);

// The runs of one encoder's attempt under a size limit.
enum class LimitPass : int
{
    Single = 0,    // no limit, or a hardware encoder under its peak: one run
    AtQuality = 1, // x264 at the quality level into the real file, kept when it fits
    Analysis = 2,  // x264's first of two passes at the limit's bitrate: statistics only
    Final = 3,     // x264's second pass, with those statistics, into the real file
};

// ffmpeg's video options of an encoder under a size limit that leaves videoKbps for the video.
// x264 at the quality: the quality level's own options. The analysis and final passes aim at
// videoKbps and share the statistics files that begin with passLogPrefix. The hardware
// encoders: the quality level's options with a peak of videoKbps (pass and prefix unused). A
// limit never raises the rate: an encoder given a bitrate for its quality level gets the lower
// of that bitrate (for rate, the compressed picture) and videoKbps. Empty for an unknown
// encoder.
QStringList targetVideoArguments(Encoder encoder, QualityLevel quality, int videoKbps,
                                 LimitPass pass, const QString &passLogPrefix,
                                 const PictureRate &rate = PictureRate());
