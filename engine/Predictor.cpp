/*
 * Forecasts an encode by running ffmpeg on pieces of the input, or on the whole of it, and
 * measuring each run. predict plans the pieces and starts the first; from there the child's
 * signals drive the work: handleLine collects figures into current, and handleEnded stores them
 * and starts the next piece, moves to the next encoder after a failure, or builds the forecast.
 * One child runs at a time, and encoderIndex and pieceIndex say where the sequence stands. A
 * prediction that is not cancelled ends in finish, which emits predicted.
 */
#include "engine/Predictor.h"

#include "engine/CommandLine.h"
#include "engine/Containers.h"
#include "engine/OutputFile.h"
#include "engine/Scaling.h"
#include "engine/StderrParse.h"
#include "process/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <utility>

namespace {

// A piece's run that takes this long (plus as much again per second of the piece) has hung.
constexpr int PieceTimeLimitMs = 60000;
constexpr int PieceTimeLimitPerSecMs = 30000;
// Lines of a failed piece's log kept for its reason.
constexpr int FailureLines = 6;

QString seconds(double value)
{
    // Three decimals with a dot whatever the locale, as ffmpeg expects: 12.5 gives 12.500.
    return QString::number(value, 'f', 3);
}

} // namespace

bool sameJob(const PredictionRequest &a, const PredictionRequest &b)
{
    return a.ffmpegPath == b.ffmpegPath && a.inputPath == b.inputPath &&
           a.outputPath == b.outputPath && a.quality == b.quality && a.encoders == b.encoders &&
           a.maxShortSide == b.maxShortSide && a.sizeLimitMb == b.sizeLimitMb;
}

JobPlan planPredictedJob(const PredictionRequest &request)
{
    // Both the sample runs and the forecast go through this plan, so the pieces are encoded with
    // the settings the forecast assumes.
    return planJob(request.info, request.inputPath, request.outputPath, request.quality,
                   request.maxShortSide, request.sizeLimitMb);
}

QStringList sampleArguments(const PredictionRequest &request, Encoder encoder,
                            const SamplePiece &piece, bool wholeClip, const QString &throwawayPath)
{
    // Under a limit the job's first run is at the quality with the plan's audio, or, for an
    // encoder that reaches limits in one pass, capped at the plan's rate.
    RunTarget target;
    target.encoder = encoder;
    target.pass = firstLimitPass(encoder);
    target.temporaryPath = throwawayPath;
    QStringList args = runArguments(planPredictedJob(request), target);
    if (wholeClip)
        return args;
    // On the input: ffmpeg seeks to the key frame before the piece and decodes only from there.
    const qsizetype input = args.indexOf(QStringLiteral("-i"));
    // ffmpeg applies options to the file that follows them, so all four go before -i. Each insert
    // pushes -i one place on: with -i at 3, the options take 3 to 6 and -i ends at 7. The list
    // must contain -i.
    args.insert(input, QStringLiteral("-ss"));
    args.insert(input + 1, seconds(piece.startSec));
    args.insert(input + 2, QStringLiteral("-t"));
    args.insert(input + 3, seconds(piece.lengthSec));
    return args;
}

Predictor::Predictor(QObject *parent)
    : QObject(parent)
{}

Predictor::~Predictor()
{
    cancel();
}

void Predictor::predict(const PredictionRequest &request)
{
    cancel();
    job = request;
    failures.clear();
    measures.clear();
    encoderIndex = 0;
    pieceIndex = 0;
    const StreamInfo *video = job.info.mainVideo();
    plan = planSamples(job.info.durationSec,
                       video && looksVariableFrameRate(video->fps, video->baseFps));
    // finish emits predicted here before predict returns, so a receiver must be connected
    // beforehand.
    if (plan.pieces.isEmpty()) {
        Prediction prediction;
        prediction.end = PredictionEnd::NoLength;
        finish(prediction);
        return;
    }
    if (job.encoders.isEmpty()) {
        finish(Prediction());
        return;
    }
    folder = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("kirimo-sample-XXXXXX")));
    if (!folder->isValid()) {
        Prediction failed;
        failed.failures.append(folder->errorString());
        finish(failed);
        return;
    }
    state = State::Sampling;
    startPiece();
}

void Predictor::cancel()
{
    if (run) {
        // Not inside one of the run's own signals: those end with the run released. The child
        // is killed and waited for here, so no piece outlives its prediction.
        disconnect(run, nullptr, this, nullptr);
        delete run;
        run = nullptr;
    }
    // After the child is gone, since Windows may refuse to delete a file that is still open.
    folder.reset();
    state = State::Idle;
}

