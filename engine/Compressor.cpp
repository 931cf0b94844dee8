#include "engine/Compressor.h"

#include "engine/Containers.h"
#include "engine/InputInspector.h"
#include "engine/JobPlan.h"
#include "engine/OutputFile.h"
#include "engine/PreviewFrames.h"
#include "engine/RunEnd.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A result counts as the length that was encoded when it is no more than this much shorter:
// the last progress report may be a little ahead of what the muxer wrote for the last frames.
bool lengthMatches(double resultSec, double expectedSec)
{
    if (expectedSec <= 0)
        return true;
    return resultSec + 1.0 >= expectedSec * 0.9;
}

// The folder of an attempt's two-pass statistics: hidden, beside the result, so that it is on
// the disk the result goes to and its space is counted where the result's is.
QString statsFolderTemplate(const QString &outputPath)
{
    return QFileInfo(outputPath).absoluteDir().filePath(QStringLiteral(".kirimo-pass-XXXXXX"));
}

} // namespace

bool clearlyShorter(double resultSec, double statedSec)
{
    if (resultSec <= 0 || statedSec <= 0)
        return false;
    const double shortfall = statedSec - resultSec;
    return shortfall > 1.0 && shortfall > statedSec * 0.02;
}

// One try of one encoder: its passes, files and what its log said.
struct Compressor::Attempt
{
    Encoder encoder = Encoder::X264;
    LimitPass pass = LimitPass::Single;
    std::unique_ptr<QTemporaryDir> statsFolder;
    QString retryReason;
    QElapsedTimer elapsed;
    qint64 analysisMs = 0;
    // The speed of the run at the quality level (video seconds a second), for the remaining
    // time of the two passes that follow it; 0 until known.
    double qualitySpeed = 0;
    // The bar's last value, and where it stood when the two passes began.
    double shownPercent = 0;
    double twoPassStartPercent = 0;
    // The run at the quality level was ended early: its file would be over the limit.
    bool abandoned = false;
    QByteArray stdoutBuffer;
    double positionSec = 0.0;
    qint64 frames = -1;
    // What ffmpeg says it has written of the file so far.
    qint64 writtenBytes = 0;
    // ffmpeg reported the end of its run ("progress=end") before any stop went out.
    bool reportedEnd = false;
    // x264 refused the statistics it was given, or could not write or read them.
    QString statisticsLine;
    // Where the encode was when "q" went out, and since when.
    double positionAtStop = 0.0;
    qint64 framesAtStop = -1;
    QElapsedTimer sinceStop;
    bool stopForced = false;
    // Reports with a new position since then.
    int reportsSinceStop = 0;
    double lastStopPosition = 0.0;
    QStringList logTail;
    QStringList errorTail;
    WriteProblem writeProblem = WriteProblem::None;
    bool inputReadError = false;
    bool inputDamaged = false;
    QString refusedCodec;
    bool headerRefused = false;
    int exitCode = 0;
    // What the reading of the written file found.
    InputInfo verified;
};

Compressor::Compressor(QObject *parent)
    : QObject(parent)
{}

Compressor::~Compressor()
{
    if (run) {
        // No signal may leave a Compressor that is going away.
        QObject::disconnect(run, nullptr, this, nullptr);
        delete run;
        run = nullptr;
    }
    // A killed encode leaves a file that cannot be played; a verified one has its name already.
    removePart();
}

void Compressor::setState(State next)
{
    state = next;
}

void Compressor::start(const CompressRequest &request)
{
    if (isRunning())
        return;

    job = request;
    temporaryPath.clear();
    partCreated = false;
    resultAtStart = fileStamp(job.outputPath);
    stopPending = false;
    stopIdleLimitMs = GracefulStopTimeoutMs;
    attemptIndex = -1;
    attempt.reset();
    failures.clear();
    input = InputInfo();
    plan = StreamPlan();
    sizePlan = SizePlan();
    reencodeAudio = false;
    audioRetried = false;
    subtitlesRetried = false;
    setState(State::Inspecting);

    // ffmpeg would truncate the input while reading it. Judged by the file itself, so that a
    // hard link or a symbolic link under the result's name is caught as well. The temporary
    // file is made new, so it cannot be the input.
    if (FileSystem::sameFile(job.outputPath, job.inputPath)) {
        failWithoutAttempt(tr("保存先が元の動画と同じファイルです。"),
                           QDir::toNativeSeparators(job.outputPath));
        return;
    }

    // A reading of this very file, unchanged since, makes the job's own unnecessary.
    if (job.inputReading && job.inputReading->describes(job.inputPath)) {
        useReading(*job.inputReading);
        return;
    }
    inspectInput();
}

void Compressor::cancel()
{
    stopJob(GracefulStopTimeoutMs);
}

