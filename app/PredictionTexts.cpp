/*
 * Turns predictions into the texts the window shows and finds the next smaller choice to offer.
 * Sizes go through twoFigures() and times through approximateTimeText(), so the one video, a list
 * row and the list's total round alike. For the list, rowToPredict() settles which rows count,
 * predictionTotal() adds them up, and predictionTotalText() words the sum by giving it the shape
 * of a single forecast. No state is kept between calls.
 */
#include "app/PredictionTexts.h"

#include "app/Display.h"
#include "app/InfoTexts.h"
#include "engine/Scaling.h"
#include "engine/SizeTarget.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// The context is fixed to MainWindow, so these free functions find their translations among the
// window's own.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

constexpr double KiB = 1024.0;
constexpr double MiB = KiB * 1024;
constexpr double GiB = MiB * 1024;

// Two significant figures: one decimal below ten, none from ten on.
QString twoFigures(double value)
{
    // Rounded to tenths before the comparison, so that 9.96 becomes 10 and reads "10", not "10.0",
    // while 9.94 reads "9.9".
    const double tenths = std::round(value * 10) / 10;
    if (tenths >= 10)
        return QString::number(std::llround(value));
    return QString::number(tenths, 'f', 1);
}

// The unit a size reads in, as the window's other sizes: GB from a GB on, MB from a MB, KB
// below, so that a small clip's prediction is not "0.0 MB".
struct SizeUnit
{
    double bytes;
    const char *name;
};
SizeUnit unitFor(qint64 bytes)
{
    if (bytes >= GiB)
        return {GiB, "GB"};
    if (bytes >= MiB)
        return {MiB, "MB"};
    return {KiB, "KB"};
}

QString sizeNumber(qint64 bytes, const SizeUnit &unit)
{
    return twoFigures(double(bytes) / unit.bytes);
}

// Stays in MB at any size and divides by the same BytesPerMb that limitPredictionText() compares
// with, so the number shown and the verdict share one unit.
QString limitMbNumber(qint64 bytes)
{
    return twoFigures(double(bytes) / double(BytesPerMb));
}

// The size of a prediction that has one, alone or as a range.
QString predictedSizeText(const SizeForecast &forecast)
{
    return forecast.showRange ? sizeRangeText(forecast.lowBytes, forecast.highBytes)
                              : approximateSizeText(forecast.bytes);
}

// Guards the texts and sums that need a number: a prediction can end as Predicted and still carry
// a forecast that is not valid.
bool hasSize(const Prediction &prediction)
{
    return prediction.end == PredictionEnd::Predicted && prediction.forecast.isValid();
}

} // namespace

QString predictingText()
{
    return tr("予想を計算しています…");
}

QString approximateSizeText(qint64 bytes)
{
    const SizeUnit unit = unitFor(bytes);
    return tr("約 %1 %2").arg(sizeNumber(bytes, unit), QLatin1String(unit.name));
}

QString sizeRangeText(qint64 lowBytes, qint64 highBytes)
{
    // The high end picks the unit for both, so the two numbers compare directly: 900 MB to 1.2 GB
    // reads as 0.9〜1.2 GB.
    const SizeUnit unit = unitFor(highBytes);
    return tr("%1〜%2 %3")
        .arg(sizeNumber(lowBytes, unit), sizeNumber(highBytes, unit), QLatin1String(unit.name));
}

QString approximateTimeText(double seconds)
{
    // The steps grow with the length. Below a minute it rounds up to 5 seconds, so 12 gives 15 and
    // 1 gives 5; below an hour to the nearest minute, so 100 gives 120; from there to the nearest
    // 5 minutes, so 4000 gives 3900.
    double rounded = 0;
    if (seconds < 60)
        rounded = std::max(5.0, std::ceil(seconds / 5) * 5);
    else if (seconds < 3600)
        rounded = std::max(60.0, std::round(seconds / 60) * 60);
    else
        rounded = std::round(seconds / 300) * 300;
    return tr("約 %1").arg(durationText(rounded));
}

QString predictionText(const Prediction &prediction)
{
    switch (prediction.end) {
    case PredictionEnd::NoLength:
        return tr("予想: 動画の長さが分からないため出せません");
    case PredictionEnd::Failed:
        return tr("予想: 試しの圧縮に失敗したため出せません");
    case PredictionEnd::Predicted:
        break;
    }
    const SizeForecast &forecast = prediction.forecast;
    if (!forecast.isValid())
        return tr("予想: 試しの圧縮に失敗したため出せません");
    QString text = tr("予想: %1").arg(predictedSizeText(forecast));
    // The share is taken from the forecast's single value even when a range is shown, and left out
    // when the input's size is not known.
    if (prediction.inputBytes > 0)
        text += tr("（元の %1%）").arg(sizePercent(prediction.inputBytes, forecast.bytes));
    if (prediction.jobSec > 0)
        text += tr("・%1").arg(approximateTimeText(prediction.jobSec));
    return text;
}

bool hardlySmaller(const Prediction &prediction)
{
    return hasSize(prediction) && prediction.inputBytes > 0 &&
           double(prediction.forecast.bytes) >= HardlySmallerShare * double(prediction.inputBytes);
}

QString hardlySmallerText()
{
    return tr("圧縮してもほとんど小さくなりません");
}

