#pragma once

#include "engine/JobQueue.h"
#include "engine/Predictor.h"

#include <QList>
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

// A list row's column: "約 45 MB・約 3分", "40〜55 MB・約 3分", without the time where the runs
// said none; "予想できません" where there is no size (predictionText says why).
QString rowPredictionText(const Prediction &prediction);
// The row whose pieces are being encoded: "計算中…".
QString rowPredictingText();

// Whether a list row is one the list predicts: waiting, and not found by its reading to hold
// no video or to be unreadable (a row not read yet may still be predicted).
bool rowToPredict(const QueueRow &row);

// The list's predictions added up over the rows it predicts.
struct PredictionTotal
{
    int rows = 0;      // rows to predict
    int predicted = 0; // of them, the ones with a prediction
    int sized = 0;     // of those, the ones with a size
    qint64 bytes = 0;
    qint64 lowBytes = 0;
    qint64 highBytes = 0;
    bool showRange = false; // some row shows a range
    double jobSec = 0;      // -1 once a row with a size has no time
};
PredictionTotal predictionTotal(const QList<QueueRow> &rows);

// The list's line before a run: "予想の合計: 約 120 MB・約 8分", a range where a row has one,
// "（3 / 5 本を予想済み）" while rows are still to be predicted, "（1 本は予想できません）" for
// rows that have no size; "予想を計算しています…（0 / 5 本を予想済み）" before the first size,
// "予想の合計は出せません" when no row has one; empty without rows to predict.
QString predictionTotalText(const PredictionTotal &total);