void Compressor::cancelAndWait(int msecs)
{
    if (!isRunning())
        return;
    stopJob(msecs);
    // Each end of a run may start the next one (the reading of a part): the wait follows the
    // job's runs until finished() has been emitted.
    while (isRunning()) {
        // Asked inside one of the job's signals between two runs: nothing is running yet.
        if (!run) {
            removePart();
            finishCancelled(false);
            return;
        }
        ChildProcess *const current = run;
        if (current->waitForEnded() || run != current)
            continue;
        // A child that not even a kill ended: the job ends without it.
        QObject::disconnect(current, nullptr, this, nullptr);
        current->deleteLater();
        run = nullptr;
        removePart();
        finishCancelled(false, state == State::FirstPass);
    }
}

void Compressor::stopJob(int idleLimitMs)
{
    if (!isRunning() || stopPending)
        return;
    stopPending = true;
    stopIdleLimitMs = idleLimitMs;
    // Between two runs (inside the job's own signals) the next transition sees the stop.
    if (!run)
        return;

    // Each stop is carried out before it is told: a receiver of the status may wait for the
    // job inside it.
    switch (state) {
    case State::Inspecting:
        run->kill();
        return;
    case State::FirstPass:
        // The analysis pass writes no video: there is nothing to keep.
        run->kill();
        emit statusChanged(tr("中止しています…"));
        return;
    case State::Encoding:
        // A run that has ended by itself is decided by its end, not by this stop.
        if (!run->isRunning() || attempt->abandoned)
            return;
        attempt->positionAtStop = attempt->positionSec;
        attempt->lastStopPosition = attempt->positionSec;
        attempt->framesAtStop = attempt->frames;
        attempt->sinceStop.start();
        setState(State::Stopping);
        run->requestStop("q", idleLimitMs);
        // The first pass's file is kept only when it is within the limit.
        emit statusChanged(attempt->pass == LimitPass::AtQuality
                               ? tr("中止しています…（上限に収まれば、ここまでの動画を保存します）")
                               : tr("中止しています…（ここまでの動画を保存しています）"));
        return;
    case State::Finishing:
        // The whole video is encoded; only its index is being moved. The finish completes (the
        // request only brings the limits for an ffmpeg that stops working) and the result is
        // whole.
        if (!run->isRunning())
            return;
        run->requestStop("q", idleLimitMs);
        emit statusChanged(tr("仕上げています…（最後まで圧縮できたので、そのまま保存します）"));
        return;
    case State::Verifying:
    case State::VerifyingPart:
        // The file is complete and only being read; the reading decides whether it is kept,
        // and no other attempt follows.
    case State::Stopping:
    case State::StopFinishing:
    case State::Committing:
    case State::Idle:
    case State::Ended:
        return;
    }
}

bool Compressor::inQualityPass() const
{
    return attempt && attempt->pass == LimitPass::AtQuality &&
           (state == State::Encoding || state == State::Finishing || state == State::Stopping ||
            state == State::StopFinishing || state == State::VerifyingPart);
}

Compressor::StopKeeps Compressor::stopKeeps() const
{
    switch (state) {
    case State::Encoding:
    case State::Stopping:
    case State::StopFinishing:
    case State::VerifyingPart:
        if (!attempt || attempt->abandoned)
            return StopKeeps::Nothing;
        return attempt->pass == LimitPass::AtQuality ? StopKeeps::PartWithinLimit : StopKeeps::Part;
    case State::Finishing:
    case State::Verifying:
    case State::Committing:
        return StopKeeps::WholeResult;
    case State::Idle:
    case State::Inspecting:
    case State::FirstPass:
    case State::Ended:
        return StopKeeps::Nothing;
    }
    return StopKeeps::Nothing;
}

double Compressor::encodedSec() const
{
    if (!isRunning() || !attempt || attempt->pass == LimitPass::Analysis)
        return 0;
    return attempt->positionSec;
}

qint64 Compressor::limitBytes() const
{
    return qint64(job.sizeLimitMb) * BytesPerMb;
}

bool Compressor::isRunning() const
{
    return state != State::Idle && state != State::Ended;
}

void Compressor::inspectInput()
{
    setState(State::Inspecting);
    emit statusChanged(tr("動画を調べています…"));
    // A receiver may have stopped, or waited for, the job in that signal.
    if (!isRunning())
        return;
    if (stopPending) {
        finishCancelled(false);
        return;
    }
    readingLines.clear();
    ChildProcess *const reading = createProcess(false);
    reading->setTimeLimit(InspectorTimeLimitMs);
    // A failure to start may end the job inside start(): reading must not be used afterwards.
    reading->start(job.ffmpegPath, readingArguments(job.inputPath));
}

