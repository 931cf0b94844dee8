#include "engine/Compressor.h"

#include "engine/Containers.h"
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

} // namespace

bool clearlyShorter(double resultSec, double statedSec)
{
    if (resultSec <= 0 || statedSec <= 0)
        return false;
    const double shortfall = statedSec - resultSec;
    return shortfall > 1.0 && shortfall > statedSec * 0.02;
}

Compressor::Compressor(QObject *parent)
    : QObject(parent)
{}

Compressor::~Compressor()
{
    if (!process)
        return;
    // No signal may leave a Compressor that is going away.
    QObject::disconnect(process, nullptr, this, nullptr);
    delete process;
    process = nullptr;
    // A killed encode leaves a file that cannot be played; a verified one has its name already.
    if (runKind == Run::Encode || runKind == Run::Verification)
        QFile::remove(temporaryPath);
}

void Compressor::start(const CompressRequest &request)
{
    if (process)
        return;

    ffmpegPath = request.ffmpegPath;
    inputPath = request.inputPath;
    outputPath = request.outputPath;
    temporaryPath = temporaryOutputPath(outputPath);
    quality = request.quality;
    maxShortSide = request.maxShortSide;
    sizeLimitMb = request.sizeLimitMb;
    encoderOrder = request.encoders;

    attemptIndex = -1;
    failures.clear();
    cancelRequested = false;
    durationSec = -1.0;
    audioCodecs.clear();
    inspectionLines.clear();
    plan = StreamPlan();
    sizePlan = SizePlan();
    reencodeAudio = false;
    pass = 0;
    passFolder.reset();
    audioRetried = false;
    subtitlesRetried = false;

    // ffmpeg would truncate the input while reading it. Judged by the file itself, so that a
    // hard link or a symbolic link under the result's name is caught as well.
    if (FileSystem::sameFile(outputPath, inputPath) ||
        FileSystem::sameFile(temporaryPath, inputPath)) {
        CompressResult result;
        result.message = tr("保存先が元の動画と同じファイルです。");
        result.details = QDir::toNativeSeparators(outputPath);
        emit finished(result);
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
    if (!process)
        return;
    stopJob(msecs);
    // The end of an encode starts the reading of its file, so the wait follows each run of
    // the job until the job has ended or a run could not be ended.
    while (process) {
        ChildProcess *const current = process;
        if (!current->waitForEnded() || process == current)
            return;
    }
}

void Compressor::stopJob(int idleLimitMs)
{
    if (!process || cancelRequested)
        return;
    cancelRequested = true;

    switch (runKind) {
    case Run::Inspection:
        process->kill();
        return;
    case Run::Encode:
        // The first pass writes no video: there is nothing to keep.
        if (pass == 1) {
            emit statusChanged(tr("中止しています…"));
            process->kill();
            return;
        }
        emit statusChanged(finishing ? tr("仕上げています…（ここまでの動画を保存しています）")
                                     : tr("中止しています…（ここまでの動画を保存しています）"));
        process->requestStop("q", idleLimitMs);
        return;
    case Run::Verification:
        // The file is complete and only being read; the reading decides the outcome.
        return;
    }
}

bool Compressor::isRunning() const
{
    return process != nullptr;
}

void Compressor::inspectInput()
{
    emit statusChanged(tr("動画を調べています…"));
    ChildProcess *const run = createProcess(Run::Inspection);
    // A failure to start may end the job inside start(): run must not be used afterwards.
    run->start(ffmpegPath, {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                            QStringLiteral("-i"), QDir::toNativeSeparators(inputPath)});
}

void Compressor::startNextAttempt()
{
    ++attemptIndex;
    if (attemptIndex >= encoderOrder.size()) {
        CompressResult result;
        result.message = tr("使えるすべての方式で圧縮に失敗しました。");
        result.details = failures.join(QStringLiteral("\n\n"));
        emit finished(result);
        return;
    }

    const Encoder encoder = encoderOrder.at(attemptIndex);
    emit statusChanged(tr("圧縮中…（%1）").arg(encoderDisplayName(encoder)));
    emit progressChanged(durationSec > 0 ? 0.0 : -1.0, -1);

    resetAttemptState();
    // x264 reaches a size in two passes: the first measures the video into a statistics file
    // that the second reads. The file goes in a folder of its own, removed with the attempt.
    passFolder.reset();
    pass = 0;
    if (sizeLimitMb > 0 && usesTwoPasses(encoder)) {
        pass = 1;
        passFolder = std::make_unique<QTemporaryDir>();
        if (!passFolder->isValid())
            passFolder = std::make_unique<QTemporaryDir>(
                QFileInfo(outputPath).absoluteDir().filePath(QStringLiteral("kirimo-pass-XXXXXX")));
        if (!passFolder->isValid()) {
            logTail.clear();
            errorTail.clear();
            attemptExitCode = -1;
            failAttempt(tr("一時ファイルのフォルダーを作れませんでした。"));
            return;
        }
    }

    ChildProcess *const run = createProcess(Run::Encode);
    run->start(ffmpegPath, buildArguments(encoder));
}

void Compressor::resetAttemptState()
{
    stdoutBuffer.clear();
    positionSec = 0.0;
    writeProblem = WriteProblem::None;
    finishing = false;
    inputDamaged = false;
    refusedCodec.clear();
    headerRefused = false;
}

void Compressor::verifyOutput()
{
    verifiedVideo = false;
    verifiedSec = -1.0;
    ChildProcess *const run = createProcess(Run::Verification);
    run->start(ffmpegPath, {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                            QStringLiteral("-i"), QDir::toNativeSeparators(temporaryPath)});
}

QStringList Compressor::buildArguments(Encoder encoder) const
{
    StreamPlan attempt = plan;
    attempt.reencodeAudio = reencodeAudio;
    EncodeSettings settings;
    settings.maxShortSide = maxShortSide;
    if (sizeLimitMb > 0) {
        const QString passLog =
            passFolder ? QDir::toNativeSeparators(passFolder->filePath(QStringLiteral("pass")))
                       : QString();
        settings.rateArguments = targetVideoArguments(encoder, sizePlan.videoKbps, pass, passLog);
        settings.aacKbps = sizePlan.aacKbps;
        settings.firstPass = pass == 1;
    }
    return jobArguments(inputPath, outputPath, encoder, quality, attempt, settings);
}

ChildProcess *Compressor::createProcess(Run kind)
{
    runKind = kind;
    logTail.clear();
    errorTail.clear();

    process = new ChildProcess(this);
    if (kind == Run::Encode) {
        process->setReadStandardOutput(true);
        process->setWatchedFile(temporaryPath);
        connect(process, &ChildProcess::standardOutputReady, this, &Compressor::readStandardOutput);
        connect(process, &ChildProcess::started, this, [this] { elapsed.restart(); });
    }
    if (kind == Run::Verification)
        process->setTimeLimit(VerifyTimeoutMs);
    connect(process, &ChildProcess::standardErrorLine, this, &Compressor::handleStderrLine);
    connect(process, &ChildProcess::ended, this, &Compressor::handleRunEnded);
    return process;
}

void Compressor::readStandardOutput()
{
    if (!process)
        return;
    stdoutBuffer.append(process->readStandardOutput());
    const QImage frame = takeNewestFrame(stdoutBuffer);
    if (!frame.isNull())
        emit previewFrame(frame);
}

void Compressor::handleStderrLine(const QString &line)
{
    if (const std::optional<ProgressLine> progress = progressLine(line)) {
        if (runKind == Run::Encode)
            handleProgress(progress->key, progress->value);
        return;
    }
    switch (runKind) {
    case Run::Inspection: {
        if (durationSec <= 0)
            durationSec = durationFromLine(line);
        const QString codec = audioCodecFromLine(line);
        if (!codec.isEmpty())
            audioCodecs.append(codec);
        if (inspectionLines.size() < InspectionLineLimit)
            inspectionLines.append(line);
        break;
    }
    case Run::Encode:
        if (durationSec <= 0)
            durationSec = durationFromLine(line);
        if (const WriteProblem problem = writeProblemOfLine(line); problem > writeProblem)
            writeProblem = problem;
        if (isInputDamageLine(line))
            inputDamaged = true;
        if (refusedCodec.isEmpty())
            refusedCodec = refusedCodecOfLine(line);
        if (isHeaderRefusedLine(line))
            headerRefused = true;
        if (!finishing && isFinishingLine(line)) {
            finishing = true;
            emit statusChanged(cancelRequested
                                   ? tr("仕上げています…（ここまでの動画を保存しています）")
                                   : tr("仕上げています…"));
        }
        break;
    case Run::Verification:
        if (verifiedSec <= 0)
            verifiedSec = durationFromLine(line);
        if (isVideoStreamLine(line))
            verifiedVideo = true;
        break;
    }
    if (isErrorLine(line))
        appendLogLine(errorTail, line, ErrorLines);
    appendLogLine(logTail, line);
}

void Compressor::handleProgress(const QString &key, const QString &value)
{
    if (key != QLatin1String("out_time_us"))
        return;
    bool ok = false;
    const qlonglong us = value.toLongLong(&ok, 10);
    if (ok && us > 0)
        positionSec = qMax(positionSec, us / 1000000.0);
    const qint64 elapsedMs = elapsed.isValid() ? elapsed.elapsed() : 0;
    if (const std::optional<ProgressEstimate> estimate =
            passProgress(value, durationSec, pass, elapsedMs, firstPassMs))
        emit progressChanged(estimate->percent, estimate->remainingSec);
}

void Compressor::handleRunEnded(const ChildEnd &end)
{
    if (!process)
        return;
    if (end.failedToStart) {
        const Run kind = runKind;
        releaseProcess();
        // Nothing was written by a run that never ran; a verified attempt's file is complete
        // but unread, so it is not kept either.
        if (kind == Run::Verification)
            QFile::remove(temporaryPath);
        CompressResult result;
        result.message = tr("ffmpeg を起動できませんでした。");
        result.details =
            QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(ffmpegPath), end.errorString);
        emit finished(result);
        return;
    }

    switch (runKind) {
    case Run::Inspection:
        releaseProcess();
        handleInspectionEnded();
        return;
    case Run::Encode:
        handleEncodeEnded(end);
        return;
    case Run::Verification:
        releaseProcess();
        handleVerificationEnded();
        return;
    }
}

