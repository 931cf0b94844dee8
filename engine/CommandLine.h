#pragma once

#include "encoders/Encoder.h"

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

// ffmpeg's video options for one encoder at one quality level; empty for an unknown encoder.
QStringList videoArguments(Encoder encoder, QualityLevel quality);

// The filter that keeps PreviewFps pictures a second, shrinks each to fit PreviewWidth x
// PreviewHeight and pads it, centred.
QString previewFilter();

// Complete argument list of one encode attempt: the compressed file, written under its
// temporary name in the container of outputPath's extension, then the raw preview on standard
// output. Paths are passed in native separators.
QStringList jobArguments(const QString &inputPath, const QString &outputPath, Encoder encoder,
                         QualityLevel quality, bool reencodeAudio);