void Compressor::useReading(const InputInfo &info)
{
    if (stopPending) {
        finishCancelled(false);
        return;
    }
    const QString details =
        readingLines.isEmpty()
            ? QDir::toNativeSeparators(job.inputPath)
            : failureExcerpt(readingLines, {}, FailureTailLines).join(QLatin1Char('\n'));
    if (info.readingEnd == ReadingEnd::FailedToStart) {
        failWithoutAttempt(tr("ffmpeg を起動できませんでした。"),
                           QDir::toNativeSeparators(job.ffmpegPath));
        return;
    }
    if (info.readingEnd != ReadingEnd::Finished) {
        CompressResult result;
        result.failure = FailureKind::InputNotRead;
        result.readingEnd = info.readingEnd;
        result.details = details;
        endJob(result);
        return;
    }
    // No encoder makes a video of a file that has none; a sound file is told as one.
    if (!info.hasVideo()) {
        failWithoutAttempt(info.opened && !info.streamsOf(StreamType::Audio).isEmpty()
                               ? tr("映像が入っていないファイルです（音声だけのファイルです）。")
                               : tr("動画として読めないファイルです。"),
                           details);
        return;
    }

    input = info;
    const JobPlan planned = planJob(info, job.inputPath, job.outputPath, job.quality,
                                    job.maxShortSide, job.sizeLimitMb);
    plan = planned.streams;
    reencodeAudio = plan.reencodeAudio;
    if (job.sizeLimitMb > 0) {
        sizePlan = planned.size;
        // Refused before anything is encoded, with what would work.
        if (sizePlan.verdict != SizeVerdict::Fits) {
            CompressResult result;
            result.failure = FailureKind::LimitRefused;
            result.refusedPlan = sizePlan;
            result.refusedLimitMb = job.sizeLimitMb;
            endJob(result);
            return;
        }
    }
    if (!destinationTakesFiles())
        return;
    startNextAttempt();
}

bool Compressor::destinationTakesFiles()
{
    // The temporary file is made here, new, and stays the job's until the job ends: a name that
    // another job (or anything else) holds is passed over for the next free one, so that no
    // file but the job's own is ever written there. The statistics folder is made and removed
    // once, so that a folder that takes no files ends the job now rather than after a pass.
    QString error;
    temporaryPath = temporaryOutputPath(job.outputPath);
    for (int n = 1; n <= HighestFreeNameNumber; ++n) {
        const QString candidate = temporaryOutputPath(job.outputPath, n);
        QFile part(candidate);
        if (part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            part.close();
            temporaryPath = candidate;
            partCreated = true;
            break;
        }
        // Any failure but a taken name would repeat with the next name.
        const QFileInfo taken(candidate);
        if (!taken.exists() && !taken.isSymLink()) {
            temporaryPath = candidate;
            error = part.errorString();
            break;
        }
        error = tr("空いている名前が見つかりませんでした（%1）")
                    .arg(QDir::toNativeSeparators(candidate));
    }
    if (partCreated) {
        error.clear();
        if (job.sizeLimitMb > 0) {
            QTemporaryDir stats(statsFolderTemplate(job.outputPath));
            if (!stats.isValid())
                error = stats.errorString();
        }
    }
    if (partCreated && error.isEmpty())
        return true;
    removePart();
    failWithoutAttempt(destinationUnwritableText(QFileInfo(job.outputPath).absolutePath()),
                       QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(temporaryPath), error),
                       true);
    return false;
}

void Compressor::startNextAttempt()
{
    // A stop never starts another attempt.
    if (stopPending) {
        finishCancelled(false);
        return;
    }
    ++attemptIndex;
    if (attemptIndex >= job.encoders.size()) {
        CompressResult result;
        result.message = tr("使えるすべての方式で圧縮に失敗しました。");
        result.details = failures.join(QStringLiteral("\n\n"));
        endJob(result);
        return;
    }

    attempt = std::make_unique<Attempt>();
    attempt->encoder = job.encoders.at(attemptIndex);
    const bool twoPasses = job.sizeLimitMb > 0 && usesTwoPasses(attempt->encoder);
    // Predicted clearly over the limit: the run at the quality would only be thrown away.
    const bool passesAtOnce = twoPasses && job.predictedFit == PredictedFit::Over;
    if (!passesAtOnce)
        emit statusChanged(encodingStatusText(attempt->encoder, twoPasses ? LimitPass::AtQuality
                                                                          : LimitPass::Single));
    const bool predicted = input.durationSec > 0 && job.predictedSec > 0;
    emit progressChanged(input.durationSec > 0 ? 0.0 : -1.0,
                         predicted ? qlonglong(job.predictedSec) : -1);
    // A receiver may have stopped, or waited for, the job in one of those signals.
    if (!isRunning())
        return;
    if (stopPending) {
        finishCancelled(false);
        return;
    }

    if (passesAtOnce) {
        startTwoPasses();
        return;
    }
    // x264 first encodes at the quality level. Only when that file would be over the limit
    // (seen from what it has written by a fifth of the way, or at its end) do two passes at
    // the bitrate the limit leaves follow.
    if (twoPasses)
        attempt->pass = LimitPass::AtQuality;
    startEncode();
}