// Quality goes first, one level at a time, and a higher number means a smaller file. Only at level
// 2 does the resolution come down, and the result is empty when no choice lies below the picture.
std::optional<SmallerChoice> smallerChoice(int quality, int resolution, const QSize &picture)
{
    constexpr int SmallestQuality = 2;
    if (quality < SmallestQuality)
        return SmallerChoice{quality + 1, resolution};
    if (!picture.isValid() || picture.isEmpty())
        return std::nullopt;
    int shortSide = std::min(picture.width(), picture.height());
    // The picture already comes out at the chosen limit: 1920x1080 with 720 chosen counts as 720,
    // so only a choice under 720 is smaller. A picture already below the limit keeps its own short
    // side.
    if (resolution > 0)
        shortSide = std::min(shortSide, resolution);
    // The choices run from the largest down; the first below the picture is the next smaller.
    for (const int choice : resolutionChoices()) {
        if (choice > 0 && choice < shortSide)
            return SmallerChoice{quality, choice};
    }
    return std::nullopt;
}

QString smallerChoiceText(const SmallerChoice &choice, int currentQuality)
{
    // The level's name without its explanation in brackets.
    if (choice.quality != currentQuality)
        return tr("画質を「%1」にする")
            .arg(qualityLabel(choice.quality).section(QStringLiteral("（"), 0, 0));
    return tr("%1 にする").arg(resolutionLabel(choice.resolution));
}

QString limitPredictionText(const Prediction &prediction, int limitMb)
{
    if (!hasSize(prediction) || limitMb <= 0)
        return {};
    const qint64 bytes = prediction.forecast.bytes;
    // The predictor's own verdict wins; sizes are compared only when it is neither Under nor Over,
    // and a size equal to the limit then still fits.
    const bool fits =
        prediction.fit == PredictedFit::Under ||
        (prediction.fit != PredictedFit::Over && bytes <= qint64(limitMb) * BytesPerMb);
    if (fits)
        return tr("この画質なら約 %1 MB で上限内です").arg(limitMbNumber(bytes));
    return tr("この画質だと約 %1 MB になるため、上限に合わせて画質を下げます")
        .arg(limitMbNumber(bytes));
}

QString rowPredictionText(const Prediction &prediction)
{
    if (!hasSize(prediction))
        return tr("予想できません");
    QString text = predictedSizeText(prediction.forecast);
    if (prediction.jobSec > 0)
        text += tr("・%1").arg(approximateTimeText(prediction.jobSec));
    return text;
}

QString rowPredictingText()
{
    return tr("計算中…");
}

bool rowToPredict(const QueueRow &row)
{
    if (row.state != RowState::Waiting)
        return false;
    // An unread row counts as still to predict, so the total shows it as outstanding until its
    // reading rules it out.
    if (!row.inputReading)
        return true;
    return row.inputReading->readingEnd == ReadingEnd::Finished && hasVideo(*row.inputReading);
}

PredictionTotal predictionTotal(const QList<QueueRow> &rows)
{
    PredictionTotal total;
    for (const QueueRow &row : rows) {
        if (!rowToPredict(row))
            continue;
        ++total.rows;
        if (!row.prediction)
            continue;
        ++total.predicted;
        if (!hasSize(*row.prediction))
            continue;
        ++total.sized;
        const SizeForecast &forecast = row.prediction->forecast;
        total.bytes += forecast.bytes;
        // A row without a range adds its one value to both ends: 40 to 60 plus a fixed 100 gives
        // 140 to 160.
        total.lowBytes += forecast.showRange ? forecast.lowBytes : forecast.bytes;
        total.highBytes += forecast.showRange ? forecast.highBytes : forecast.bytes;
        total.showRange = total.showRange || forecast.showRange;
        // One sized row without a time makes the whole time unknown, since a partial sum would
        // read as too short. The -1 then sticks: a following row of 20 seconds leaves it at -1.
        if (row.prediction->jobSec > 0 && total.jobSec >= 0)
            total.jobSec += row.prediction->jobSec;
        else
            total.jobSec = -1;
    }
    return total;
}

QString predictionTotalText(const PredictionTotal &total)
{
    if (total.rows == 0)
        return {};
    const QString progress =
        total.predicted < total.rows
            ? tr("（%1 / %2 本を予想済み）").arg(total.predicted).arg(total.rows)
            : QString();
    // With no size to add up, the text depends on whether rows are outstanding: if some are, the
    // calculation is still going on; if none, there is no total to give.
    if (total.sized == 0)
        return progress.isEmpty() ? tr("予想の合計は出せません") : predictingText() + progress;
    SizeForecast sum;
    sum.bytes = total.bytes;
    sum.lowBytes = total.lowBytes;
    sum.highBytes = total.highBytes;
    sum.showRange = total.showRange;
    QString text = tr("予想の合計: %1").arg(predictedSizeText(sum));
    if (total.jobSec > 0)
        text += tr("・%1").arg(approximateTimeText(total.jobSec));
    // Rows that cannot be predicted are mentioned only once no row is outstanding: with 5 rows, 5
    // predicted and 4 sized, the text names 1.
    if (!progress.isEmpty())
        return text + progress;
    if (total.sized < total.predicted)
        text += tr("（%1 本は予想できません）").arg(total.predicted - total.sized);
    return text;
}