void Compressor::handleInspectionEnded()
{
    if (cancelRequested) {
        finishCancelled(Encoder::X264, false);
        return;
    }
    const InputInfo info = inspectionInfo(inspectionLines);
    const QString suffix = QFileInfo(outputPath).suffix();
    plan = planStreams(info, suffix);
    inspectionLines.clear();
    reencodeAudio = plan.reencodeAudio;
    if (sizeLimitMb > 0) {
        sizePlan = planJobSize(info, inputPath, outputPath, sizeLimitMb, maxShortSide);
        // Refused before anything is encoded, with what would work.
        if (sizePlan.verdict != SizeVerdict::Fits) {
            CompressResult result;
            result.limitRefused = true;
            result.message = sizeRefusalText(sizePlan, sizeLimitMb);
            emit finished(result);
            return;
        }
        reencodeAudio = !sizePlan.copyAudio;
    }
    startNextAttempt();
}

void Compressor::handleEncodeEnded(const ChildEnd &end)
{
    if (pass == 1) {
        handleFirstPassEnded(end);
        return;
    }
    passFolder.reset();
    const Encoder encoder = encoderOrder.at(attemptIndex);
    attemptExitCode = end.exitCode;
    attemptComplete = !cancelRequested;

    if (cancelRequested) {
        releaseProcess();
        // A part is worth keeping only when ffmpeg closed it itself after encoding something.
        if (end.clean() && positionSec > 0 && writeProblem == WriteProblem::None &&
            QFileInfo(temporaryPath).size() > 0) {
            verifyOutput();
            return;
        }
        QFile::remove(temporaryPath);
        finishCancelled(encoder, false);
        return;
    }

    if (writeProblem == WriteProblem::DiskFull) {
        releaseProcess();
        // Another encoder would fill the same disk.
        failJob(tr("保存先の空き容量が足りません。"), QString());
        return;
    }

    if (!end.clean()) {
        releaseProcess();
        if (!retryForRefusedStream())
            failAttempt(QString());
        return;
    }

    // ffmpeg exits with 0 even when writing the index failed at the very end.
    if (writeProblem == WriteProblem::Failed) {
        releaseProcess();
        failJob(tr("保存先に動画を書き込めませんでした。"), QString());
        return;
    }
    const QFileInfo written(temporaryPath);
    if (!written.exists()) {
        releaseProcess();
        failJob(tr("圧縮した動画のファイルが見つかりません。保存先のファイルかフォルダーが"
                   "途中で削除された可能性があります。"),
                QString());
        return;
    }
    releaseProcess();
    if (written.size() == 0) {
        failAttempt(tr("圧縮した動画のファイルが空でした。"));
        return;
    }
    verifyOutput();
}

