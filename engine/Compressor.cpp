#include "engine/Compressor.h"

#include "engine/Containers.h"
#include "engine/InputInspector.h"
#include "engine/OutputFile.h"
#include "engine/PreviewFrames.h"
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
    // x264 refused the statistics it was given, or could not write or read them.
    QString statisticsLine;
    // Where the encode was when "q" went out; a stop that never reached ffmpeg leaves it unset.
    bool stopSent = false;
    double positionAtStop = 0.0;
    qint64 framesAtStop = -1;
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
    bool finishing = false;
    int exitCode = 0;
    // What the reading of the written file found.
    InputInfo verified;
};

Compressor::Compressor(QObject *parent)
    : QObject(parent)
{}

Compressor::~Compressor()
{
    if (!run)
        return;
    // No signal may leave a Compressor that is going away.
    QObject::disconnect(run, nullptr, this, nullptr);
    delete run;
    run = nullptr;
    // A killed encode leaves a file that cannot be played; a verified one has its name already.
    if (attempt)
        QFile::remove(temporaryPath);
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
    temporaryPath = temporaryOutputPath(job.outputPath);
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
    // hard link or a symbolic link under the result's name is caught as well.
    if (FileSystem::sameFile(job.outputPath, job.inputPath) ||
        FileSystem::sameFile(temporaryPath, job.inputPath)) {
        failWithoutAttempt(tr("保存先が元の動画と同じファイルです。"),
                           QDir::toNativeSeparators(job.outputPath));
        return;
    }

    // A reading of this very file, unchanged since, makes the job's own unnecessary.
    if (job.inputReading && job.inputReading->readingEnd == ReadingEnd::Finished &&
        job.inputReading->stamp.isValid() && job.inputReading->stamp == fileStamp(job.inputPath)) {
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
        QFile::remove(temporaryPath);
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

    switch (state) {
    case State::Inspecting:
        run->kill();
        return;
    case State::FirstPass:
        // The analysis pass writes no video: there is nothing to keep.
        emit statusChanged(tr("中止しています…"));
        run->kill();
        return;
    case State::Encoding:
    case State::Finishing:
        // A run that has ended by itself is decided by its end, not by this stop.
        if (!run->isRunning() || attempt->abandoned)
            return;
        attempt->stopSent = true;
        attempt->positionAtStop = attempt->positionSec;
        attempt->lastStopPosition = attempt->positionSec;
        attempt->framesAtStop = attempt->frames;
        setState(State::Stopping);
        // The first pass's file is kept only when it is within the limit.
        emit statusChanged(attempt->finishing
                               ? tr("仕上げています…（ここまでの動画を保存しています）")
                           : attempt->pass == LimitPass::AtQuality
                               ? tr("中止しています…（上限に収まれば、ここまでの動画を保存します）")
                               : tr("中止しています…（ここまでの動画を保存しています）"));
        run->requestStop("q", idleLimitMs);
        return;
    case State::Verifying:
        // The file is complete and only being read; the reading decides whether it is kept,
        // and no other attempt follows.
    case State::Stopping:
    case State::Committing:
    case State::Idle:
    case State::Ended:
        return;
    }
}

bool Compressor::inQualityPass() const
{
    return isRunning() && state != State::Verifying && state != State::Committing && attempt &&
           attempt->pass == LimitPass::AtQuality;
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
        failWithoutAttempt(
            tr("動画を読み取れませんでした（%1）。").arg(readingFailureText(info.readingEnd)),
            details);
        return;
    }
    // No encoder makes a video of a file that has none.
    if (!info.hasVideo()) {
        failWithoutAttempt(tr("動画として読めないファイルです。"), details);
        return;
    }

    input = info;
    const QString suffix = QFileInfo(job.outputPath).suffix();
    plan = planStreams(info, suffix);
    reencodeAudio = plan.reencodeAudio;
    if (job.sizeLimitMb > 0) {
        sizePlan =
            planJobSize(info, job.inputPath, job.outputPath, job.sizeLimitMb, job.maxShortSide);
        // Refused before anything is encoded, with what would work.
        if (sizePlan.verdict != SizeVerdict::Fits) {
            CompressResult result;
            result.limitRefused = true;
            result.message = sizeRefusalText(sizePlan, job.sizeLimitMb);
            endJob(result);
            return;
        }
        reencodeAudio = !sizePlan.copyAudio;
    }
    if (!destinationTakesFiles())
        return;
    startNextAttempt();
}

