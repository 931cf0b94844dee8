#include "process/ChildProcess.h"

#include "process/ProcessUtil.h"

#ifdef Q_OS_WIN
#include "process/PipeReader_win.h"
#endif

#include <QDateTime>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPointer>

namespace {
// How often a child is looked at after a stop request.
constexpr int WatchIntervalMs = 250;
} // namespace

ChildProcess::ChildProcess(QObject *parent)
    : QObject(parent)
{
    // The default coarse timer may fire several hundred milliseconds early.
    watchTimer.setTimerType(Qt::PreciseTimer);
    watchTimer.setInterval(WatchIntervalMs);
    connect(&watchTimer, &QTimer::timeout, this, &ChildProcess::checkStop);
    limitTimer.setTimerType(Qt::PreciseTimer);
    limitTimer.setSingleShot(true);
    connect(&limitTimer, &QTimer::timeout, this, &ChildProcess::kill);
}

ChildProcess::~ChildProcess()
{
    if (!process)
        return;
    disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(DestructorWaitMs);
    }
}

void ChildProcess::setReadStandardOutput(bool read)
{
    readOutput = read;
}

void ChildProcess::setOutputAsErrorLines(bool merge)
{
    mergeOutput = merge;
}

void ChildProcess::setOutputLimit(qint64 bytes)
{
    outputLimitBytes = bytes;
}

void ChildProcess::setWatchedFile(const QString &path)
{
    watchedFile = path;
}

void ChildProcess::setTimeLimit(int msecs)
{
    timeLimitMs = msecs;
}

void ChildProcess::setLowPriority(bool low)
{
    lowPriority = low;
}

qint64 ChildProcess::processId() const
{
    return process && process->state() != QProcess::NotRunning ? process->processId() : 0;
}

void ChildProcess::start(const QString &program, const QStringList &arguments)
{
    if (startCalled)
        return;
    startCalled = true;

    process = new QProcess(this);
    ProcessUtil::prepareChild(*process, lowPriority ? ProcessUtil::ChildPriority::Low
                                                    : ProcessUtil::ChildPriority::Normal);
    if (mergeOutput) {
        readOutput = false;
    } else if (readOutput) {
        connect(process, &QProcess::readyReadStandardOutput, this,
                &ChildProcess::standardOutputReady);
    } else {
        process->setStandardOutputFile(QProcess::nullDevice());
    }
    bool ownPipe = false;
#ifdef Q_OS_WIN
    errorPipe = new PipeReader(this);
    if (errorPipe->attach(*process, mergeOutput)) {
        connect(errorPipe, &PipeReader::pieceReady, this, &ChildProcess::handleErrorPiece);
        ownPipe = true;
    } else {
        delete errorPipe;
        errorPipe = nullptr;
    }
#endif
    if (mergeOutput && !ownPipe) {
        // Standard error joins standard output's pipe (which the system holds back, except on
        // Windows, where this is the way out when the program's own pipe cannot be made).
        process->setProcessChannelMode(QProcess::MergedChannels);
        connect(process, &QProcess::readyReadStandardOutput, this,
                [this] { handleErrorBytes(process->readAllStandardOutput()); });
    }
    connect(process, &QProcess::readyReadStandardError, this,
            &ChildProcess::handleReadyReadStandardError);
    connect(process, &QProcess::finished, this, &ChildProcess::handleFinished);
    connect(process, &QProcess::errorOccurred, this, &ChildProcess::handleErrorOccurred);
    connect(process, &QProcess::started, this, &ChildProcess::handleStarted);
    // A failure to start may be reported from inside start(), ended() included.
#ifdef Q_OS_WIN
    const QPointer<ChildProcess> self(this);
    process->start(program, arguments, QIODevice::ReadWrite);
    if (self && errorPipe)
        errorPipe->processStarted();
#else
    process->start(program, arguments, QIODevice::ReadWrite);
#endif
}

bool ChildProcess::isRunning() const
{
    return process && !endReported && process->state() != QProcess::NotRunning;
}

void ChildProcess::write(const QByteArray &bytes)
{
    if (isRunning())
        process->write(bytes);
}

QByteArray ChildProcess::readStandardOutput()
{
    if (!process)
        return {};
    const QByteArray bytes = process->readAllStandardOutput();
    outputBytes += bytes.size();
    return bytes;
}

void ChildProcess::requestStop(const QByteArray &request, int idleLimitMs)
{
    if (!isRunning() || stopAskedFor)
        return;
    stopAskedFor = true;
    stopIdleLimitMs = idleLimitMs;
    // A child that cannot be asked (its standard input closed) is ended at once.
    if (process->write(request) != request.size()) {
        stopUndelivered = true;
        kill();
        return;
    }
    sinceStop.start();
    sinceWork.start();
    sawWork();
    watchTimer.start();
}

void ChildProcess::kill()
{
    if (!isRunning())
        return;
    killed = true;
    process->kill();
}

