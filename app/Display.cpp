/*
 * Turns the figures and outcome of a job into the window's Japanese texts, and works out the
 * preview's size. Lengths go through durationText; remainingTimeText and savedLengthText wrap it
 * with their own rules for short values. Byte counts go through formatSize, on its own or as part
 * of sizeChangeText. The functions keep nothing between calls except two compiled patterns, so
 * each result follows from the arguments and the installed translation. An empty string means
 * there is nothing to tell.
 */
#include "app/Display.h"

#include "engine/CommandLine.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Gives free functions the short tr() of a QObject; without a matching translation the Japanese
// source text itself comes back.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

QString qualityLabel(int level)
{
    switch (level) {
    case 0:
        return tr("高画質（ファイルは大きめ）");
    case 1:
        return tr("標準（おすすめ）");
    case 2:
        return tr("小さめ（画質は控えめ）");
    default:
        return {};
    }
}

bool almostDone(qint64 remainingSec, double percent)
{
    // A negative remainingSec means there is no estimate. 4 s left at 95 % is at the end, while 4
    // s at 50 % or exactly 5 s at 95 % is not.
    return remainingSec >= 0 && remainingSec < AlmostDoneSec && percent >= AlmostDonePercent;
}

QString remainingTimeText(qint64 seconds, double percent, bool wholeAlmostDone)
{
    if (wholeAlmostDone && almostDone(seconds, percent))
        return tr("まもなく完了");
    // Never "約 1秒未満": an estimate below a second still reads as a second.
    return tr("約 %1").arg(durationText(double(std::max<qint64>(seconds, 1))));
}

QString progressText(double percent, qint64 remainingSec, bool stopping, bool wholeAlmostDone)
{
    QString text = tr("進捗: %1%").arg(percent, 0, 'f', 1);
    if (remainingSec >= 0 && !stopping)
        text +=
            tr("　|　残り時間: %1").arg(remainingTimeText(remainingSec, percent, wholeAlmostDone));
    return text;
}

QString formatSize(qint64 bytes)
{
    // The number of a unit is rounded before it is compared, so that 1023.96 KB reads 1.0 MB
    // rather than 1024.0 KB.
    const double magnitude = std::abs(double(bytes));
    // The unit is chosen by magnitude, so a negative count is scaled like a positive one and keeps
    // its sign in the text.
    if (magnitude < 1024)
        return tr("%1 バイト").arg(bytes);
    constexpr double KiB = 1024;
    constexpr double MiB = KiB * 1024;
    constexpr double GiB = MiB * 1024;
    // Compares tenths: 1023.94 KB gives 10239, below 10240, and stays "1023.9 KB", while 1023.96
    // gives 10240 and moves on to MB.
    if (std::round(magnitude / KiB * 10) < 1024 * 10)
        return QStringLiteral("%1 KB").arg(double(bytes) / KiB, 0, 'f', 1);
    if (std::round(magnitude / MiB * 10) < 1024 * 10)
        return QStringLiteral("%1 MB").arg(double(bytes) / MiB, 0, 'f', 1);
    // The last unit has no upper bound, so 1024 GB reads "1024.00 GB".
    return QStringLiteral("%1 GB").arg(double(bytes) / GiB, 0, 'f', 2);
}

QString keepUnitsTogether(const QString &text)
{
    // Qt breaks a line between a digit and an ideograph, and at any space.
    static const QRegularExpression close(QStringLiteral("(\\d)(?=秒|分|時間|本|%|％)"));
    // The lookahead leaves the unit out of the match, so a replacement touches the digit and the
    // space alone. "3 本" is caught here, "3本" by the pattern above.
    static const QRegularExpression apart(QStringLiteral("(\\d) (?=MB|KB|GB|バイト|fps|kb/s|本)"));
    QString kept = text;
    kept.replace(close, QStringLiteral("\\1\u2060"));
    // A unit of two ideographs would break between them.
    kept.replace(QStringLiteral("\u2060時間"), QStringLiteral("\u2060時\u2060間"));
    kept.replace(apart, QStringLiteral("\\1\u00a0"));
    return kept;
}

qint64 sizePercent(qint64 inputSize, qint64 newSize)
{
    // inputSize must not be 0, as it is the divisor; sizeChangeText handles sizes below 1 before
    // it calls this.
    return std::llround(double(newSize) * 100.0 / double(inputSize));
}

QString sizeChangeText(qint64 inputSize, qint64 newSize)
{
    if (inputSize < 1)
        return formatSize(newSize);
    return tr("%1 → %2（元の %3%）")
        .arg(formatSize(inputSize), formatSize(newSize))
        .arg(sizePercent(inputSize, newSize));
}

