#include "app/QueueTexts.h"

#include "app/Display.h"
#include "app/InfoTexts.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Whole minutes, rounded up: a queue's remaining time is a rough figure, and "0分" while
// something still runs would be wrong.
QString roughTimeText(qint64 seconds)
{
    const qint64 minutes = std::max<qint64>(1, (seconds + 59) / 60);
    if (minutes < 60)
        return tr("約 %1分").arg(minutes);
    return tr("約 %1時間%2分").arg(minutes / 60).arg(minutes % 60);
}

// What a file its reading found no video in holds: "動画として読めないファイル",
// "音声だけのファイル", "映像が入っていないファイル".
QString noVideoKind(const InputInfo &reading)
{
    if (!reading.opened)
        return tr("動画として読めないファイル");
    if (!reading.streamsOf(StreamType::Audio).isEmpty())
        return tr("音声だけのファイル");
    return tr("映像が入っていないファイル");
}

// The run's own reason for not compressing a row, as one line.
QString refusalText(const QueueRow &row)
{
    switch (row.refusal) {
    case RowRefusal::None:
        return {};
    case RowRefusal::SameNameAsEarlier:
        return tr("前の動画の圧縮結果と同じ名前になるため、圧縮しませんでした。");
    case RowRefusal::NoVideo:
        return tr("%1のため、圧縮しませんでした")
            .arg(noVideoKind(row.inputReading.value_or(InputInfo())));
    }
    return {};
}

// The engine's reason for a row, on one line: the words of the facts it reported, or its own.
QString engineReason(const QueueRow &row)
{
    if (row.hasResult && row.result.failure != FailureKind::Other)
        return failureMessage(row.result).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return row.reason;
}

// A failed row's one line: the run's reason, or the engine's.
QString failureText(const QueueRow &row)
{
    return row.refusal != RowRefusal::None ? refusalText(row) : engineReason(row);
}

} // namespace

QString rowStateText(const QueueRow &row)
{
    switch (row.state) {
    case RowState::Waiting:
        return tr("待機中");
    case RowState::Running:
        if (row.percent < 0)
            return tr("圧縮中");
        return tr("圧縮中 %1%").arg(static_cast<int>(std::floor(row.percent)));
    case RowState::Done:
        if (row.inputBytes < 1)
            return tr("完了（%1）").arg(formatSize(row.outputBytes));
        return tr("完了（%1 → %2）").arg(formatSize(row.inputBytes), formatSize(row.outputBytes));
    case RowState::Failed:
        return tr("失敗（%1）").arg(failureText(row));
    case RowState::Stopped:
        // A part kept is named as one, with how much of the video it holds.
        if (row.hasResult && row.result.partialKept && row.result.savedSec > 0)
            return tr("中止（最初の %1を保存）").arg(savedLengthText(row.result.savedSec));
        if (row.hasResult && row.result.partialKept)
            return tr("中止（途中まで保存）");
        return tr("中止");
    case RowState::Skipped:
        // Why, where the run knows: the file holds no video, or the limit cannot be reached.
        if (row.refusal == RowRefusal::NoVideo)
            return tr("スキップ（%1）").arg(noVideoKind(row.inputReading.value_or(InputInfo())));
        if (const QString reason = engineReason(row); !reason.isEmpty())
            return tr("スキップ（%1）").arg(reason);
        return tr("スキップ");
    }
    return {};
}

QString queueProgressText(int endedRows, int totalRows, double percent, qint64 remainingSec)
{
    if (endedRows >= totalRows)
        return tr("全 %1 本が終わりました").arg(totalRows);
    // The rows run one at a time in order, so the one at work comes after those ended.
    const QString place = tr("%1 本目 / 全 %2 本").arg(endedRows + 1).arg(totalRows);
    if (remainingSec < 0)
        return place;
    if (almostDone(remainingSec, percent))
        return tr("%1・まもなく完了").arg(place);
    return tr("%1・残り %2").arg(place, roughTimeText(remainingSec));
}