bool ChildProcess::waitForEnded()
{
    if (!process || endReported)
        return true;
    // Timers do not fire while blocked, so the stop limits are applied between short waits.
    const QPointer<ChildProcess> self(this);
    while (self && !endReported && !killed) {
        // No event is handled here, and a child held back by its unread standard error would
        // not end: it is read between the waits.
        int finishWaitMs = WatchIntervalMs;
#ifdef Q_OS_WIN
        if (errorPipe && !errorPipe->atEnd()) {
            if (errorPipe->waitForPiece(WatchIntervalMs))
                handleErrorPiece();
            if (!self || endReported)
                break;
            finishWaitMs = 0;
        }
#endif
        if (process->waitForFinished(finishWaitMs))
            break;
        if (process->state() == QProcess::NotRunning)
            break;
        if (stopAskedFor)
            checkStop();
        else if (timeLimitMs > 0 && runTime.isValid() && runTime.elapsed() >= timeLimitMs)
            kill();
    }
    if (self && !endReported && process->state() != QProcess::NotRunning)
        process->waitForFinished(ForcedStopWaitMs);
    // The child has exited and its end is being reported further up the stack (a receiver of
    // its last lines waits here): the report is finished now, so that the wait ends with it.
    if (self && !endReported && startCalled && process->state() == QProcess::NotRunning &&
        !failedToStart)
        handleFinished(process->exitCode(), process->exitStatus());
    return !self || endReported;
}

void ChildProcess::handleStarted()
{
    ProcessUtil::attachToJob(*process);
    ProcessUtil::applyPriority(*process, lowPriority ? ProcessUtil::ChildPriority::Low
                                                     : ProcessUtil::ChildPriority::Normal);
    runTime.start();
    if (timeLimitMs > 0)
        limitTimer.start(timeLimitMs);
    emit started();
}

void ChildProcess::handleReadyReadStandardError()
{
    handleErrorBytes(process->readAllStandardError());
}

#ifdef Q_OS_WIN
void ChildProcess::handleErrorPiece()
{
    handleErrorBytes(errorPipe->take());
}
#endif

QByteArray ChildProcess::restOfStandardError()
{
#ifdef Q_OS_WIN
    // The child has exited; what it wrote last may still be in the pipe.
    if (errorPipe)
        return errorPipe->takeRest(ForcedStopWaitMs);
#endif
    if (mergeOutput && process->processChannelMode() == QProcess::MergedChannels)
        return process->readAllStandardOutput();
    return process->readAllStandardError();
}

void ChildProcess::handleErrorBytes(const QByteArray &bytes)
{
    outputBytes += bytes.size();
    if (outputLimitBytes > 0 && outputBytes > outputLimitBytes) {
        kill();
        return;
    }
    // Nobody reads the lines of a run whose output only has to be drained.
    if (!isSignalConnected(QMetaMethod::fromSignal(&ChildProcess::standardErrorLine)))
        return;
    lines.append(bytes);
    emitLines();
}

void ChildProcess::emitLines()
{
    // One line at a time from the splitter: a receiver that waits for the end inside this
    // signal drains the rest there, and nothing of the run may follow its ended().
    const QPointer<ChildProcess> self(this);
    QString line;
    while (self && !endReported && lines.takeLine(&line))
        emit standardErrorLine(line);
}

void ChildProcess::handleFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (endReported)
        return;
    watchTimer.stop();
    limitTimer.stop();

    const QPointer<ChildProcess> self(this);
    if (readOutput && process->bytesAvailable() > 0) {
        process->setReadChannel(QProcess::StandardOutput);
        emit standardOutputReady();
    }
    if (!self || endReported)
        return;
    lines.append(restOfStandardError());
    emitLines();
    if (!self || endReported)
        return;
    const QString rest = lines.takeRest();
    if (!rest.isEmpty())
        emit standardErrorLine(rest);
    if (!self || endReported)
        return;

    ChildEnd end;
    end.exitCode = exitCode;
    end.crashed = exitStatus == QProcess::CrashExit;
    // A kill always ends the child abnormally; a normal exit came first, by the child itself
    // (the kill of a child that had exited unnoticed changes nothing).
    end.killed = killed && exitStatus == QProcess::CrashExit;
    end.stopNotDelivered = stopUndelivered;
    end.errorString = process->errorString();
    reportEnd(end);
}

void ChildProcess::handleErrorOccurred(QProcess::ProcessError error)
{
    // "q" that did not reach the child: it cannot be asked to stop, so it is ended.
    if (error == QProcess::WriteError && stopAskedFor) {
        stopUndelivered = true;
        kill();
        return;
    }
    // Every other error is followed by finished().
    if (error != QProcess::FailedToStart || endReported)
        return;
    failedToStart = true;
    ChildEnd end;
    end.failedToStart = true;
    end.errorString = process->errorString();
    reportEnd(end);
}

void ChildProcess::reportEnd(const ChildEnd &end)
{
    endReported = true;
    watchTimer.stop();
    limitTimer.stop();
    emit ended(end);
}

void ChildProcess::checkStop()
{
    if (!isRunning())
        return;
    if (sawWork())
        sinceWork.start();
    if (sinceWork.elapsed() >= stopIdleLimitMs || sinceStop.elapsed() >= StopHardLimitMs)
        kill();
}

bool ChildProcess::sawWork()
{
    bool work = false;
    // Output that QProcess has buffered but nobody has read yet counts as well.
    const qint64 output = outputBytes + process->bytesAvailable();
    if (output != lastOutputBytes) {
        lastOutputBytes = output;
        work = true;
    }
    const qint64 written = ProcessUtil::writtenBytes(*process);
    if (written >= 0 && written != lastWritten) {
        lastWritten = written;
        work = true;
    }
    if (!watchedFile.isEmpty()) {
        const QFileInfo file(watchedFile);
        const qint64 size = file.exists() ? file.size() : -1;
        const qint64 time = file.exists() ? file.lastModified().toMSecsSinceEpoch() : -1;
        if (size != lastFileSize || time != lastFileTime) {
            lastFileSize = size;
            lastFileTime = time;
            work = true;
        }
    }
    return work;
}
