// The window's side of the queue, through which every job runs: adding videos to the list, a
// run's start, its progress and its end. One video is a list of one and keeps the boxes it
// always had; the list's own questions and report are QueuePanel's.

#include "app/Display.h"
#include "app/InfoTexts.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/QueueList.h"
#include "app/QueuePanel.h"
#include "app/QueueTexts.h"
#include "app/Settings.h"
#include "app/WorkEndActions.h"
#include "engine/InputInspector.h"
#include "engine/OutputFile.h"
#include "platform/FileSystem.h"
#include "platform/JobIndicators.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <utility>

void MainWindow::connectQueue()
{
    connect(queue, &JobQueue::rowRemoved, this, &MainWindow::settleQueue, Qt::QueuedConnection);
    connect(queue, &JobQueue::rowRemoved, this, &MainWindow::forgetAdditions);
    connect(queue, &JobQueue::rowChanged, this, &MainWindow::onQueueRowChanged);
    connect(queue, &JobQueue::currentStatusChanged, this,
            [this](RowId, const QString &text) { statusLabel->setText(text); });
    connect(queue, &JobQueue::currentProgressChanged, this,
            [this](RowId, double percent, qlonglong remainingSec) {
                onProgressChanged(percent, remainingSec);
            });
    connect(queue, &JobQueue::previewFrame, this,
            [this](RowId, const QImage &image) { onPreviewFrame(image); });
    connect(queue, &JobQueue::queueProgressChanged, this, &MainWindow::onRunProgress);
    connect(queue, &JobQueue::finished, this, &MainWindow::handleRunFinished);

    connect(queuePanel, &QueuePanel::stopRequested, indicators, &JobIndicators::stopRequested);
    connect(queuePanel, &QueuePanel::statusChanged, statusLabel, &QLabel::setText);
    connect(queuePanel, &QueuePanel::detailChanged, detailLabel, &QLabel::setText);
    connect(queuePanel, &QueuePanel::reportClosed, indicators, &JobIndicators::reportClosed);

    // The choices follow the fields, so that a change during a run reaches the rows not begun;
    // the folder once it is chosen (MainWindow.cpp), never a half-typed one.
    connect(qualityBox, &QComboBox::currentIndexChanged, this, &MainWindow::applyChoicesToQueue);
    connect(resolutionBox, &QComboBox::currentIndexChanged, this, [this] {
        queuePanel->list()->setMaxShortSide(resolutionBox->currentData().toInt());
        applyChoicesToQueue();
    });
    connect(sizeLimitCheck, &QCheckBox::toggled, this, &MainWindow::applyChoicesToQueue);
    connect(sizeLimitSpin, &QSpinBox::valueChanged, this, &MainWindow::applyChoicesToQueue);
    connect(encoderBox, &QComboBox::currentIndexChanged, this, &MainWindow::applyChoicesToQueue);
    queuePanel->list()->setMaxShortSide(resolutionBox->currentData().toInt());
}

bool MainWindow::queueShown() const
{
    return mode == InputMode::List;
}

bool MainWindow::hasWaitingRow() const
{
    const QList<QueueRow> &rows = queue->rows();
    return std::any_of(rows.begin(), rows.end(),
                       [](const QueueRow &row) { return row.state == RowState::Waiting; });
}

void MainWindow::addInputs(const QStringList &files, const QStringList &folders)
{
    QStringList all = files;
    for (const QString &folder : folders)
        all += videoFilesIn(folder);
    if (all.isEmpty()) {
        if (!folders.isEmpty())
            detailLabel->setText(tr("フォルダーに動画ファイルがありません。"));
        return;
    }
    const bool shown = queueShown();
    // The video chosen so far, which videos chosen next join. The same one chosen again is
    // taken again, as before.
    const QString current = !shown && QFileInfo(takenInput).isFile() ? takenInput : QString();
    const bool joins =
        !current.isEmpty() && !(all.size() == 1 && FileSystem::sameFile(all.first(), current));
    if (!shown && all.size() == 1 && !joins) {
        takeInput(all.first());
        return;
    }
    // With no video chosen, the last run of one no longer in the field goes; the one video
    // joined keeps its last run in the list as its row.
    if (!shown && !joins && !queue->isRunning())
        queue->clearFinished();
    if (!shown) {
        // The field, its reading and the last job's lines give way to the list.
        inspector->cancel();
        cancelPrediction();
        inspectedInfo.reset();
        inspectedPath.clear();
        takenInput.clear();
        failedInput.clear();
        inputEdit->clear();
        inputInfoLabel->clear();
        sizeGuideLabel->clear();
        clearLastJob();
    }
    queue->setChoices(currentChoices());
    if (joins)
        queue->add(current);
    int added = 0;
    for (const QString &path : std::as_const(all))
        added += queue->add(path) != 0;
    if (queue->count() >= 2) {
        mode = InputMode::List;
    } else if (!shown && queue->count() == 1) {
        // The same video several times over is the one video.
        const QueueRow row = queue->rows().first();
        queue->remove(row.id);
        takeInput(row.inputPath);
        return;
    }
    settleQueue();
    if (queueShown() && !queue->isRunning()) {
        additionsText = addedToListText(added, int(all.size()) - added);
        detailLabel->setText(additionsText);
    }
    showListPredictions();
    startButton->setFocus();
}