QString queueSummaryText(const QueueSummary &summary)
{
    const int total = summary.total();
    if (summary.done == total)
        return total == 1 ? tr("1 本を圧縮しました") : tr("%1 本すべてを圧縮しました").arg(total);
    QStringList others;
    if (summary.failed > 0)
        others.append(tr("%1 本は失敗").arg(summary.failed));
    if (summary.stopped > 0)
        others.append(tr("%1 本は中止").arg(summary.stopped));
    if (summary.skipped > 0)
        others.append(tr("%1 本はスキップ").arg(summary.skipped));
    const QString kinds = tr("（%1）").arg(others.join(tr("、")));
    if (summary.done == 0)
        return tr("圧縮できた動画はありません") + kinds;
    return tr("%1 本中 %2 本を圧縮しました").arg(total).arg(summary.done) + kinds;
}

QString existingResultsText(int count)
{
    return tr("%1 本は同じ名前のファイルがあります").arg(count);
}

QString stopKeepsNote(StopKeeps keeps, bool firstPass)
{
    switch (keeps) {
    case StopKeeps::PartWithinLimit:
        return tr("ここまでの動画は、上限に収まっていれば保存されます");
    case StopKeeps::Part:
        return tr("ここまでの動画は保存されます");
    case StopKeeps::WholeResult:
        return tr("ほぼ完成しているため、動画は最後まで保存されます");
    case StopKeeps::Nothing:
        break;
    }
    return firstPass ? tr("サイズに収めるための下調べの途中のため、動画は保存されません")
                     : tr("まだ圧縮を始める前のため、動画は保存されません");
}

QString closeQuestionText(int remaining, bool list, StopKeeps keeps, bool firstPass)
{
    const QString note = stopKeepsNote(keeps, firstPass);
    if (list)
        return tr("圧縮中です。あと %1 本残っています。中止して終了しますか？\n（%2）")
            .arg(remaining)
            .arg(note);
    // The analysis pass is no compression the user would recognise: the question is short.
    if (firstPass && keeps == StopKeeps::Nothing)
        return firstPassCloseQuestion();
    return tr("圧縮中です。中止して終了しますか？\n（%1）").arg(note);
}

QString stopRestQuestionText(int rest, StopKeeps keeps, bool firstPass)
{
    return tr("圧縮中の動画を中止します（%1）。\n残りの %2 本も中止しますか？")
        .arg(stopKeepsNote(keeps, firstPass))
        .arg(rest);
}

QString addedToListText(int added, int alreadyListed)
{
    if (added == 0)
        return alreadyListed == 1
                   ? tr("この動画はすでに一覧にあります")
                   : tr("選んだ %1 本はどれもすでに一覧にあります").arg(alreadyListed);
    if (alreadyListed == 0)
        return tr("%1 本を一覧に加えました").arg(added);
    return tr("%1 本を一覧に加えました（%2 本はすでに一覧にあります）")
        .arg(added)
        .arg(alreadyListed);
}

QString reportResultText(const QueueRow &row)
{
    switch (row.state) {
    case RowState::Waiting:
    case RowState::Running:
        return rowStateText(row);
    case RowState::Done:
        return tr("完了");
    case RowState::Failed:
        return tr("失敗");
    case RowState::Stopped:
        return tr("中止");
    case RowState::Skipped:
        return tr("スキップ");
    }
    return {};
}

QString reportNoteText(const QueueRow &row)
{
    switch (row.state) {
    case RowState::Failed:
        return failureText(row);
    case RowState::Skipped:
        // A skip the run decided without a reason of its own is the answer to the question
        // about results that exist.
        if (row.refusal != RowRefusal::None)
            return refusalText(row);
        if (const QString reason = engineReason(row); !reason.isEmpty())
            return reason;
        return tr("同じ名前のファイルがすでにあるため、圧縮しませんでした");
    case RowState::Stopped:
        if (row.hasResult && row.result.partialKept && row.result.savedSec > 0)
            return tr("途中まで保存しました（最初の %1）")
                .arg(savedLengthText(row.result.savedSec));
        if (row.hasResult && row.result.partialKept)
            return tr("途中まで保存しました");
        if (row.hasResult)
            return tr("中止したため、保存した動画はありません");
        // Stopped with the rest of the list before its turn came.
        return tr("中止したため、圧縮しませんでした");
    case RowState::Waiting:
    case RowState::Running:
    case RowState::Done:
        break;
    }
    return {};
}

QString notVideoRowText(const InputInfo &reading)
{
    return tr("圧縮できません（%1）").arg(noVideoKind(reading));
}
