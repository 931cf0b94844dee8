#pragma once

#include "engine/InputInfo.h"

#include <QString>

// Pure helpers for the window's texts about the chosen video, the resolution choice and the
// size limit. Translated in the window's context ("MainWindow").

// Label of a resolution choice: "元のまま" for 0, else "1080p", "720p", "480p".
QString resolutionLabel(int maxShortSide);

// "29.97 fps", "30 fps": two decimals at most, trailing zeros dropped; empty when unknown.
QString frameRateText(double fps);

// How a codec is usually called ("H.264", "AAC", "AC-3"); ffmpeg's name in capitals for one
// without a usual name.
QString codecDisplayName(const QString &codec);

// The line under the input row: "1920 × 1080・29.97 fps・12分34秒・H.264 / AAC・1.21 GB" (what is
// unknown left out), "動画として読めないファイルです" for a file with no video that ffmpeg can
// read (a picture alone, such as an album cover, is not a video), or, for a reading that crashed,
// hung or could not start, "動画を読み取れませんでした（…）。もう一度選んでください".
QString inputInfoText(const InputInfo &info, qint64 fileBytes);

// Whether a result of this many bytes is larger than the limit (in the window's MB).
bool exceedsLimit(int limitMb, qint64 bytes);

// The report's words on the limit: "上限 25 MB", or, for a larger result, that it is larger.
QString sizeLimitText(int limitMb, qint64 resultBytes);

// Detail line of a two-pass job stopped during its first pass, which has no video yet.
QString firstPassStoppedText();
