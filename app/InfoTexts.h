#pragma once

#include "encoders/EncoderProbe.h"
#include "engine/Compressor.h"
#include "engine/InputInfo.h"
#include "engine/SizeTarget.h"

#include <QHash>
#include <QList>
#include <QString>

// Pure helpers for the window's texts about the chosen video, the resolution choice, the size
// limit and the encoders the probe found. Translated in the window's context ("MainWindow").

// Label of a resolution choice: "元のまま" for 0, else "1080p", "720p", "480p".
QString resolutionLabel(int maxShortSide);

// "29.97 fps", "30 fps": two decimals at most, trailing zeros dropped; empty when unknown.
QString frameRateText(double fps);

// How a codec is usually called ("H.264", "AAC", "AC-3"); ffmpeg's name in capitals for one
// without a usual name.
QString codecDisplayName(const QString &codec);

// Whether the reading found a video stream to compress (a picture alone, such as an album
// cover, is not a video).
bool hasVideo(const InputInfo &info);

// Why a reading that did not finish says nothing: "ffmpeg が異常終了しました" and the like; empty
// for a finished reading.
QString readingFailureText(ReadingEnd end);

// The line under the input row: "1920 × 1080 → 1280 × 720・29.97 fps・12分34秒・H.264 / AAC、AC-3・
// 1.21 GB" (the arrow where the resolution choice shrinks the picture; what is unknown left out),
// "動画として読めないファイルです" for a file ffmpeg cannot read, that a sound file has no
// picture, why another file without a video stream cannot be compressed, or, for a reading that
// crashed, hung or could not start, "動画を読み取れませんでした（…）。もう一度選んでください".
QString inputInfoText(const InputInfo &info, qint64 fileBytes, int maxShortSide = 0);

// Whether a result of this many bytes is larger than a limit of limitMb × 1,000,000 bytes.
bool exceedsLimit(int limitMb, qint64 bytes);

// The report's words on the limit: "上限 25 MB", or, for a larger result, that it is larger with
// its size in bytes (in the window's MB of 1024 × 1024 bytes it could look smaller than the
// limit).
QString sizeLimitText(int limitMb, qint64 resultBytes);

// The line under the size-limit row: "この動画は 15 MB 以上で収まります（720p なら 8 MB 以上）",
// led by "10 MB では小さすぎます。" when the chosen limit is too small.
QString sizeGuideText(const SizeGuide &guide, int limitMb);

// The sentence that tells the user why a limit of limitMb cannot be reached and what would
// work; empty for a plan that fits.
QString sizeRefusalText(const SizePlan &plan, int limitMb);

// Why a job failed, as its box, its row and the list's report say it: the engine's message, or
// the words of the facts reported in its place (a refused limit,
// "動画を読み取れませんでした（…）。").
QString failureMessage(const CompressResult &result);

// The refusal box's buttons: "720p で圧縮する", with the limit the resolution needs where the
// chosen one is too small there as well ("480p・上限 5 MB で圧縮する"); "上限を 15 MB にする".
QString resolutionFixText(int resolution, int limitMb = 0);
QString limitFixText(int limitMb);

// A message of several sentences with each sentence on a line of its own, a long one broken
// after a clause, so that a box never wraps one into a lone last fragment.
QString sentencesOnLines(const QString &text);

// Tooltips of the window's choices.
QString qualityToolTip();
QString resolutionToolTip();
QString sizeLimitToolTip();
// The limits the limit's row offers at a click, smallest first, and the tooltip of each: what
// it usually suits, without claiming any service's rules.
QList<int> commonSizeLimits();
QString commonSizeLimitToolTip(int mb);
QString encoderToolTip();

// Detail line of a two-pass job stopped during its analysis pass, which has no video yet, and
// the close question asked during that pass.
QString firstPassStoppedText();
QString firstPassCloseQuestion();
// Detail line of a limited job stopped while encoding at the quality level, whose part was
// already over the limit and so was removed.
QString overLimitPartText();

// The encoder box's entry of an encoder: its name, and for one that does not work the reason.
// bundledFfmpeg: the ffmpeg in use is the one shipped beside the program, and the reason says so.
QString encoderEntryText(Encoder encoder, EncoderState state, bool bundledFfmpeg = false);

// The line under the window when the probe is done: the working GPU encoders, or why none
// works (none in this ffmpeg, or none of those in it found its hardware).
QString gpuSummaryText(const QList<Encoder> &available, const QHash<Encoder, EncoderState> &states);
