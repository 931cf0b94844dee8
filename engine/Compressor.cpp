#include "engine/Compressor.h"

#include "engine/Containers.h"
#include "engine/LineCutter.h"
#include "engine/PreviewFrames.h"
#include "engine/StderrParse.h"
#include "process/ProcessUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Whether both paths lead to one existing file, symbolic links and spellings included.
bool sameFile(const QString &a, const QString &b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

} // namespace

Compressor::Compressor(QObject *parent)
    : QObject(parent)
{
    stopTimer.setSingleShot(true);
    connect(&stopTimer, &QTimer::timeout, this, &Compressor::forceStop);
}

Compressor::~Compressor()
{
    if (!process)
        return;
    QObject::disconnect(process, nullptr, this, nullptr);
    process->kill();
    process->waitForFinished(DestructorWaitMs);
    // A killed encode leaves a file that cannot be played.
    if (!inspecting)
        QFile::remove(outputPath);
}

void Compressor::start(const CompressRequest &request)
{
    if (process)
        return;

    ffmpegPath = request.ffmpegPath;
    inputPath = request.inputPath;
    outputPath = request.outputPath;
    quality = request.quality;
    encoderOrder = request.encoders;

    attemptIndex = -1;
    failures.clear();
    cancelRequested = false;
    durationSec = -1.0;
    audioCodecs.clear();
    reencodeAudio = false;

    // ffmpeg would read and write the same file, and a failed attempt would then remove it.
    if (sameFile(outputPath, inputPath)) {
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
    if (!process || cancelRequested)
        return;
    cancelRequested = true;

    if (inspecting) {
        killed = true;
        process->kill();
        return;
    }

    emit statusChanged(tr("中止しています…（ここまでの動画を保存しています）"));
    process->write("q", 1);
    stopTimer.start(GracefulStopTimeoutMs);
}

void Compressor::cancelAndWait(int msecs)
{
    if (!process)
        return;
    cancel();

    // The end of the run is handled inside the wait, which clears process and emits finished.
    QProcess *const current = process;
    if (!current->waitForFinished(msecs) && process == current) {
        killed = true;
        current->kill();
        current->waitForFinished(ForcedStopWaitMs);
    }
}

bool Compressor::isRunning() const
{
    return process != nullptr;
}

void Compressor::inspectInput()
{
    emit statusChanged(tr("動画を調べています…"));

    inspecting = true;
    stderrBuffer.clear();
    logTail.clear();
    killed = false;

    QProcess *const run = createProcess(false);
    // A failure to start may end the job inside start(): run must not be used afterwards.
    run->start(ffmpegPath,
               {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-i"),
                QDir::toNativeSeparators(inputPath)},
               QIODevice::ReadWrite);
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

    stdoutBuffer.clear();
    stderrBuffer.clear();
    logTail.clear();
    killed = false;

    QProcess *const run = createProcess(true);
    run->start(ffmpegPath, buildArguments(encoder), QIODevice::ReadWrite);
}

QStringList Compressor::buildArguments(Encoder encoder) const
{
    return jobArguments(inputPath, outputPath, encoder, quality, reencodeAudio);
}

QProcess *Compressor::createProcess(bool encodeAttempt)
{
    process = new QProcess(this);
    ProcessUtil::hideConsole(*process);

    if (encodeAttempt)
        connect(process, &QProcess::readyReadStandardOutput, this, &Compressor::readStandardOutput);
    else
        process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardError, this, &Compressor::readStandardError);
    connect(process, &QProcess::finished, this, &Compressor::handleProcessFinished);
    connect(process, &QProcess::errorOccurred, this, &Compressor::handleProcessError);
    connect(process, &QProcess::started, this, [this, encodeAttempt] {
        if (!process)
            return;
        ProcessUtil::attachToJob(*process);
        if (encodeAttempt)
            elapsed.restart();
    });
    return process;
}

void Compressor::readStandardOutput()
{
    if (!process)
        return;
    stdoutBuffer.append(process->readAllStandardOutput());
    const QImage frame = takeNewestFrame(stdoutBuffer);
    if (!frame.isNull())
        emit previewFrame(frame);
}

void Compressor::readStandardError()
{
    if (!process)
        return;
    stderrBuffer.append(process->readAllStandardError());
    const QStringList lines = takeLines(stderrBuffer);
    for (const QString &line : lines)
        handleStderrLine(line);
}

void Compressor::handleStderrLine(const QString &line)
{
    if (const std::optional<ProgressLine> progress = progressLine(line)) {
        handleProgress(progress->key, progress->value);
        return;
    }
    if (durationSec <= 0)
        durationSec = durationFromLine(line);
    if (inspecting) {
        const QString codec = audioCodecFromLine(line);
        if (!codec.isEmpty())
            audioCodecs.append(codec);
    }
    appendLogLine(logTail, line);
}

void Compressor::handleProgress(const QString &key, const QString &value)
{
    if (key != QLatin1String("out_time_us"))
        return;
    // The clock only runs for encode attempts; anything else counts as just begun.
    const qint64 elapsedMs = elapsed.isValid() ? elapsed.elapsed() : 0;
    if (const std::optional<ProgressEstimate> estimate =
            estimateProgress(value, durationSec, elapsedMs))
        emit progressChanged(estimate->percent, estimate->remainingSec);
}

void Compressor::handleProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (!process)
        return;
    stopTimer.stop();

    readStandardOutput();
    readStandardError();
    if (!stderrBuffer.isEmpty())
        handleStderrLine(takeRest(stderrBuffer));

    if (inspecting) {
        inspecting = false;
        releaseProcess();
        if (cancelRequested) {
            finishCancelled(Encoder::X264, false);
            return;
        }
        reencodeAudio = !allAudioFits(QFileInfo(outputPath).suffix(), audioCodecs);
        startNextAttempt();
        return;
    }

    const Encoder encoder = encoderOrder.at(attemptIndex);
    const bool clean = exitStatus == QProcess::NormalExit && exitCode == 0 && !killed;
    releaseProcess();

    if (cancelRequested) {
        const bool keep = clean && QFileInfo(outputPath).size() > 0;
        if (!keep)
            QFile::remove(outputPath);
        finishCancelled(encoder, keep);
        return;
    }

    if (clean) {
        CompressResult result;
        result.status = Succeeded;
        result.outputPath = outputPath;
        result.encoder = encoder;
        result.audioConverted = reencodeAudio;
        emit finished(result);
        return;
    }

    failures.append(
        QStringLiteral("■ %1（%2）\n%3")
            .arg(encoderDisplayName(encoder))
            .arg(tr("終了コード %1").arg(exitCode))
            .arg(logTail.mid(qMax(0, logTail.size() - FailureTailLines)).join(QLatin1Char('\n'))));
    QFile::remove(outputPath);
    startNextAttempt();
}

void Compressor::handleProcessError(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart || !process)
        return;

    const QString errorText = process->errorString();
    releaseProcess();
    inspecting = false;

    CompressResult result;
    result.message = tr("ffmpeg を起動できませんでした。");
    result.details = QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(ffmpegPath), errorText);
    emit finished(result);
}

void Compressor::forceStop()
{
    if (process && process->state() != QProcess::NotRunning) {
        killed = true;
        process->kill();
    }
}

void Compressor::releaseProcess()
{
    process->deleteLater();
    process = nullptr;
}

void Compressor::finishCancelled(Encoder encoder, bool partialKept)
{
    CompressResult result;
    result.status = Cancelled;
    result.outputPath = outputPath;
    result.encoder = encoder;
    result.partialKept = partialKept;
    emit finished(result);
}
