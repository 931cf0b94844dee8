/*
 * Turns a queue's summary into four counts, and from these decides whether the chosen power action
 * may follow and how the end of the work is worded. The functions hold no state, so the window can
 * call them in any order once it has an outcome.
 */
#include "app/WorkEnd.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

WorkOutcome workOutcome(const QueueSummary &summary)
{
    // Filled by position, in the order of WorkOutcome's members. All four are int, so a changed
    // order would still compile and mix up the counts.
    return {summary.done, summary.failed, summary.stopped, summary.skipped};
}

PowerAction powerActionAfter(PowerAction chosen, const WorkOutcome &outcome, bool closing)
{
    // Two failures and nothing done still give chosen; three skipped rows alone give None.
    if (closing || outcome.stopped > 0 || outcome.done + outcome.failed == 0)
        return PowerAction::None;
    return chosen;
}

QString workEndChoiceLabel()
{
    return tr("終わったら:");
}

QStringList workEndChoiceTexts()
{
    return {tr("何もしない"), tr("スリープ"), tr("シャットダウン")};
}

QString countdownText(PowerAction action, int seconds)
{
    // Any action but ShutDown gets the words for sleep, None included; the two texts below do the
    // same.
    return action == PowerAction::ShutDown ? tr("%1 秒後にシャットダウンします。").arg(seconds)
                                           : tr("%1 秒後にスリープします。").arg(seconds);
}

QString actNowText(PowerAction action)
{
    return action == PowerAction::ShutDown ? tr("今すぐシャットダウン") : tr("今すぐスリープ");
}

QString powerFailedText(PowerAction action)
{
    return action == PowerAction::ShutDown ? tr("シャットダウンできませんでした。")
                                           : tr("スリープできませんでした。");
}

QString workEndNoticeText(const WorkOutcome &outcome)
{
    QString rest;
    // The failures are added here only when the sentence opens with the videos done. With done 0,
    // failed 1 and skipped 2 the failure opens it instead: "圧縮に失敗しました（1 本、2 本はスキップ）".
    if (outcome.done > 0 && outcome.failed > 0)
        rest += tr("、%1 本は失敗").arg(outcome.failed);
    if ((outcome.done > 0 || outcome.failed > 0) && outcome.stopped > 0)
        rest += tr("、%1 本は中止").arg(outcome.stopped);
    if ((outcome.done > 0 || outcome.failed > 0) && outcome.skipped > 0)
        rest += tr("、%1 本はスキップ").arg(outcome.skipped);
    if (outcome.done > 0)
        return tr("圧縮が完了しました（%1 本%2）").arg(outcome.done).arg(rest);
    if (outcome.failed > 0)
        return tr("圧縮に失敗しました（%1 本%2）").arg(outcome.failed).arg(rest);
    if (outcome.stopped > 0)
        return tr("圧縮を中止しました");
    return QString();
}