void Compressor::handleFirstPassEnded(const ChildEnd &end)
{
    const Encoder encoder = encoderOrder.at(attemptIndex);
    attemptExitCode = end.exitCode;
    releaseProcess();
    if (cancelRequested || !end.clean()) {
        passFolder.reset();
        if (cancelRequested)
            finishCancelled(encoder, false, true);
        else
            failAttempt(QString());
        return;
    }

    firstPassMs = elapsed.isValid() ? elapsed.elapsed() : 0;
    pass = 2;
    resetAttemptState();
    ChildProcess *const run = createProcess(Run::Encode);
    run->start(ffmpegPath, buildArguments(encoder));
}

void Compressor::handleVerificationEnded()
{
    const Encoder encoder = encoderOrder.at(attemptIndex);
    const double expected = positionSec > 0 ? positionSec : durationSec;
    const bool playable = verifiedVideo && verifiedSec > 0 && lengthMatches(verifiedSec, expected);

    if (!attemptComplete) {
        // A stopped attempt: its part is kept only when it reads as video.
        if (!playable) {
            QFile::remove(temporaryPath);
            finishCancelled(encoder, false);
            return;
        }
        if (moveIntoPlace())
            finishCancelled(encoder, true);
        return;
    }

    if (!playable) {
        const QString reason =
            verifiedSec > 0 && verifiedVideo
                ? tr("圧縮した動画の長さが %1 秒しかありません（%2 秒のはずです）。")
                      .arg(verifiedSec, 0, 'f', 1)
                      .arg(expected, 0, 'f', 1)
                : tr("圧縮した動画のファイルを動画として読めませんでした。");
        failAttempt(reason);
        return;
    }

    if (!moveIntoPlace())
        return;
    CompressResult result;
    result.status = Succeeded;
    result.outputPath = outputPath;
    result.encoder = encoder;
    result.audioConverted = reencodeAudio;
    result.leftOut = plan.leftOut;
    result.savedSec = verifiedSec;
    result.inputSec = durationSec;
    result.inputDamaged = inputDamaged || clearlyShorter(verifiedSec, durationSec);
    emit finished(result);
}