void MainWindow::forgetAdditions()
{
    // What was added no longer describes the list once a row has gone.
    if (!additionsText.isEmpty() && detailLabel->text() == additionsText)
        detailLabel->clear();
    additionsText.clear();
}

void MainWindow::addTypedToQueue()
{
    const QString path = typedPath(inputEdit->text());
    inputEdit->clear();
    takenInput.clear();
    const QFileInfo info(path);
    if (info.isFile())
        addInputs({path}, {});
    else if (info.isDir())
        addInputs({}, {path});
    else if (!path.isEmpty())
        detailLabel->setText(tr("ファイルが見つかりません。\n%1").arg(path));
}

void MainWindow::settleQueue()
{
    // One video left of a list that is not running: the window's input, as a single file is.
    if (queueShown() && !queue->isRunning() && queue->count() <= 1) {
        const bool oneWaiting =
            queue->count() == 1 && queue->rows().first().state == RowState::Waiting;
        const QString path = oneWaiting ? queue->rows().first().inputPath : QString();
        if (queue->count() == 0 || oneWaiting) {
            mode = InputMode::One;
            if (oneWaiting) {
                queue->remove(queue->rows().first().id);
                takeInput(path);
            }
        }
    }
    QueueList *list = queuePanel->list();
    const bool shown = queueShown();
    // The rows of a list are read for their facts; the one video has its own reading.
    list->setReadsRows(shown);
    if (formLayout->isRowVisible(queuePanel) != shown) {
        formLayout->setRowVisible(queuePanel, shown);
        formLayout->setRowVisible(inputInfoLabel, !shown);
        formLayout->setRowVisible(sizeGuideLabel, !shown);
        inputEdit->setPlaceholderText(
            shown ? tr("一覧に加える動画を選ぶか、その場所を入力してください")
                  : tr("圧縮する動画を選ぶか、その場所を入力してください"));
        if (!shown)
            list->clearRunProgress();
        if (placed) {
            fitToScreen();
            keepOnScreen();
        }
    }
    updateControls();
}

QueueChoices MainWindow::currentChoices() const
{
    QueueChoices choices;
    choices.quality = qualityBox->currentData().toInt();
    choices.encoders = encodersForChoice(encoderBox->currentData().toInt(), availableEncoders);
    choices.maxShortSide = resolutionBox->currentData().toInt();
    choices.sizeLimitMb = sizeLimitCheck->isChecked() ? sizeLimitSpin->value() : 0;
    // A folder typed but not there does not reach the rows: they keep the last one that is.
    const QString dir = typedPath(outputDirEdit->text());
    choices.outputDir = dir.isEmpty() || QFileInfo(dir).isDir() ? dir : queue->choices().outputDir;
    return choices;
}

void MainWindow::applyChoicesToQueue()
{
    // The one video takes the choices when it starts; its run keeps what it began with.
    if (queueShown())
        queue->setChoices(currentChoices());
}