void Compressor::startTwoPasses()
{
    // The file at the quality level gives way to one made to fit.
    emptyPart();
    attempt->statsFolder = std::make_unique<QTemporaryDir>(statsFolderTemplate(job.outputPath));
    if (!attempt->statsFolder->isValid()) {
        failJob(destinationUnwritableText(QFileInfo(job.outputPath).absolutePath()),
                attempt->statsFolder->errorString(), true);
        return;
    }
    const qint64 runMs = attempt->elapsed.isValid() ? attempt->elapsed.elapsed() : 0;
    attempt->qualitySpeed = runMs > 0 ? attempt->positionSec / (double(runMs) / 1000.0) : 0;
    attempt->twoPassStartPercent = attempt->shownPercent;
    startPass(LimitPass::Analysis, encodingStatusText(attempt->encoder, LimitPass::Analysis));
}

void Compressor::startPass(LimitPass pass, const QString &status)
{
    attempt->pass = pass;
    attempt->abandoned = false;
    attempt->stdoutBuffer.clear();
    attempt->positionSec = 0.0;
    attempt->frames = -1;
    attempt->writtenBytes = 0;
    attempt->reportedEnd = false;
    attempt->inputDamaged = false;
    attempt->writeProblem = WriteProblem::None;
    emit statusChanged(status);
    // The remaining time of the two passes is known from the run at the quality level's speed
    // before the analysis pass reports anything.
    if (pass == LimitPass::Analysis && isRunning() && !stopPending) {
        if (const std::optional<ProgressEstimate> estimate =
                passProgress(QStringLiteral("0"), input.durationSec, pass, 0, 0,
                             firstPassShare(sizePlan.picture), attempt->twoPassStartPercent,
                             attempt->qualitySpeed);
            estimate && estimate->remainingSec >= 0)
            emit progressChanged(estimate->percent, estimate->remainingSec);
    }
    // A receiver may have stopped, or waited for, the job in those signals.
    if (!isRunning())
        return;
    if (stopPending) {
        attempt->statsFolder.reset();
        finishCancelled(false);
        return;
    }
    startEncode();
}

void Compressor::startEncode()
{
    setState(attempt->pass == LimitPass::Analysis ? State::FirstPass : State::Encoding);
    ChildProcess *const encode = createProcess(true);
    encode->start(job.ffmpegPath, buildArguments());
}

void Compressor::verifyOutput(bool part)
{
    setState(part ? State::VerifyingPart : State::Verifying);
    readingLines.clear();
    ChildProcess *const reading = createProcess(false);
    reading->setTimeLimit(VerifyTimeoutMs);
    reading->start(job.ffmpegPath, readingArguments(temporaryPath));
}

QStringList Compressor::buildArguments() const
{
    JobPlan planned{job.inputPath,   job.outputPath, job.quality, job.maxShortSide,
                    job.sizeLimitMb, plan,           sizePlan};
    planned.streams.reencodeAudio = reencodeAudio;
    RunTarget target;
    target.encoder = attempt->encoder;
    target.pass = attempt->pass;
    if (attempt->statsFolder)
        target.passLog =
            QDir::toNativeSeparators(attempt->statsFolder->filePath(QStringLiteral("pass")));
    target.analysisPath = analysisPath();
    target.temporaryPath = temporaryPath;
    return runArguments(planned, target);
}

ChildProcess *Compressor::createProcess(bool encode)
{
    run = new ChildProcess(this);
    if (encode) {
        attempt->logTail.clear();
        attempt->errorTail.clear();
        run->setReadStandardOutput(true);
        run->setWatchedFile(temporaryPath);
        connect(run, &ChildProcess::standardOutputReady, this, &Compressor::readStandardOutput);
        connect(run, &ChildProcess::started, this, [this] {
            if (attempt)
                attempt->elapsed.restart();
        });
    }
    connect(run, &ChildProcess::standardErrorLine, this, &Compressor::handleStderrLine);
    connect(run, &ChildProcess::ended, this, &Compressor::handleRunEnded);
    return run;
}

void Compressor::readStandardOutput()
{
    if (!run || !attempt)
        return;
    attempt->stdoutBuffer.append(run->readStandardOutput());
    const QImage frame = takeNewestFrame(attempt->stdoutBuffer);
    if (!frame.isNull())
        emit previewFrame(frame);
}

