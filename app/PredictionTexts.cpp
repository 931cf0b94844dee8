#include "app/PredictionTexts.h"

#include "app/Display.h"
#include "app/InfoTexts.h"
#include "engine/Scaling.h"
#include "engine/SizeTarget.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

constexpr double MiB = 1024.0 * 1024;
constexpr double GiB = MiB * 1024;

// Two significant figures, without a trailing ".0".
QString twoFigures(double value)
{
    if (value >= 10)
        return QString::number(std::llround(value));
    return QString::number(std::round(value * 10) / 10, 'f', 1);
}

QString sizeNumber(qint64 bytes, bool gigabytes)
{
    return twoFigures(double(bytes) / (gigabytes ? GiB : MiB));
}

QString limitMbNumber(qint64 bytes)
{
    return twoFigures(double(bytes) / double(BytesPerMb));
}

} // namespace

QString predictingText()
{
    return tr("予想を計算しています…");
}

QString approximateSizeText(qint64 bytes)
{
    const bool gigabytes = bytes >= GiB;
    return tr("約 %1 %2")
        .arg(sizeNumber(bytes, gigabytes), gigabytes ? QStringLiteral("GB") : QStringLiteral("MB"));
}

QString sizeRangeText(qint64 lowBytes, qint64 highBytes)
{
    const bool gigabytes = highBytes >= GiB;
    return tr("%1〜%2 %3")
        .arg(sizeNumber(lowBytes, gigabytes), sizeNumber(highBytes, gigabytes),
             gigabytes ? QStringLiteral("GB") : QStringLiteral("MB"));
}

QString approximateTimeText(double seconds)
{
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
    QString text =
        tr("予想: %1")
            .arg(forecast.showRange ? sizeRangeText(forecast.lowBytes, forecast.highBytes)
                                    : approximateSizeText(forecast.bytes));
    if (prediction.inputBytes > 0)
        text += tr("（元の %1%）").arg(sizePercent(prediction.inputBytes, forecast.bytes));
    if (prediction.jobSec > 0)
        text += tr("・%1").arg(approximateTimeText(prediction.jobSec));
    return text;
}

bool hardlySmaller(const Prediction &prediction)
{
    return prediction.end == PredictionEnd::Predicted && prediction.forecast.isValid() &&
           prediction.inputBytes > 0 &&
           double(prediction.forecast.bytes) >= HardlySmallerShare * double(prediction.inputBytes);
}

QString hardlySmallerText()
{
    return tr("圧縮してもほとんど小さくなりません");
}

std::optional<SmallerChoice> smallerChoice(int quality, int resolution, const QSize &picture)
{
    constexpr int SmallestQuality = 2;
    if (quality < SmallestQuality)
        return SmallerChoice{quality + 1, resolution};
    if (!picture.isValid() || picture.isEmpty())
        return std::nullopt;
    int shortSide = std::min(picture.width(), picture.height());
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
    if (prediction.end != PredictionEnd::Predicted || !prediction.forecast.isValid() ||
        limitMb <= 0)
        return {};
    const qint64 bytes = prediction.forecast.bytes;
    const bool fits =
        prediction.fit == PredictedFit::Under ||
        (prediction.fit != PredictedFit::Over && bytes <= qint64(limitMb) * BytesPerMb);
    if (fits)
        return tr("この画質なら約 %1 MB で上限内です").arg(limitMbNumber(bytes));
    return tr("この画質だと約 %1 MB になるため、上限に合わせて画質を下げます")
        .arg(limitMbNumber(bytes));
}
