/*
 * Connects the queue's signals to the list widget and to modal questions, and passes the answers
 * back to the queue. While a box is open the event loop still runs, so the queue can end its run
 * in the meantime. For that case showReport() keeps the summary in pendingSummary and closes the
 * box through the shared question pointer, and stopCurrent() shows the kept report once its own
 * question has returned.
 */
#include "app/QueuePanel.h"

#include "app/Display.h"
#include "app/MessageBoxes.h"
#include "app/QueueList.h"
#include "app/QueueReport.h"
#include "app/QueueTexts.h"
#include "app/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

namespace {

// Names the question on existing results lists before it only counts the rest.
constexpr int ExistingNamesListed = 10;

} // namespace

QueuePanel::QueuePanel(JobQueue *queue, QWidget *parent)
    : QWidget(parent)
    , queue(queue)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rows = new QueueList(queue, this);
    rows->setObjectName(QStringLiteral("queueList"));
    layout->addWidget(rows);
    connect(queue, &JobQueue::queueProgressChanged, rows, &QueueList::showRunProgress);
    connect(queue, &JobQueue::resultExists, this, &QueuePanel::askAboutResult);
}

std::optional<ExistingResults> QueuePanel::askBeforeRun()
{
    const QList<RowId> existing = queue->existingResults();
    if (existing.isEmpty())
        return ExistingResults::Overwrite;
    QStringList names;
    for (const RowId id : existing.mid(0, ExistingNamesListed))
        names.append(QFileInfo(queue->row(id)->outputPath).fileName());
    // With 13 existing results, ten names are listed and this line counts the other 3.
    if (existing.size() > ExistingNamesListed)
        names.append(tr("ほか %1 本").arg(existing.size() - ExistingNamesListed));
    BoxQuestion ask;
    ask.text = existingResultsText(int(existing.size())) + QStringLiteral("\n\n") +
               names.join(QLatin1Char('\n'));
    // The answer comes back as an index into this list, so its order must match the switch,
    // defaultButton and escapeButton.
    ask.buttons = {
        {tr("上書きする")}, {tr("スキップする")}, {tr("キャンセル"), QMessageBox::RejectRole}};
    // Enter keeps the files that are there.
    ask.defaultButton = 1;
    ask.escapeButton = 2;
    switch (askWithButtons(window(), ask).button) {
    case 0:
        return ExistingResults::Overwrite;
    case 1:
        return ExistingResults::Skip;
    default:
        return std::nullopt;
    }
}

void QueuePanel::askAboutResult(RowId id)
{
    const QueueRow *row = queue->row(id);
    if (!row)
        return;
    const QString outputPath = row->outputPath;
    const double partSec = Settings().keptPartSeconds(outputPath);
    BoxQuestion ask;
    ask.text =
        tr("「%1」の保存先に同じ名前のファイルがすでにあります。上書きしますか？\n\n%2")
            .arg(QFileInfo(row->inputPath).fileName(), QDir::toNativeSeparators(outputPath)) +
        (partSec > 0 ? QStringLiteral("\n\n") + keepUnitsTogether(keptPartNote(partSec))
                     : QString());
    ask.buttons = {{tr("上書きする")}, {tr("スキップする"), QMessageBox::RejectRole}};
    // Enter and Esc keep the file that is there.
    ask.defaultButton = 1;
    ask.escapeButton = 1;
    // The answer can only be carried over when more than this row is left.
    if (queue->remaining() > 1)
        ask.checkText = tr("残りの動画にも同じようにする");
    const BoxAnswer answer = askWithButtons(window(), ask, &question);
    queue->answerExisting(id,
                          answer.button == 0 ? ExistingResults::Overwrite : ExistingResults::Skip,
                          answer.checked);
}

void QueuePanel::stopCurrent()
{
    const RowId current = queue->currentRow();
    // The row at work is taken off the count: remaining() of 4 with a current row leaves a rest of
    // 3, and between rows all 4 count.
    const int rest = queue->remaining() - (current != 0 ? 1 : 0);
    if (rest <= 0) {
        emit stopRequested();
        queue->stopCurrent(true);
        return;
    }
    // The row stops at once, as one video's does; the rest waits for the answer.
    BoxQuestion ask;
    ask.text = stopRestQuestionText(rest, queue->stopKeeps(), queue->inFirstPass());
    ask.buttons = {{tr("残りも中止"), QMessageBox::DestructiveRole},
                   {tr("残りは続ける"), QMessageBox::RejectRole}};
    ask.defaultButton = 1;
    ask.escapeButton = 1;
    // Held before the current row is stopped, or the next row could start while the question is
    // still open.
    queue->setHeld(true);
    queue->stopCurrent(false);
    const int answer = askWithButtons(window(), ask, &question).button;
    if (answer == 0) {
        emit stopRequested();
        queue->stopCurrent(true);
    }
    // Released only after the answer has been applied; released earlier, a row could start that
    // the user has just chosen to stop.
    queue->setHeld(false);
    if (pendingSummary) {
        const QueueSummary summary = *pendingSummary;
        // Emptied before the report opens, because the report runs its own event loop and the same
        // summary must not be shown twice.
        pendingSummary.reset();
        showReportNow(summary);
    }
}

void QueuePanel::showReport(const QueueSummary &summary)
{
    // Two boxes never stack: the open question goes, and the report follows it.
    if (question) {
        pendingSummary = summary;
        // Ends the open box, so the function waiting on its answer can go on.
        question->done(QMessageBox::NoButton);
        return;
    }
    showReportNow(summary);
}

void QueuePanel::showReportNow(const QueueSummary &summary)
{
    emit statusChanged(queueSummaryText(summary));
    const QString totals =
        summary.done > 0
            ? tr("合計: %1").arg(sizeChangeText(summary.bytesBefore, summary.bytesAfter))
            : QString();
    emit detailChanged(totals);
    QueueReport report(*queue, summary, window());
    report.exec();
    emit reportClosed();
    // Known only once the report has closed, since rows' results can be deleted from within it;
    // the totals are then sent again with the count added.
    if (report.deletedCount() > 0)
        emit detailChanged(
            tr("%1　|　大きくなった %2 本は削除しました").arg(totals).arg(report.deletedCount()));
}
