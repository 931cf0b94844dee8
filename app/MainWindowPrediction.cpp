/*
 * Picks the video to predict next, starts the predictor after a short pause and files each result
 * where it belongs. schedulePrediction() drops the single video's old result and arms the timer;
 * startPrediction() asks nextPrediction() afresh for the job, and showPrediction() takes the
 * outcome. With the list shown, each row's outcome leads on to the next through
 * predictWaitingRows(); otherwise the result stays in lastPrediction. predictedRow tells the two
 * paths apart: it holds the id of the row under way, and 0 stands for the one video or for
 * nothing.
 */
#include "app/MainWindow.h"

#include "app/InfoTexts.h"
#include "app/PredictionTexts.h"
#include "app/QueueList.h"
#include "app/QueuePanel.h"
#include "engine/OutputFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <utility>

namespace {

// A prediction starts this long after the last change, so that going through the choices
// starts no runs on the way.
constexpr int PredictionDelayMs = 600;

} // namespace

// Takes quality, encoders, resolution and limit from the boxes just as currentChoices() does for
// the queue. The two must stay alike, or a prediction would describe a different job from the one
// that runs.
std::optional<PredictionRequest> MainWindow::predictionRequestFor(const QString &inputPath,
                                                                  const QString &outputPath,
                                                                  const InputInfo &info) const
{
    if (ffmpegPath.isEmpty() || !encodersReady() || !hasVideo(info) ||
        info.readingEnd != ReadingEnd::Finished)
        return std::nullopt;
    PredictionRequest request;
    request.ffmpegPath = ffmpegPath;
    request.inputPath = inputPath;
    request.outputPath = outputPath;
    request.info = info;
    request.quality = qualityBox->currentData().toInt();
    request.encoders = encodersForChoice(encoderBox->currentData().toInt(), availableEncoders);
    request.maxShortSide = resolutionBox->currentData().toInt();
    // 0 stands for no limit, whatever number the disabled or unticked spin box still holds.
    request.sizeLimitMb = sizeLimitCheck->isChecked() ? sizeLimitSpin->value() : 0;
    if (request.encoders.isEmpty())
        return std::nullopt;
    return request;
}

std::optional<PredictionRequest> MainWindow::currentPredictionRequest() const
{
    const QString inputPath = inputEdit->text();
    // The facts must belong to the text now in the field; after an edit, inspectedInfo may still
    // describe the earlier path.
    if (queueShown() || !inspectedInfo || inspectedPath != inputPath)
        return std::nullopt;
    return predictionRequestFor(
        inputPath, outputPathFor(inputPath, typedPath(outputDirEdit->text())), *inspectedInfo);
}

std::optional<PredictionRequest> MainWindow::rowPredictionRequest(const QueueRow &row) const
{
    // rowToPredict() also accepts a row that has not been read, so the reading is checked
    // separately before it is dereferenced.
    if (!queueShown() || !rowToPredict(row) || !row.inputReading)
        return std::nullopt;
    return predictionRequestFor(row.inputPath, row.outputPath, *row.inputReading);
}

std::optional<MainWindow::PredictionTarget> MainWindow::nextPrediction() const
{
    if (!queueShown()) {
        if (const std::optional<PredictionRequest> request = currentPredictionRequest())
            return PredictionTarget{0, *request};
        return std::nullopt;
    }
    // The rows' facts come first: their readings are short, the pieces are not.
    const QueueList *list = queuePanel->list();
    if (list->readingsRunning() > 0 || list->readingsWaiting() > 0)
        return std::nullopt;
    // The rows in list order, one at a time: the first that is read and not predicted yet.
    for (const QueueRow &row : queue->rows()) {
        // Any stored outcome counts, a failed one included, so a row that cannot be predicted is
        // not tried over and over.
        if (row.prediction)
            continue;
        if (const std::optional<PredictionRequest> request = rowPredictionRequest(row))
            return PredictionTarget{row.id, *request};
    }
    return std::nullopt;
}