bool Compressor::moveIntoPlace()
{
    QString error;
    if (FileSystem::replaceFile(temporaryPath, outputPath, &error))
        return true;
    failJob(tr("圧縮した動画を保存できませんでした。"), error);
    return false;
}

void Compressor::releaseProcess()
{
    process->deleteLater();
    process = nullptr;
}

QString Compressor::attemptBlock(const QString &reason) const
{
    QStringList lines = failureExcerpt(logTail, errorTail, FailureTailLines);
    if (!reason.isEmpty())
        lines.prepend(reason);
    return QStringLiteral("■ %1（%2）\n%3")
        .arg(encoderDisplayName(encoderOrder.at(attemptIndex)))
        .arg(tr("終了コード %1").arg(attemptExitCode))
        .arg(lines.join(QLatin1Char('\n')));
}

void Compressor::failAttempt(const QString &reason)
{
    failures.append(attemptBlock(reason));
    QFile::remove(temporaryPath);
    startNextAttempt();
}

bool Compressor::retryForRefusedStream()
{
    if (refusedCodec.isEmpty() && !headerRefused)
        return false;

    // A refusal that names no codec is put down to the audio first, then to the subtitles.
    const bool audioNamed = audioCodecs.contains(refusedCodec);
    bool subtitleNamed = false;
    for (const SubtitlePlan &subtitle : std::as_const(plan.subtitles))
        subtitleNamed = subtitleNamed || subtitle.outputCodec() == refusedCodec;
    const bool unnamed = refusedCodec.isEmpty();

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
    --attemptIndex;
    startNextAttempt();
    return true;
}

void Compressor::failJob(const QString &message, const QString &reason)
{
    failures.append(attemptBlock(reason));
    QFile::remove(temporaryPath);
    CompressResult result;
    result.destinationProblem = true;
    result.message = message;
    result.details = failures.join(QStringLiteral("\n\n"));
    emit finished(result);
}

void Compressor::finishCancelled(Encoder encoder, bool partialKept, bool inFirstPass)
{
    CompressResult result;
    result.status = Cancelled;
    result.stoppedInFirstPass = inFirstPass;
    result.outputPath = outputPath;
    result.encoder = encoder;
    result.partialKept = partialKept;
    if (partialKept)
        result.leftOut = plan.leftOut;
    emit finished(result);
}
