#include "app/MainWindow.h"

#include "app/InfoTexts.h"
#include "app/PredictionTexts.h"
#include "engine/OutputFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace {

// A prediction starts this long after the last change, so that going through the choices
// starts no runs on the way.
constexpr int PredictionDelayMs = 600;

} // namespace

std::optional<PredictionRequest> MainWindow::currentPredictionRequest() const
{
    const QString inputPath = inputEdit->text();
    if (ffmpegPath.isEmpty() || !encodersReady() || queueShown() || !inspectedInfo ||
        inspectedPath != inputPath || !hasVideo(*inspectedInfo) ||
        inspectedInfo->readingEnd != ReadingEnd::Finished)
        return std::nullopt;
    PredictionRequest request;
    request.ffmpegPath = ffmpegPath;
    request.inputPath = inputPath;
    request.outputPath = outputPathFor(inputPath, typedPath(outputDirEdit->text()));
    request.info = *inspectedInfo;
    request.quality = qualityBox->currentData().toInt();
    request.encoders = encodersForChoice(encoderBox->currentData().toInt(), availableEncoders);
    request.maxShortSide = resolutionBox->currentData().toInt();
    request.sizeLimitMb = sizeLimitCheck->isChecked() ? sizeLimitSpin->value() : 0;
    if (request.encoders.isEmpty())
        return std::nullopt;
    return request;
}

std::optional<Prediction> MainWindow::currentPrediction() const
{
    const std::optional<PredictionRequest> request = currentPredictionRequest();
    if (!lastPrediction || !request || predictor->isRunning() ||
        !sameJob(predictor->request(), *request))
        return std::nullopt;
    return lastPrediction;
}

void MainWindow::schedulePrediction()
{
    cancelPrediction();
    // No prediction may slow a running job.
    if (!queue->isRunning() && currentPredictionRequest())
        predictionTimer->start(PredictionDelayMs);
    showInspectedInfo();
    updateSizeGuide();
}

void MainWindow::cancelPrediction()
{
    predictionTimer->stop();
    predictor->cancel();
    lastPrediction.reset();
}

void MainWindow::startPrediction()
{
    const std::optional<PredictionRequest> request = currentPredictionRequest();
    if (!request || queue->isRunning())
        return;
    predictor->predict(*request);
    showInspectedInfo();
}

void MainWindow::showPrediction(const Prediction &prediction)
{
    lastPrediction = prediction;
    showInspectedInfo();
    updateSizeGuide();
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
    const SmallerChoice choice = *offeredChoice;
    qualityBox->setCurrentIndex(std::max(0, qualityBox->findData(choice.quality)));
    resolutionBox->setCurrentIndex(std::max(0, resolutionBox->findData(choice.resolution)));
}