std::optional<Prediction> MainWindow::currentPrediction() const
{
    // The result is valid only for the job it was made from: as soon as a field differs from the
    // predictor's request, nothing is returned, even though lastPrediction is still set.
    const std::optional<PredictionRequest> request = currentPredictionRequest();
    if (!lastPrediction || !request || predictor->isRunning() ||
        !sameJob(predictor->request(), *request))
        return std::nullopt;
    return lastPrediction;
}

void MainWindow::schedulePrediction()
{
    // The timer is armed before the texts are refreshed, because predictionLine() looks at it to
    // say that a calculation is coming.
    cancelPrediction();
    // No prediction may slow a running job.
    if (!queue->isRunning() && nextPrediction())
        predictionTimer->start(PredictionDelayMs);
    showInspectedInfo();
    updateSizeGuide();
    showListPredictions();
}

void MainWindow::cancelPrediction()
{
    stopPredicting();
    lastPrediction.reset();
}

// Ends the work but keeps lastPrediction, which is why runQueue() calls this and not
// cancelPrediction().
void MainWindow::stopPredicting()
{
    predictionTimer->stop();
    predictor->cancel();
    predictedRow = 0;
    queuePanel->list()->setPredictingRow(0);
}

void MainWindow::startPrediction()
{
    const std::optional<PredictionTarget> next = nextPrediction();
    if (!next || queue->isRunning()) {
        showListPredictions();
        return;
    }
    // Set before predict(), whose answer can arrive inside the call: showPrediction() would
    // otherwise find 0 and keep a row's result as the one video's.
    predictedRow = next->row;
    queuePanel->list()->setPredictingRow(next->row);
    // A video without a length is answered at once, inside predict().
    predictor->predict(next->request);
    showInspectedInfo();
    showListPredictions();
}

// Leaves a timer that is already running alone, so the pause after a change is not cut short. It
// does not check whether a row is left; startPrediction() does, and that ends the chain.
void MainWindow::predictWaitingRows()
{
    // A row read or added meanwhile waits for nothing but the prediction under way.
    if (queueShown() && !queue->isRunning() && !predictor->isRunning() &&
        !predictionTimer->isActive())
        predictionTimer->start(0);
    showListPredictions();
}

void MainWindow::forgetPredictedRow(RowId id)
{
    // The row being predicted is gone: the next one's turn.
    if (id != 0 && id == predictedRow)
        stopPredicting();
    predictWaitingRows();
}

void MainWindow::showPrediction(const Prediction &prediction)
{
    if (predictedRow != 0) {
        const RowId id = std::exchange(predictedRow, 0);
        queuePanel->list()->setPredictingRow(0);
        // Kept only while it is of the row's job as the window would run it now.
        const QueueRow *row = queue->row(id);
        const std::optional<PredictionRequest> request =
            row ? rowPredictionRequest(*row) : std::nullopt;
        // A result for a removed row or an outdated job is dropped. In the second case the row
        // stays without a prediction, so nextPrediction() finds it again.
        if (request && sameJob(*request, predictor->request()))
            queue->setPrediction(id, prediction);
        predictWaitingRows();
        return;
    }
    lastPrediction = prediction;
    showInspectedInfo();
    updateSizeGuide();
}

void MainWindow::showListPredictions()
{
    if (!queueShown() || queue->isRunning() || !encodersReady())
        return;
    queuePanel->list()->showPredictionTotal(predictionTotalText(predictionTotal(queue->rows())));
}

QString MainWindow::predictionLine() const
{
    if (predictionTimer->isActive() || predictor->isRunning())
        return predictingText();
    const std::optional<Prediction> prediction = currentPrediction();
    return prediction ? predictionText(*prediction) : QString();
}

void MainWindow::applySmallerChoice()
{
    if (!offeredChoice)
        return;
    // Copied first, since setting the quality box signals a change whose handlers may replace
    // offeredChoice before the resolution is read. A value missing from a box gives -1 from
    // findData(), which becomes index 0, the first entry.
    const SmallerChoice choice = *offeredChoice;
    qualityBox->setCurrentIndex(std::max(0, qualityBox->findData(choice.quality)));
    resolutionBox->setCurrentIndex(std::max(0, resolutionBox->findData(choice.resolution)));
}