void Compressor::handleStderrLine(const QString &line)
{
    const bool encoding = state == State::FirstPass || state == State::Encoding ||
                          state == State::Finishing || state == State::Stopping ||
                          state == State::StopFinishing;
    if (const std::optional<ProgressLine> progress = progressLine(line)) {
        if (encoding)
            handleProgress(progress->key, progress->value);
        return;
    }
    if (!encoding) {
        if (readingLines.size() < InspectionLineLimit)
            readingLines.append(line);
        return;
    }

    const IoProblem problem =
        ioProblemOfLine(line, QDir::toNativeSeparators(job.inputPath),
                        QDir::toNativeSeparators(temporaryPath), input.formatName);
    if (problem.write > attempt->writeProblem)
        attempt->writeProblem = problem.write;
    if (problem.inputRead)
        attempt->inputReadError = true;
    if (problem.inputRead || isInputDamageLine(line))
        attempt->inputDamaged = true;
    if (attempt->refusedCodec.isEmpty())
        attempt->refusedCodec = refusedCodecOfLine(line);
    if (isHeaderRefusedLine(line))
        attempt->headerRefused = true;
    if (attempt->statisticsLine.isEmpty() && isStatisticsLine(line))
        attempt->statisticsLine = line.trimmed();
    if (isErrorLine(line))
        appendLogLine(attempt->errorTail, line, ErrorLines);
    appendLogLine(attempt->logTail, line);

    // The signal comes last: a receiver may wait for the job's end inside it.
    if (!isFinishingLine(line))
        return;
    if (state == State::Encoding) {
        setState(State::Finishing);
        // A stop asked for already (between two reads) finds the whole video encoded.
        emit statusChanged(stopPending
                               ? tr("仕上げています…（最後まで圧縮できたので、そのまま保存します）")
                               : tr("仕上げています…"));
    } else if (state == State::Stopping) {
        setState(State::StopFinishing);
        emit statusChanged(tr("仕上げています…（ここまでの動画を保存しています）"));
    }
}

void Compressor::handleProgress(const QString &key, const QString &value)
{
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok, 10);
    if (key == QLatin1String("frame")) {
        if (ok && number >= 0)
            attempt->frames = qMax(attempt->frames, number);
        return;
    }
    if (key == QLatin1String("total_size")) {
        if (ok && number > 0)
            attempt->writtenBytes = qMax(attempt->writtenBytes, number);
        return;
    }
    if (key == QLatin1String("progress")) {
        if (value == QLatin1String("end") &&
            (state == State::Encoding || state == State::Finishing))
            attempt->reportedEnd = true;
        // ffmpeg still in its loop after "q"; its last report ("end") is left alone.
        if (value == QLatin1String("continue") && state == State::Stopping)
            checkStopDrain();
        return;
    }
    if (key != QLatin1String("out_time_us"))
        return;
    if (ok && number > 0)
        attempt->positionSec = qMax(attempt->positionSec, number / 1000000.0);

    if (state == State::Stopping || state == State::StopFinishing) {
        if (ok && number > 0 && number / 1000000.0 > attempt->lastStopPosition) {
            attempt->lastStopPosition = number / 1000000.0;
            ++attempt->reportsSinceStop;
        }
        return;
    }
    if (attempt->abandoned)
        return;
    // Both size and position are the muxer's, so their ratio is the bitrate so far.
    const double fraction = input.durationSec > 0 ? attempt->positionSec / input.durationSec : 0;
    if (attempt->pass == LimitPass::AtQuality &&
        !firstPassLikelyFits(attempt->writtenBytes, fraction, limitBytes())) {
        attempt->abandoned = true;
        run->kill();
        return;
    }
    const qint64 elapsedMs = attempt->elapsed.isValid() ? attempt->elapsed.elapsed() : 0;
    if (std::optional<ProgressEstimate> estimate =
            passProgress(value, input.durationSec, attempt->pass, elapsedMs, attempt->analysisMs,
                         firstPassShare(sizePlan.picture), attempt->twoPassStartPercent,
                         attempt->qualitySpeed)) {
        if (job.predictedSec > 0 && estimate->percent >= 0)
            estimate->remainingSec = remainingFromPrediction(
                job.predictedSec, estimate->percent / 100, estimate->remainingSec);
        attempt->shownPercent = qMax(attempt->shownPercent, estimate->percent);
        emit progressChanged(estimate->percent, estimate->remainingSec);
    }
}

void Compressor::checkStopDrain()
{
    // After "q" only the encoder's queue is left to encode. An ffmpeg whose position goes on
    // moving far beyond it, report after report, has not taken the request (a report or two
    // written before the "q" and read after it, far ahead in a fast encode, do not count as
    // that); one that is still encoding when the queue should long have been emptied at the
    // run's own speed is not going to stop either.
    const bool tooFar = attempt->reportsSinceStop >= StopQueueReports &&
                        attempt->positionSec > attempt->positionAtStop + StopQueueAllowanceSec &&
                        (attempt->framesAtStop < 0 ||
                         attempt->frames > attempt->framesAtStop + StopQueueAllowanceFrames);
    // The run's speed counts its reports up to now: a stop that came before the first one
    // still gets a measured limit.
    const bool tooLong = attempt->sinceStop.isValid() && attempt->elapsed.isValid() &&
                         attempt->sinceStop.elapsed() >
                             stopDrainLimitMs(attempt->positionSec, attempt->elapsed.elapsed());
    if (attempt->stopForced || (!tooFar && !tooLong))
        return;
    attempt->stopForced = true;
    run->kill();
    emit statusChanged(tr("中止しています…（ffmpeg が止まらないため、強制的に終了します）"));
}