// Resets what belongs to one piece, then starts its run as the last step. When the start fails at
// once, handleEnded runs inside it and may already have begun the next encoder's piece, so code
// after the start could not rely on run or current.
void Predictor::startPiece()
{
    const SamplePiece &piece = plan.pieces.at(pieceIndex);
    const Encoder encoder = job.encoders.at(encoderIndex);
    current = SampleMeasure();
    marks.clear();
    current.sampledSec = plan.wholeClip ? job.info.durationSec : piece.lengthSec;
    tail.clear();
    const QString throwaway = throwawayPath();

    run = new ChildProcess(this);
    run->setLowPriority(true);
    // The length is rounded up: a piece of 2.5 s gets 60000 + 3 * 30000 = 150000 ms.
    run->setTimeLimit(PieceTimeLimitMs + int(std::ceil(piece.lengthSec)) * PieceTimeLimitPerSecMs);
    connect(run, &ChildProcess::standardErrorLine, this, &Predictor::handleLine);
    connect(run, &ChildProcess::ended, this, &Predictor::handleEnded);
    runClock.start();
    // A failure to start ends the run inside start().
    run->start(job.ffmpegPath, sampleArguments(job, encoder, piece, plan.wholeClip, throwaway));
}

QString Predictor::throwawayPath() const
{
    // One name serves every piece, as handleEnded removes the file before the next run starts.
    // Needs folder, so it must not be called after finish or cancel.
    return folder->filePath(QStringLiteral("piece.") + QFileInfo(job.outputPath).suffix());
}

void Predictor::handleLine(const QString &line)
{
    if (const std::optional<ProgressLine> progress = progressLine(line)) {
        bool ok = false;
        // In microseconds: 2500000 becomes a mark at 2.5 s. A value that is no number, such as
        // N/A, is passed over.
        const qint64 us = progress->value.toLongLong(&ok);
        if (progress->key == QLatin1String("out_time_us") && ok && us > 0)
            marks.append({runClock.elapsed(), us / 1000000.0});
        if (progress->key == QLatin1String("speed")) {
            // Each report replaces the one before, so the piece keeps its last positive speed;
            // "1.52x" is read as 1.52.
            QString value = progress->value.trimmed();
            if (value.endsWith(QLatin1Char('x')))
                value.chop(1);
            bool ok = false;
            const double speed = value.toDouble(&ok);
            if (ok && speed > 0)
                current.speed = speed;
        }
        return;
    }
    if (readSampleStatsLine(line, current))
        return;
    tail.append(line);
    if (tail.size() > FailureLines)
        tail.removeFirst();
}

void Predictor::handleEnded(const ChildEnd &end)
{
    if (!run)
        return;
    // This runs inside the run's own signal, so deleting it directly would destroy the sender
    // while it is emitting.
    run->deleteLater();
    run = nullptr;
    current.runSec = runClock.elapsed() / 1000.0;
    current.steadySec = steadyEncodeSec(marks, current.sampledSec);
    const QString written = throwawayPath();
    // A file that was never written has size 0, which counts as a failure below even after a clean
    // exit.
    current.fileBytes = QFileInfo(written).size();
    QFile::remove(written);

    if (!end.clean() || current.fileBytes <= 0) {
        const QString reason =
            end.failedToStart
                ? QCoreApplication::translate("Predictor", "ffmpeg を起動できませんでした")
            : end.killed
                ? QCoreApplication::translate("Predictor", "時間がかかりすぎたため打ち切りました")
                : tail.join(QLatin1Char('\n'));
        nextEncoder(reason);
        return;
    }
    measures.append(current);
    if (++pieceIndex < plan.pieces.size()) {
        startPiece();
        return;
    }

    Prediction prediction;
    prediction.end = PredictionEnd::Predicted;
    prediction.encoder = job.encoders.at(encoderIndex);
    prediction.failures = failures;
    PredictionInput input = predictionInput(job.info, planPredictedJob(job));
    input.wholeClip = plan.wholeClip;
    input.samples = measures;
    prediction.forecast = forecastJob(input);
    if (job.sizeLimitMb > 0)
        prediction.fit = predictedFit(prediction.forecast, qint64(job.sizeLimitMb) * BytesPerMb);
    const StreamInfo *video = job.info.mainVideo();
    const QSize picture = video ? displaySize(*video) : QSize();
    prediction.jobSec =
        predictedJobSec(prediction.forecast, prediction.fit, usesTwoPasses(prediction.encoder),
                        scaledSize(picture, job.maxShortSide));
    finish(prediction);
}

void Predictor::nextEncoder(const QString &reason)
{
    failures.append(QStringLiteral("%1: %2").arg(
        encoderDisplayName(job.encoders.at(encoderIndex)),
        reason.isEmpty() ? QCoreApplication::translate("Predictor", "失敗しました") : reason));
    // Measures of a failed encoder must not mix with those of the next one, which starts again at
    // the first piece.
    measures.clear();
    pieceIndex = 0;
    if (++encoderIndex < job.encoders.size()) {
        startPiece();
        return;
    }
    Prediction failed;
    failed.failures = failures;
    finish(failed);
}

void Predictor::finish(Prediction prediction)
{
    // Folder and state are settled before the signal, so a receiver may call predict again from
    // its slot.
    folder.reset();
    state = State::Idle;
    prediction.inputBytes = QFileInfo(job.inputPath).size();
    emit predicted(prediction);
}