QString durationText(double seconds)
{
    // Written as a negation so that NaN lands here too, along with zero and negative lengths.
    if (!(seconds >= 0.5))
        return tr("1秒未満");
    // Whole seconds below an hour, whole minutes from an hour on; a zero last part is left out.
    const qint64 whole = seconds < 9.0e15 ? std::llround(seconds) : qint64(9.0e15);
    // From here whole is at least 1, since 0.5 rounds up to 1; 59.5 rounds to 60 and reads "1分".
    if (whole < 60)
        return tr("%1秒").arg(whole);
    if (whole < 3600) {
        if (whole % 60 == 0)
            return tr("%1分").arg(whole / 60);
        return tr("%1分%2秒").arg(whole / 60).arg(whole % 60);
    }
    // The division drops leftover seconds: 3659 s is 60 minutes and reads "1時間", 3900 s is 65
    // minutes and reads "1時間5分".
    const qint64 minutes = whole / 60;
    if (minutes % 60 == 0)
        return tr("%1時間").arg(minutes / 60);
    return tr("%1時間%2分").arg(minutes / 60).arg(minutes % 60);
}

QString leftOutText(const LeftOutStreams &leftOut)
{
    QStringList parts;
    if (leftOut.video > 0)
        parts.append(tr("ほかの映像%1本").arg(leftOut.video));
    if (leftOut.subtitles > 0)
        parts.append(tr("字幕%1本").arg(leftOut.subtitles));
    if (leftOut.data > 0)
        parts.append(tr("データ%1本").arg(leftOut.data));
    if (leftOut.attachments > 0)
        parts.append(tr("添付ファイル%1個").arg(leftOut.attachments));
    if (parts.isEmpty())
        return {};
    return tr("元の動画の%1は、圧縮後のファイルには含まれていません。").arg(parts.join(tr("・")));
}

QString renameReasonText(RenameReason reason)
{
    switch (reason) {
    case RenameReason::None:
        return {};
    case RenameReason::CreatedMeanwhile:
        return tr("圧縮中に同じ名前のファイルが作られたため、別の名前で保存しました");
    case RenameReason::FolderInTheWay:
        return tr("元の名前のフォルダーがあるため、別の名前で保存しました");
    case RenameReason::ReadOnly:
        return tr("元の名前のファイルが読み取り専用のため、別の名前で保存しました");
    case RenameReason::InUse:
        return tr("元の名前のファイルが使用中のため、別の名前で保存しました");
    }
    // Reached only by a value outside the listed reasons. Without a default label, the compiler
    // can warn when a new reason has no case.
    return {};
}

QString damageText(const CompressResult &result)
{
    if (!result.inputDamaged)
        return {};
    // The share divides by inputSec, so this branch needs a known input length. 540 s saved of 600
    // s reads as 9分 of 10分, 90 %.
    if (clearlyShorter(result.savedSec, result.inputSec))
        return tr("元の動画の一部が読めなかったため、保存できたのは%1のうち%2（%3%）です。元の動画"
                  "は消さずに残してください。")
            .arg(durationText(result.inputSec), durationText(result.savedSec))
            .arg(std::llround(result.savedSec * 100.0 / result.inputSec));
    return tr("元の動画に読めない部分があったため、圧縮した動画の一部が乱れたり欠けたりしているか"
              "もしれません。元の動画は消さずに残してください。");
}

QString savedLengthText(double seconds)
{
    // Cut down rather than rounded, so a part is not told longer than it is: 59.7 s reads "59秒",
    // where durationText would say "1分". A negative length reads "0秒".
    if (seconds < 60)
        return tr("%1秒").arg(std::max<qint64>(qint64(seconds), 0));
    return durationText(seconds);
}

QString stoppedText(const CompressResult &result)
{
    if (!result.partialKept)
        return tr("中止しました");
    // A part was kept but its length is not known, so no figure is given.
    if (result.savedSec <= 0)
        return tr("中止しました（途中までの動画を保存しました）");
    if (result.inputSec > 0)
        return tr("中止しました（%1のうち最初の %2を保存しました）")
            .arg(savedLengthText(result.inputSec), savedLengthText(result.savedSec));
    return tr("中止しました（最初の %1を保存しました）").arg(savedLengthText(result.savedSec));
}

QString keptPartNote(double savedSec)
{
    return tr("このファイルは、中止したときに保存した途中までの動画です（最初の %1）。")
        .arg(savedLengthText(savedSec));
}

QString failureText(const QString &message, const QString &detailsButton, bool destinationProblem)
{
    if (destinationProblem)
        return tr("%1\n\n「%2」で原因を確認できます。").arg(message, detailsButton);
    return tr("%1\n\n動画が壊れているか、対応していない形式の可能性があります。「%2」で原因を確認"
              "できます。")
        .arg(message, detailsButton);
}

QSize fittedPreviewSize(int availableHeight, int otherHeight)
{
    // Whole multiples of 16 x 9, so that the frames (30 times that) scale without distortion.
    const int room = std::clamp(availableHeight - otherHeight, MinPreviewHeight, PreviewHeight);
    // Rounds down so the preview does not outgrow the room: 100 gives 11 units, 176 x 99, and the
    // minimum of 45 gives 5 units, 80 x 45.
    const int units = room / 9;
    return {units * 16, units * 9};
}