void Compressor::handleRunEnded(const ChildEnd &end)
{
    if (!run)
        return;
    releaseProcess();
    switch (state) {
    case State::Inspecting: {
        if (end.failedToStart) {
            failToStart(end);
            return;
        }
        const QStringList lines = readingLines;
        useReading(readingInfo(lines, end, fileStamp(job.inputPath)));
        return;
    }
    case State::FirstPass:
    case State::Encoding:
    case State::Finishing:
    case State::Stopping:
    case State::StopFinishing:
        handleEncodeEnded(end);
        return;
    case State::Verifying:
    case State::VerifyingPart:
        handleVerificationEnded(end);
        return;
    case State::Committing:
    case State::Idle:
    case State::Ended:
        return;
    }
}

void Compressor::handleEncodeEnded(const ChildEnd &end)
{
    attempt->exitCode = end.exitCode;
    const bool stopSent = state == State::Stopping || state == State::StopFinishing;
    const QFileInfo written(temporaryPath);
    RunFacts facts;
    facts.pass = attempt->pass;
    facts.failedToStart = end.failedToStart;
    facts.clean = end.clean();
    facts.stopAsked = stopPending;
    facts.stopSent = stopSent;
    facts.ranToEnd =
        attempt->reportedEnd || end.stopNotDelivered ||
        (input.durationSec > 0 && attempt->positionSec + RunEndToleranceSec >= input.durationSec);
    facts.abandoned = attempt->abandoned;
    facts.writeProblem = attempt->writeProblem;
    facts.inputReadError = attempt->inputReadError;
    facts.statisticsRefused = !attempt->statisticsLine.isEmpty();
    facts.positionSec = attempt->positionSec;
    facts.fileExists = written.exists();
    facts.fileBytes = facts.fileExists ? written.size() : 0;
    facts.limitBytes = job.sizeLimitMb > 0 ? limitBytes() : 0;
    const RunDecision decision = decideRunEnd(facts);

    if (attempt->pass == LimitPass::Analysis) {
        QFile::remove(analysisPath());
        attempt->analysisMs = attempt->elapsed.isValid() ? attempt->elapsed.elapsed() : 0;
    }
    // Only the passes that follow use the statistics.
    if (decision != RunDecision::FinalPass)
        attempt->statsFolder.reset();

    switch (decision) {
    case RunDecision::FailToStart:
        failToStart(end);
        return;
    case RunDecision::Verify:
        verifyOutput(false);
        return;
    case RunDecision::VerifyPart:
        verifyOutput(true);
        return;
    case RunDecision::FinalPass:
        startPass(LimitPass::Final, encodingStatusText(attempt->encoder, LimitPass::Final));
        return;
    case RunDecision::TwoPasses:
        startTwoPasses();
        return;
    case RunDecision::Cancel:
        finishCancelled(false, attempt->pass == LimitPass::Analysis);
        return;
    case RunDecision::RetryOrFailAttempt:
        if (!retryForRefusedStream())
            failAttempt(QString());
        return;
    case RunDecision::FailAttempt:
        failAttempt(QString());
        return;
    case RunDecision::FailStatistics:
        // Said first, as x264 words it.
        failAttempt(tr("x264 が 1 回目の処理の記録を受け付けませんでした（%1）。")
                        .arg(attempt->statisticsLine));
        return;
    case RunDecision::FailEmptyFile:
        failAttempt(tr("圧縮した動画のファイルが空でした。"));
        return;
    case RunDecision::FailDiskFull:
        failJob(tr("保存先の空き容量が足りません。"), QString(), true);
        return;
    case RunDecision::FailWrite:
        failJob(tr("保存先に動画を書き込めませんでした。"), QString(), true);
        return;
    case RunDecision::FailStatisticsWrite:
        failJob(attempt->writeProblem == WriteProblem::DiskFull
                    ? tr("保存先の空き容量が足りません。")
                    : tr("保存先に作業用のファイルを書き込めませんでした。保存先の空き容量が足りな"
                         "い可能性があります。"),
                tr("サイズを合わせるための 1 回目の処理の記録を書き込めませんでした。"), true);
        return;
    case RunDecision::FailFileGone:
        failJob(tr("圧縮した動画のファイルが見つかりません。保存先のファイルかフォルダーが"
                   "途中で削除された可能性があります。"),
                QString(), true);
        return;
    case RunDecision::FailInputRead:
        failInputRead(QDir::toNativeSeparators(job.inputPath));
        return;
    }
}

QString Compressor::analysisPath() const
{
    if (!attempt || !attempt->statsFolder)
        return {};
    return attempt->statsFolder->filePath(QStringLiteral("analysis.") +
                                          QFileInfo(job.outputPath).suffix());
}