bool Compressor::destinationTakesFiles()
{
    // The files an attempt writes are made and removed once before any encoder runs, so that a
    // folder that takes none ends the job now rather than after a whole pass.
    QString error;
    QFile part(temporaryPath);
    if (part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        part.close();
        part.remove();
        if (job.sizeLimitMb > 0) {
            QTemporaryDir stats(statsFolderTemplate(job.outputPath));
            if (!stats.isValid())
                error = stats.errorString();
        }
    } else {
        error = part.errorString();
    }
    if (error.isEmpty())
        return true;
    failWithoutAttempt(tr("保存先のフォルダーに書き込めません。"),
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
        emit statusChanged(twoPasses
                               ? tr("圧縮中（選んだ画質で）")
                               : tr("圧縮中…（%1）").arg(encoderDisplayName(attempt->encoder)));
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
    QFile::remove(temporaryPath);
    attempt->statsFolder = std::make_unique<QTemporaryDir>(statsFolderTemplate(job.outputPath));
    if (!attempt->statsFolder->isValid()) {
        failJob(tr("保存先のフォルダーに書き込めません。"), attempt->statsFolder->errorString(),
                true);
        return;
    }
    attempt->twoPassStartPercent = attempt->shownPercent;
    startPass(LimitPass::Analysis, tr("圧縮中（サイズに合わせて 1 回目: 分析）"));
}

void Compressor::startPass(LimitPass pass, const QString &status)
{
    attempt->pass = pass;
    attempt->abandoned = false;
    attempt->stdoutBuffer.clear();
    attempt->positionSec = 0.0;
    attempt->frames = -1;
    attempt->writtenBytes = 0;
    attempt->finishing = false;
    attempt->inputDamaged = false;
    attempt->writeProblem = WriteProblem::None;
    emit statusChanged(status);
    // A receiver may have stopped, or waited for, the job in that signal.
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

void Compressor::verifyOutput()
{
    setState(State::Verifying);
    readingLines.clear();
    ChildProcess *const reading = createProcess(false);
    reading->setTimeLimit(VerifyTimeoutMs);
    reading->start(job.ffmpegPath, readingArguments(temporaryPath));
}

QStringList Compressor::buildArguments() const
{
    StreamPlan streams = plan;
    streams.reencodeAudio = reencodeAudio;
    EncodeSettings settings;
    settings.maxShortSide = job.maxShortSide;
    if (job.sizeLimitMb > 0) {
        const QString passLog =
            attempt->statsFolder
                ? QDir::toNativeSeparators(attempt->statsFolder->filePath(QStringLiteral("pass")))
                : QString();
        settings.rateArguments = targetVideoArguments(attempt->encoder, job.quality,
                                                      sizePlan.videoKbps, attempt->pass, passLog);
        settings.aacKbps = sizePlan.aacKbps;
        if (attempt->pass == LimitPass::Analysis)
            settings.analysisPath = analysisPath();
    }
    return jobArguments(job.inputPath, job.outputPath, attempt->encoder, job.quality, streams,
                        settings);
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
                          state == State::Finishing || state == State::Stopping;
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
    if (!attempt->finishing && isFinishingLine(line)) {
        attempt->finishing = true;
        if (state == State::Encoding)
            setState(State::Finishing);
        emit statusChanged(state == State::Stopping
                               ? tr("仕上げています…（ここまでの動画を保存しています）")
                               : tr("仕上げています…"));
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
    if (key != QLatin1String("out_time_us"))
        return;
    if (ok && number > 0)
        attempt->positionSec = qMax(attempt->positionSec, number / 1000000.0);

    // After "q" only the encoder's queue is left to encode; an ffmpeg whose position goes on
    // moving far beyond it, report after report, has not taken the request. A report or two
    // written before the "q" and read after it (a fast encode moves many seconds between two)
    // do not count as that.
    if (state == State::Stopping) {
        if (ok && number > 0 && number / 1000000.0 > attempt->lastStopPosition) {
            attempt->lastStopPosition = number / 1000000.0;
            ++attempt->reportsSinceStop;
        }
        if (attempt->stopSent && attempt->reportsSinceStop >= StopQueueReports &&
            attempt->positionSec > attempt->positionAtStop + StopQueueAllowanceSec &&
            (attempt->framesAtStop < 0 ||
             attempt->frames > attempt->framesAtStop + StopQueueAllowanceFrames))
            run->kill();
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
                         firstPassShare(sizePlan.picture), attempt->twoPassStartPercent)) {
        if (job.predictedSec > 0 && estimate->percent >= 0)
            estimate->remainingSec = remainingFromPrediction(
                job.predictedSec, estimate->percent / 100, estimate->remainingSec);
        attempt->shownPercent = qMax(attempt->shownPercent, estimate->percent);
        emit progressChanged(estimate->percent, estimate->remainingSec);
    }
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
        handleAnalysisEnded(end);
        return;
    case State::Encoding:
    case State::Finishing:
    case State::Stopping:
        handleEncodeEnded(end);
        return;
    case State::Verifying:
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
    attempt->statsFolder.reset();
    attempt->exitCode = end.exitCode;
    if (end.failedToStart) {
        QFile::remove(temporaryPath);
        failToStart(end);
        return;
    }

    if (attempt->stopSent) {
        // A part is worth keeping only when ffmpeg closed it itself after encoding something.
        if (end.clean() && attempt->positionSec > 0 &&
            attempt->writeProblem == WriteProblem::None && QFileInfo(temporaryPath).size() > 0) {
            verifyOutput();
            return;
        }
        QFile::remove(temporaryPath);
        finishCancelled(false);
        return;
    }

    if (attempt->writeProblem == WriteProblem::DiskFull) {
        // Another encoder would fill the same disk.
        failJob(tr("保存先の空き容量が足りません。"), QString(), true);
        return;
    }
    // Ended on purpose: the file at the quality level would not fit.
    if (attempt->abandoned) {
        if (stopPending) {
            QFile::remove(temporaryPath);
            finishCancelled(false);
            return;
        }
        startTwoPasses();
        return;
    }
    // ffmpeg exits with 0 even when writing the index failed at the very end.
    if (attempt->writeProblem == WriteProblem::Failed) {
        failJob(tr("保存先に動画を書き込めませんでした。"), QString(), true);
        return;
    }

    const QFileInfo written(temporaryPath);
    const bool haveFile = written.exists() && written.size() > 0;
    // A read error of the input with a file to show goes to the reading: what was saved may be
    // a video. Without one it is the input's failure, whatever the encoder.
    if (attempt->inputReadError && (!end.clean() || !haveFile)) {
        failInputRead(QDir::toNativeSeparators(job.inputPath));
        return;
    }
    if (stopPending && !end.clean()) {
        QFile::remove(temporaryPath);
        finishCancelled(false);
        return;
    }
    if (!end.clean()) {
        // x264 ends at once when the statistics of the first pass do not match what the second
        // one sees; that is said first, as x264 words it.
        if (attempt->pass == LimitPass::Final && !attempt->statisticsLine.isEmpty()) {
            failAttempt(tr("x264 が 1 回目の処理の記録を受け付けませんでした（%1）。")
                            .arg(attempt->statisticsLine));
            return;
        }
        if (!retryForRefusedStream())
            failAttempt(QString());
        return;
    }
    if (!written.exists()) {
        failJob(tr("圧縮した動画のファイルが見つかりません。保存先のファイルかフォルダーが"
                   "途中で削除された可能性があります。"),
                QString(), true);
        return;
    }
    if (written.size() == 0) {
        failAttempt(tr("圧縮した動画のファイルが空でした。"));
        return;
    }
    if (attempt->pass == LimitPass::AtQuality && written.size() > limitBytes()) {
        startTwoPasses();
        return;
    }
    verifyOutput();
}

void Compressor::handleAnalysisEnded(const ChildEnd &end)
{
    attempt->exitCode = end.exitCode;
    QFile::remove(analysisPath());
    if (stopPending) {
        attempt->statsFolder.reset();
        finishCancelled(false, true);
        return;
    }
    if (end.failedToStart) {
        attempt->statsFolder.reset();
        failToStart(end);
        return;
    }
    // The analysis writes its statistics and its throwaway file into the destination's folder.
    if (attempt->writeProblem != WriteProblem::None) {
        attempt->statsFolder.reset();
        failJob(attempt->writeProblem == WriteProblem::DiskFull
                    ? tr("保存先の空き容量が足りません。")
                    : tr("保存先に作業用のファイルを書き込めませんでした。保存先の空き容量が足りな"
                         "い可能性があります。"),
                tr("サイズを合わせるための 1 回目の処理の記録を書き込めませんでした。"), true);
        return;
    }
    if (!end.clean()) {
        attempt->statsFolder.reset();
        if (attempt->inputReadError)
            failInputRead(QDir::toNativeSeparators(job.inputPath));
        else
            failAttempt(QString());
        return;
    }
    attempt->analysisMs = attempt->elapsed.isValid() ? attempt->elapsed.elapsed() : 0;
    startPass(LimitPass::Final, tr("圧縮中（サイズに合わせて 2 回目）"));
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
    if (end.failedToStart) {
        // A file that nothing could read back is not kept: it may not be a video at all.
        QFile::remove(temporaryPath);
        failToStart(end);
        return;
    }
    attempt->verified = readingInfo(readingLines, end, FileStamp());
    const InputInfo &read = attempt->verified;
    const double expected = attempt->positionSec > 0 ? attempt->positionSec : input.durationSec;
    const bool playable =
        read.hasVideo() && read.durationSec > 0 && lengthMatches(read.durationSec, expected);

    if (attempt->stopSent) {
        // A stopped attempt: its part is kept only when it reads as video, and a part of the
        // first pass only when it is within the limit.
        const bool overLimit =
            attempt->pass == LimitPass::AtQuality && QFileInfo(temporaryPath).size() > limitBytes();
        if (!playable || overLimit) {
            QFile::remove(temporaryPath);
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
                           : read.readingEnd != ReadingEnd::Finished
                               ? tr("圧縮した動画のファイルを読み取れませんでした（%1）。")
                                     .arg(readingFailureText(read.readingEnd))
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
    result.encoder = attempt->encoder;
    result.leftOut = plan.leftOut;
    result.audioConverted = !part && reencodeAudio;
    result.savedSec = attempt->verified.durationSec;
    result.inputSec = input.durationSec;
    result.inputDamaged =
        !part &&
        (attempt->inputDamaged || clearlyShorter(attempt->verified.durationSec, input.durationSec));

    QString error;
    if (FileSystem::replaceFile(temporaryPath, job.outputPath, &error)) {
        result.outputPath = job.outputPath;
        endJob(result);
        return;
    }
    // The file of the result's name is held open, read-only, a folder or otherwise in the way;
    // the verified work is kept beside it under a name that is free.
    const QFileInfo blocking(job.outputPath);
    QString moveError;
    const QString kept = keepUnderFreeName(temporaryPath, job.outputPath, &moveError);
    if (!kept.isEmpty()) {
        result.outputPath = kept;
        result.renamedBecause =
            blocking.isDir() ? tr("元の名前のフォルダーがあるため、別の名前で保存しました")
            : blocking.exists() && !blocking.isWritable()
                ? tr("元の名前のファイルが読み取り専用のため、別の名前で保存しました")
                : tr("元の名前のファイルが使用中のため、別の名前で保存しました");
        endJob(result);
        return;
    }
    // Not even another name: the file stays where it is, and the report says where.
    failures.append(attemptBlock(error));
    CompressResult failed;
    failed.destinationProblem = true;
    failed.message = tr("圧縮した動画を保存できませんでした。");
    failed.details = tr("圧縮した動画は次の名前で残してあります:\n%1")
                         .arg(QDir::toNativeSeparators(temporaryPath)) +
                     QStringLiteral("\n\n") + failures.join(QStringLiteral("\n\n")) +
                     QStringLiteral("\n") + moveError;
    failed.outputPath = temporaryPath;
    failed.encoder = attempt->encoder;
    attempt.reset();
    endJob(failed);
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
    QFile::remove(temporaryPath);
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
    QFile::remove(temporaryPath);
    attempt.reset();
    --attemptIndex;
    startNextAttempt();
    return true;
}

void Compressor::failJob(const QString &message, const QString &reason, bool destination)
{
    failures.append(attemptBlock(reason));
    QFile::remove(temporaryPath);
    CompressResult result;
    result.destinationProblem = destination;
    result.message = message;
    result.details = failures.join(QStringLiteral("\n\n"));
    result.encoder = attempt->encoder;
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
    attempt.reset();
    setState(State::Ended);
    stopPending = false;
    emit finished(result);
}
