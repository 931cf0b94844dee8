#pragma once

#include "engine/Predictor.h"

#include <QSize>
#include <QString>

#include <optional>

// Pure helpers for the window's words on a prediction. Translated in the window's context
// ("MainWindow").

// A prediction of at least this share of the input's size hardly makes the file smaller.
constexpr double HardlySmallerShare = 0.95;

// "予想を計算しています…", while the pieces are encoded.
QString predictingText();

// A predicted size for people: two significant figures in the window's binary units ("約 45 MB",
// "約 4.5 MB", "約 1.2 GB"); a range of the same kind ("40〜55 MB").
QString approximateSizeText(qint64 bytes);
QString sizeRangeText(qint64 lowBytes, qint64 highBytes);

// A predicted time for people, rounded as a guess should be: up to 5 s below a minute, to the
// minute below an hour, to five minutes beyond ("約 45秒", "約 3分", "約 1時間5分").
QString approximateTimeText(double seconds);

// The info line's part on the prediction: "予想: 約 45 MB（元の 30%）・約 3分", with a range
// where the pieces disagree ("予想: 40〜55 MB（元の 30%）・約 3分"), without the time where the
// runs said none; why there is none for a video without a length or when every encoder failed.
QString predictionText(const Prediction &prediction);

// Whether the prediction is at least HardlySmallerShare of the input's size.
bool hardlySmaller(const Prediction &prediction);

// "圧縮してもほとんど小さくなりません", beside the one-click choice.
QString hardlySmallerText();

// The next smaller choice of the window: a smaller quality level, else a smaller resolution
// than the picture's (shown) short side and the current choice; none when both are at their
// smallest.
struct SmallerChoice
{
    int quality = 1;
    int resolution = 0;
};
std::optional<SmallerChoice> smallerChoice(int quality, int resolution, const QSize &picture);

// The button of that choice: "画質を「小さめ」にする", "480p にする".
QString smallerChoiceText(const SmallerChoice &choice, int currentQuality);

// The size-limit row's line from a prediction at the quality under a limit of limitMb (the
// limit's MB of a million bytes): "この画質なら約 18 MB で上限内です" when it fits,
// "この画質だと約 40 MB になるため、上限に合わせて画質を下げます" when it does not; empty without
// a size.
QString limitPredictionText(const Prediction &prediction, int limitMb);