void Compressor::handleVerificationEnded(const ChildEnd &end)
{
    const bool part = state == State::VerifyingPart;
    if (end.failedToStart) {
        // A file that nothing could read back is not kept: it may not be a video at all.
        failToStart(end);
        return;
    }
    attempt->verified = readingInfo(readingLines, end, FileStamp());
    const InputInfo &read = attempt->verified;
    const double expected = attempt->positionSec > 0 ? attempt->positionSec : input.durationSec;
    const bool playable =
        read.hasVideo() && read.durationSec > 0 && lengthMatches(read.durationSec, expected);

    if (part) {
        // A stopped attempt: its part is kept only when it reads as video, and a part of the
        // first pass only when it is within the limit.
        const bool overLimit =
            attempt->pass == LimitPass::AtQuality && QFileInfo(temporaryPath).size() > limitBytes();
        if (!playable || overLimit) {
            finishCancelled(false, false, playable && overLimit);
            return;
        }
        commit(true);
        return;
    }
    if (playable) {
        commit(false);
        return;
    }

    const QString reason = read.durationSec > 0 && read.hasVideo()
                               ? tr("圧縮した動画の長さが %1 秒しかありません（%2 秒のはずです）。")
                                     .arg(read.durationSec, 0, 'f', 1)
                                     .arg(expected, 0, 'f', 1)
                           : read.readingEnd == ReadingEnd::TimedOut
                               ? tr("圧縮した動画のファイルを読み取れませんでした（時間がかかり"
                                    "すぎたため打ち切りました）。")
                           : read.readingEnd == ReadingEnd::Crashed
                               ? tr("圧縮した動画のファイルを読み取れませんでした（ffmpeg が異常"
                                    "終了しました）。")
                               : tr("圧縮した動画のファイルを動画として読めませんでした。");
    if (attempt->inputReadError) {
        failInputRead(reason);
        return;
    }
    // The block shows what the reading said rather than the encode's last lines.
    attempt->logTail = readingLines.mid(qMax(0, int(readingLines.size()) - LogTailLines));
    attempt->errorTail.clear();
    for (const QString &line : std::as_const(readingLines)) {
        if (isErrorLine(line))
            appendLogLine(attempt->errorTail, line, ErrorLines);
    }
    // With a stop pending, the failed attempt is the last.
    failAttempt(reason);
}

void Compressor::commit(bool part)
{
    setState(State::Committing);
    CompressResult result;
    result.status = part ? Cancelled : Succeeded;
    result.partialKept = part;
    result.stopCameTooLate = !part && stopPending;
    result.encoder = attempt->encoder;
    result.leftOut = plan.leftOut;
    result.audioConverted = !part && reencodeAudio;
    result.savedSec = attempt->verified.durationSec;
    result.inputSec = input.durationSec;
    result.inputDamaged =
        !part &&
        (attempt->inputDamaged || clearlyShorter(attempt->verified.durationSec, input.durationSec));

    QString error;
    QString moveError;
    QString kept;
    if (part) {
        // A part has a name of its own, which says what it is, and never replaces a file.
        const QString partName = partResultPath(job.outputPath);
        bool taken = false;
        if (FileSystem::moveWithoutReplacing(temporaryPath, partName, &error, &taken))
            kept = partName;
        else if (taken)
            kept = keepUnderFreeName(temporaryPath, partName, &moveError);
        else
            moveError = error;
    } else {
        // The caller agreed to replace the file that was there when the job started, not one
        // that another job or program made or changed meanwhile.
        const FileStamp now = fileStamp(job.outputPath);
        const bool changed = now.isValid() && !(now == resultAtStart);
        if (!changed && FileSystem::replaceFile(temporaryPath, job.outputPath, &error)) {
            partCreated = false;
            result.outputPath = job.outputPath;
            endJob(result);
            return;
        }
        // The file of the result's name is held open, read-only, a folder, new or otherwise
        // in the way; the verified work is kept beside it under a name that is free.
        const QFileInfo blocking(job.outputPath);
        kept = keepUnderFreeName(temporaryPath, job.outputPath, &moveError);
        if (changed && error.isEmpty())
            error = tr("保存先に同じ名前のファイルが圧縮中に作られました");
        result.renamedBecause = changed            ? RenameReason::CreatedMeanwhile
                                : blocking.isDir() ? RenameReason::FolderInTheWay
                                : blocking.exists() && !blocking.isWritable()
                                    ? RenameReason::ReadOnly
                                    : RenameReason::InUse;
    }
    if (!kept.isEmpty()) {
        partCreated = false;
        result.outputPath = kept;
        endJob(result);
        return;
    }
    // Not even another name: the file stays where it is, under a name no later job takes,
    // and the report says where.
    partCreated = false;
    failures.append(attemptBlock(error));
    CompressResult failed;
    failed.destinationProblem = true;
    failed.message = tr("圧縮した動画を保存できませんでした。");
    failed.details = tr("圧縮した動画は次の名前で残してあります:\n%1")
                         .arg(QDir::toNativeSeparators(temporaryPath)) +
                     QStringLiteral("\n\n") + failures.join(QStringLiteral("\n\n")) +
                     QStringLiteral("\n") + moveError;
    failed.outputPath = temporaryPath;
    attempt.reset();
    endJob(failed);
}

