// The window's list of several videos: adding to it, its run and its one report. The list
// itself is QueueList; the run is JobQueue's, the window only shows it and asks.

#include "app/Display.h"
#include "app/InfoTexts.h"
#include "app/MainWindow.h"
#include "app/QueueList.h"
#include "app/QueueReport.h"
#include "app/QueueTexts.h"
#include "app/WorkEndActions.h"
#include "engine/InputInspector.h"
#include "engine/OutputFile.h"
#include "platform/JobIndicators.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Names the question on existing results lists before it only counts the rest.
constexpr int ExistingNamesListed = 10;

} // namespace

void MainWindow::buildQueue()
{
    queue = new JobQueue(this);
    queueList = new QueueList(queue, this);
    queueList->setObjectName(QStringLiteral("queueList"));
}

void MainWindow::connectQueue()
{
    connect(queue, &JobQueue::rowRemoved, this, &MainWindow::settleQueue, Qt::QueuedConnection);
    connect(queue, &JobQueue::rowChanged, this, &MainWindow::onQueueRowChanged);
    connect(queue, &JobQueue::currentStatusChanged, this,
            [this](RowId, const QString &text) { statusLabel->setText(text); });
    connect(queue, &JobQueue::currentProgressChanged, this,
            [this](RowId, double percent, qlonglong remainingSec) {
                onProgressChanged(percent, remainingSec);
            });
    connect(queue, &JobQueue::previewFrame, this,
            [this](RowId, const QImage &image) { onPreviewFrame(image); });
    connect(queue, &JobQueue::queueProgressChanged, queueList, &QueueList::showRunProgress);
    connect(queue, &JobQueue::finished, this, &MainWindow::handleQueueFinished);

    // The choices follow the fields, so that a change during a run reaches the rows not begun.
    connect(qualityBox, &QComboBox::currentIndexChanged, this, &MainWindow::applyChoicesToQueue);
    connect(resolutionBox, &QComboBox::currentIndexChanged, this, [this] {
        queueList->setMaxShortSide(resolutionBox->currentData().toInt());
        applyChoicesToQueue();
    });
    connect(sizeLimitCheck, &QCheckBox::toggled, this, &MainWindow::applyChoicesToQueue);
    connect(sizeLimitSpin, &QSpinBox::valueChanged, this, &MainWindow::applyChoicesToQueue);
    connect(encoderBox, &QComboBox::currentIndexChanged, this, &MainWindow::applyChoicesToQueue);
    connect(outputDirEdit, &QLineEdit::textChanged, this, &MainWindow::applyChoicesToQueue);
    queueList->setMaxShortSide(resolutionBox->currentData().toInt());
}

bool MainWindow::queueShown() const
{
    return queue->count() >= 2 || queue->isRunning();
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
    if (!shown && all.size() == 1) {
        takeInput(all.first());
        return;
    }
    // A new addition after a run starts a new list; a run going on takes the new rows.
    if (!queue->isRunning())
        queue->clearFinished();
    if (!shown) {
        // Several videos replace the one chosen, as a new choice always does.
        inspector->cancel();
        inspectedInfo.reset();
        inspectedPath.clear();
        takenInput.clear();
        inputEdit->clear();
        inputInfoLabel->clear();
        sizeGuideLabel->clear();
        clearLastJob();
    }
    queue->setChoices(currentChoices());
    int added = 0;
    for (const QString &path : std::as_const(all))
        added += queue->add(path) != 0;
    settleQueue();
    if (queueShown() && !queue->isRunning())
        detailLabel->setText(added == int(all.size())
                                 ? tr("%1 本を一覧に加えました").arg(added)
                                 : tr("%1 本を一覧に加えました（%2 本はすでに一覧にあります）")
                                       .arg(added)
                                       .arg(all.size() - added));
    startButton->setFocus();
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
    if (!queue->isRunning() && queue->count() == 1 &&
        queue->rows().first().state == RowState::Waiting) {
        const QueueRow row = queue->rows().first();
        queue->remove(row.id);
        takeInput(row.inputPath);
    }
    const bool shown = queueShown();
    if (formLayout->isRowVisible(queueList) != shown) {
        formLayout->setRowVisible(queueList, shown);
        formLayout->setRowVisible(inputInfoLabel, !shown);
        formLayout->setRowVisible(sizeGuideLabel, !shown);
        inputEdit->setPlaceholderText(
            shown ? tr("一覧に加える動画を選ぶか、その場所を入力してください")
                  : tr("圧縮する動画を選ぶか、その場所を入力してください"));
        if (!shown)
            queueList->clearRunProgress();
        if (placed) {
            fitToScreen();
            keepOnScreen();
        }
    }
    setJobRunning(compressor->isRunning());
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
    if (queue->count() > 0)
        queue->setChoices(currentChoices());
}