void MainWindow::startList()
{
    if (!encodersReady())
        return;
    const QString outputDir = outputDirEdit->text();
    if (!outputDir.isEmpty() && !QFileInfo(outputDir).isDir()) {
        QMessageBox::warning(this, tr("Kirimo"),
                             tr("保存先フォルダーが見つかりません。\n%1").arg(outputDir));
        return;
    }
    queue->setChoices(currentChoices());
    // Every row done already: the list runs again only when the user says so.
    if (!hasWaitingRow()) {
        BoxQuestion again;
        again.text = tr("一覧の動画はすべて処理済みです。もう一度すべて圧縮しますか？");
        again.buttons = {{tr("もう一度圧縮する")}, {tr("キャンセル"), QMessageBox::RejectRole}};
        again.defaultButton = 1;
        again.escapeButton = 1;
        if (askWithButtons(this, again).button != 0 || queue->resetFinished() == 0)
            return;
    }
    // The one question of a run, before it: what to do with results that already exist.
    if (const std::optional<ExistingResults> policy = queuePanel->askBeforeRun())
        runQueue(*policy);
}

void MainWindow::runQueue(ExistingResults policy)
{
    shownRow = 0;
    showRowPreparing();
    // No prediction may slow the run.
    stopPredicting();
    if (!queue->start(policy)) {
        clearLastJob();
        predictWaitingRows();
        return;
    }
    indicators->jobStarted();
    updateControls();
    cancelButton->setFocus();
}

void MainWindow::onQueueRowChanged(quint64 id)
{
    const QueueRow *row = queue->row(id);
    if (!row || row->state != RowState::Running || id == shownRow)
        return;
    // The next row begins: the bar and the preview are its own.
    shownRow = id;
    showRowPreparing();
}

void MainWindow::showRowPreparing()
{
    previewLabel->setPixmap(QPixmap());
    previewLabel->setText(tr("プレビュー準備中…"));
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    detailLabel->setText(tr("準備中…"));
}

void MainWindow::onRunProgress(int, int, double percent, qlonglong remainingSec)
{
    // The taskbar shows the whole run, not each row in turn.
    indicators->progressChanged(percent);
    runPercent = percent;
    runRemainingSec = remainingSec;
    // In a list the row's line says the end is near only at the end of the whole run, which
    // this report has just moved.
    const QueueRow *row = queue->row(queue->currentRow());
    if (queueShown() && row && row->percent >= 0)
        onProgressChanged(row->percent, row->remainingSec);
}

void MainWindow::cancelJob()
{
    showStopAsked();
    if (queueShown()) {
        queuePanel->stopCurrent();
        return;
    }
    indicators->stopRequested();
    queue->stopCurrent(true);
}

void MainWindow::showStopAsked()
{
    stoppingRow = queue->currentRow();
    const QueueRow *row = queue->row(stoppingRow);
    if (row && row->percent >= 0)
        detailLabel->setText(progressText(row->percent, -1, true));
}

void MainWindow::handleRunFinished(const QueueSummary &summary)
{
    shownRow = 0;
    stoppingRow = 0;
    for (const RowId id : summary.rows) {
        const QueueRow *row = queue->row(id);
        if (row && row->hasResult && row->result.status == Cancelled && row->result.partialKept)
            Settings().rememberKeptPart(row->result.outputPath, row->result.savedSec);
    }
    // A row skipped (a limit refused included) ran nothing: no failure to show.
    indicators->jobEnded(summary.failed > 0);
    updateControls();
    startButton->setFocus();
    progressBar->setRange(0, 1000);
    workEnd->workEnded(workOutcome(summary), closing != Closing::No);
    if (!heldPaths.isEmpty())
        QTimer::singleShot(0, this, [this] { openPaths(std::exchange(heldPaths, {})); });
    switch (closing) {
    case Closing::Stopping:
        // The work a confirmed close waited for has ended.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    case Closing::Ending:
        return;
    case Closing::No:
        break;
    }
    // Rows that joined after the run's stop wait for the next one: predicted now.
    predictWaitingRows();
    // Two boxes never stack: the close question goes first, and the report follows it.
    if (closeQuestion) {
        pendingSummary = summary;
        closeQuestion->done(QMessageBox::No);
        return;
    }
    showRunReport(summary, false);
}

void MainWindow::showRunReport(const QueueSummary &summary, bool afterQuestion)
{
    if (queueShown()) {
        if (previewLabel->pixmap().isNull())
            showPreviewPlaceholder();
        progressBar->setValue(summary.done > 0 ? 1000 : 0);
        queuePanel->showReport(summary);
        return;
    }
    const QueueRow *row = summary.rows.isEmpty() ? nullptr : queue->row(summary.rows.first());
    if (!row || !row->hasResult) {
        clearLastJob();
        indicators->reportClosed();
        return;
    }
    showReport(row->result, afterQuestion);
}