void Compressor::emptyPart()
{
    if (!partCreated)
        return;
    QFile part(temporaryPath);
    // Opened without creating it: a file that is gone is not made again here.
    if (part.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        part.resize(0);
}

void Compressor::removePart()
{
    if (!partCreated)
        return;
    partCreated = false;
    QFile::remove(temporaryPath);
}

void Compressor::releaseProcess()
{
    run->deleteLater();
    run = nullptr;
}

QString Compressor::attemptBlock(const QString &reason) const
{
    QStringList lines = failureExcerpt(attempt->logTail, attempt->errorTail, FailureTailLines);
    if (!reason.isEmpty())
        lines.prepend(reason);
    return QStringLiteral("■ %1（%2）\n%3")
        .arg(encoderDisplayName(attempt->encoder))
        .arg(tr("終了コード %1").arg(attempt->exitCode))
        .arg(lines.join(QLatin1Char('\n')));
}

void Compressor::failAttempt(const QString &reason)
{
    failures.append(attemptBlock(reason));
    // The next attempt writes the same file of the job's.
    emptyPart();
    attempt.reset();
    startNextAttempt();
}

bool Compressor::retryForRefusedStream()
{
    if (attempt->refusedCodec.isEmpty() && !attempt->headerRefused)
        return false;

    // A refusal that names no codec is put down to the audio first, then to the subtitles.
    const QStringList audioCodecs = input.audioCodecs();
    const QString refused = attempt->refusedCodec;
    const bool audioNamed = audioCodecs.contains(refused);
    bool subtitleNamed = false;
    for (const SubtitlePlan &subtitle : std::as_const(plan.subtitles))
        subtitleNamed = subtitleNamed || subtitle.outputCodec() == refused;
    const bool unnamed = refused.isEmpty();

    QString reason;
    if (!reencodeAudio && !audioRetried && (audioNamed || (unnamed && !audioCodecs.isEmpty()))) {
        audioRetried = true;
        reencodeAudio = true;
        reason = tr("保存先の形式が元の音声を受け付けなかったため、音声を AAC に変換してやり直し"
                    "ます。");
    } else if (!subtitlesRetried && !plan.subtitles.isEmpty() && (subtitleNamed || unnamed)) {
        subtitlesRetried = true;
        plan.leftOut.subtitles += int(plan.subtitles.size());
        plan.subtitles.clear();
        reason = tr("保存先の形式が元の字幕を受け付けなかったため、字幕を除いてやり直します。");
    } else {
        return false;
    }
    // The block stays in the details in case the next try fails as well.
    failures.append(attemptBlock(reason));
    emptyPart();
    attempt.reset();
    --attemptIndex;
    startNextAttempt();
    return true;
}

void Compressor::failJob(const QString &message, const QString &reason, bool destination)
{
    failures.append(attemptBlock(reason));
    // A failure names no encoder: the result keeps the default.
    CompressResult result;
    result.destinationProblem = destination;
    result.message = message;
    result.details = failures.join(QStringLiteral("\n\n"));
    attempt.reset();
    endJob(result);
}

void Compressor::failToStart(const ChildEnd &end)
{
    failWithoutAttempt(
        tr("ffmpeg を起動できませんでした。"),
        QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(job.ffmpegPath), end.errorString));
}

void Compressor::failInputRead(const QString &reason)
{
    // The input's disk, not the video or an encoder: another encoder would read the same disk.
    failJob(tr("元の動画を読み込めませんでした。元の動画のあるディスクやネットワークを確かめてく"
               "ださい。"),
            reason, false);
}

void Compressor::failWithoutAttempt(const QString &message, const QString &details,
                                    bool destination)
{
    attempt.reset();
    CompressResult result;
    result.message = message;
    result.details = failures.isEmpty()
                         ? details
                         : failures.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") + details;
    result.destinationProblem = destination;
    endJob(result);
}

void Compressor::finishCancelled(bool partialKept, bool inFirstPass, bool partOverLimit)
{
    CompressResult result;
    result.status = Cancelled;
    result.stoppedInFirstPass = inFirstPass;
    result.partOverLimit = partOverLimit;
    result.outputPath = job.outputPath;
    if (attempt)
        result.encoder = attempt->encoder;
    result.partialKept = partialKept;
    if (partialKept)
        result.leftOut = plan.leftOut;
    attempt.reset();
    endJob(result);
}

void Compressor::endJob(CompressResult result)
{
    // Whatever of the job's own temporary file has not been given a name goes with the job.
    removePart();
    attempt.reset();
    setState(State::Ended);
    stopPending = false;
    emit finished(result);
}
