#pragma once

#include "engine/JobQueue.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QMessageBox;
class QueueList;

// The window's list of several videos with what it asks and reports: the list itself
// (QueueList), the question before a run about results that exist, the question about a
// result found only when its row's turn comes, the question on stopping a row with rows after
// it, and the report at a run's end. It talks to the window by its signals only.
class QueuePanel : public QWidget
{
    Q_OBJECT

public:
    explicit QueuePanel(JobQueue *queue, QWidget *parent = nullptr);

    QueueList *list() const { return rows; }

    // The one question before a run: what to do with results that exist now. Overwrite
    // when none exists; nothing when the user cancelled.
    std::optional<ExistingResults> askBeforeRun();
    // 中止 during a run: the current row stops at once; with rows after it, the user is asked
    // about them, and none of them starts while the question is open.
    void stopCurrent();
    // The report of a run's end; after a question of the panel that the end closed, once the
    // question has gone.
    void showReport(const QueueSummary &summary);

signals:
    // The whole run is being stopped.
    void stopRequested();
    void statusChanged(const QString &text);
    void detailChanged(const QString &text);
    void reportClosed();

private:
    void askAboutResult(RowId id);
    void showReportNow(const QueueSummary &summary);

    JobQueue *queue;
    QueueList *rows = nullptr;
    // The panel's question while it is open, and a run's end that arrived meanwhile.
    QPointer<QMessageBox> question;
    std::optional<QueueSummary> pendingSummary;
};
