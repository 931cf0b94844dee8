#pragma once

#include "engine/JobQueue.h"
#include "platform/PowerControl.h"

#include <QString>
#include <QStringList>

// How the work of one start of 圧縮開始 ended: the run of the list, or of the one video as a
// list of one.
struct WorkOutcome
{
    int done = 0;
    int failed = 0;
    // Stopped by the user.
    int stopped = 0;
    // Not compressed and no failure: a result left as it was, a file with no video, a size
    // limit refused before anything ran.
    int skipped = 0;

    bool ranAnything() const { return done + failed + stopped > 0; }
};

WorkOutcome workOutcome(const QueueSummary &summary);

// Whether the computer is to sleep or shut down after the work: only as chosen, only when the
// work ran and nobody stopped it (whoever stopped it is at the computer), and never while the
// window is closing. Failed videos do not keep the computer on: their report stays on the
// screen through sleep, and nobody would come back to it before the morning anyway.
PowerAction powerActionAfter(PowerAction chosen, const WorkOutcome &outcome, bool closing);

// The choice beside 圧縮開始 and its label: "終わったら:", then "何もしない", "スリープ",
// "シャットダウン" for PowerAction None, Sleep and ShutDown, in that order.
QString workEndChoiceLabel();
QStringList workEndChoiceTexts();

// The countdown box: "60 秒後にスリープします。", its button "今すぐスリープ"; the same for
// シャットダウン.
QString countdownText(PowerAction action, int seconds);
QString actNowText(PowerAction action);
// "スリープできませんでした。" or "シャットダウンできませんでした。"
QString powerFailedText(PowerAction action);

// The notice of a work's end: "圧縮が完了しました（3 本）", "圧縮が完了しました（2 本、1 本は
// 失敗）", "圧縮に失敗しました（1 本）", "圧縮を中止しました", with the videos skipped named
// beside those done or failed; empty when nothing ran.
QString workEndNoticeText(const WorkOutcome &outcome);