void MainWindow::startQueue()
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

    // The one question of a run, before it: what to do with results that already exist.
    ExistingResults policy = ExistingResults::Overwrite;
    const QList<RowId> existing = queue->existingResults();
    if (!existing.isEmpty()) {
        QStringList names;
        for (const RowId id : existing.mid(0, ExistingNamesListed))
            names.append(QFileInfo(queue->row(id)->outputPath).fileName());
        if (existing.size() > ExistingNamesListed)
            names.append(tr("ほか %1 本").arg(existing.size() - ExistingNamesListed));
        QMessageBox box(QMessageBox::Question, tr("Kirimo"),
                        existingResultsText(int(existing.size())) + QStringLiteral("\n\n") +
                            names.join(QLatin1Char('\n')),
                        QMessageBox::NoButton, this);
        QPushButton *overwrite = box.addButton(tr("上書きする"), QMessageBox::AcceptRole);
        QPushButton *skip = box.addButton(tr("スキップする"), QMessageBox::AcceptRole);
        QPushButton *cancel = box.addButton(tr("キャンセル"), QMessageBox::RejectRole);
        // Enter keeps the files that are there.
        box.setDefaultButton(skip);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == overwrite)
            policy = ExistingResults::Overwrite;
        else if (box.clickedButton() == skip)
            policy = ExistingResults::Skip;
        else
            return;
    }

    shownRow = 0;
    showRowPreparing();
    if (!queue->start(policy)) {
        clearLastJob();
        return;
    }
    indicators->jobStarted();
    setJobRunning(false);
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

void MainWindow::cancelJob()
{
    if (queue->isRunning())
        stopQueueRow();
    else
        stopJob();
}

void MainWindow::stopQueueRow()
{
    const RowId current = queue->currentRow();
    const int rest = queue->remaining() - (current != 0 ? 1 : 0);
    if (rest <= 0) {
        indicators->stopRequested();
        queue->stopCurrent(true);
        return;
    }
    QMessageBox box(QMessageBox::Question, tr("Kirimo"),
                    tr("圧縮中の動画を中止します（ここまでの動画は保存されます）。\n"
                       "残りの %1 本も中止しますか？")
                        .arg(rest),
                    QMessageBox::NoButton, this);
    QPushButton *stopAll = box.addButton(tr("残りも中止"), QMessageBox::DestructiveRole);
    QPushButton *goOn = box.addButton(tr("残りは続ける"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(tr("キャンセル"), QMessageBox::RejectRole);
    box.setDefaultButton(goOn);
    box.setEscapeButton(cancel);
    stopQuestion = &box;
    box.exec();
    stopQuestion = nullptr;
    if (pendingSummary) {
        const QueueSummary summary = *pendingSummary;
        pendingSummary.reset();
        showQueueReport(summary);
        return;
    }
    if (box.clickedButton() == stopAll) {
        indicators->stopRequested();
        queue->stopCurrent(true);
    } else if (box.clickedButton() == goOn && queue->currentRow() == current)
        // The row the question was about; one that has begun since goes on.
        queue->stopCurrent(false);
}

void MainWindow::handleQueueFinished(const QueueSummary &summary)
{
    shownRow = 0;
    indicators->jobEnded(summary.failed > 0);
    setJobRunning(false);
    startButton->setFocus();
    progressBar->setRange(0, 1000);
    workEnd->workEnded(workOutcome(summary), closing);
    if (closing)
        return;
    // Two boxes never stack: an open question goes, and the report follows it.
    if (closeQuestion || stopQuestion) {
        pendingSummary = summary;
        if (closeQuestion)
            closeQuestion->done(QMessageBox::No);
        if (stopQuestion)
            stopQuestion->done(QMessageBox::NoButton);
        return;
    }
    showQueueReport(summary);
}

void MainWindow::showQueueReport(const QueueSummary &summary)
{
    if (previewLabel->pixmap().isNull())
        showPreviewPlaceholder();
    progressBar->setValue(summary.done > 0 ? 1000 : 0);
    statusLabel->setText(queueSummaryText(summary));
    const QString totals =
        summary.done > 0
            ? tr("合計: %1").arg(sizeChangeText(summary.bytesBefore, summary.bytesAfter))
            : QString();
    detailLabel->setText(totals);
    QueueReport report(*queue, summary, this);
    report.exec();
    indicators->reportClosed();
    if (report.deletedCount() > 0)
        detailLabel->setText(
            tr("%1　|　大きくなった %2 本は削除しました").arg(totals).arg(report.deletedCount()));
}
