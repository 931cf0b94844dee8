#pragma once

#include "process/LineSplitter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

// After a stop request, a child that shows no sign of work for this long has stopped
// responding and is killed.
constexpr int StopIdleLimitMs = 8000;
// A child that keeps working after a stop request (finishing a large file on a slow disk) is
// still killed after this long.
constexpr int StopHardLimitMs = 30 * 60 * 1000;
// How long the end of a killed child is waited for.
constexpr int ForcedStopWaitMs = 3000;
// How long the destructor waits for a child it has killed.
constexpr int DestructorWaitMs = 2000;

// How a run ended. failedToStart runs never ran; every other run has an exit code.
struct ChildEnd
{
    int exitCode = -1;
    bool crashed = false;
    bool killed = false;
    bool failedToStart = false;
    // A stop request that could not be written: the child never read it.
    bool stopNotDelivered = false;
    QString errorString;

    // Exited by itself with code 0.
    bool clean() const { return !failedToStart && !crashed && !killed && exitCode == 0; }
};

// One run of a child program. It owns the QProcess from start to end: the child is started
// through the process helpers (no console, tied to the program's lifetime), standard error is
// handed out one line at a time with bounded memory, and every start() ends in exactly one
// ended(), the run's last signal, also when a receiver blocks in waitForEnded() inside one of
// the run's own signals. A stop request kills the child only once it has stopped working.
// Destroying a running ChildProcess kills the child and waits for it, without signals.
class PipeReader;

class ChildProcess : public QObject
{
    Q_OBJECT

public:
    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;

    // Before start(): whether standard output is read (standardOutputReady) or discarded.
    void setReadStandardOutput(bool read);
    // Before start(): the child's standard output goes where its standard error goes, so that
    // its text comes as standardErrorLine, with the same bounded memory (on Windows through the
    // same pipe, read one piece at a time). Overrides setReadStandardOutput.
    void setOutputAsErrorLines(bool merge);
    // Before start(): a file the child writes; its changes count as work after a stop request.
    void setWatchedFile(const QString &path);
    // Before start(): kill the child when it has run this long (0, the default: never).
    void setTimeLimit(int msecs);
    // Before start(): kill the child once its standard error (with setOutputAsErrorLines, its
    // output too) has brought more than this many bytes (0, the default: no limit).
    void setOutputLimit(qint64 bytes);

    // Before start(): the child runs at a lower priority than the program (background work).
    void setLowPriority(bool low);

    // Starts the child once; its standard input stays open for write().
    void start(const QString &program, const QStringList &arguments);
    bool isRunning() const;
    bool hasEnded() const { return endReported; }
    // The running child's process id; 0 before its start and after its end.
    qint64 processId() const;

    void write(const QByteArray &bytes);
    QByteArray readStandardOutput();

    // Asks the child to end by writing request to its standard input, then watches it: it is
    // killed at once when the request cannot be written, after idleLimitMs without output,
    // written bytes or changes of the watched file, and after StopHardLimitMs in any case.
    // Only the first request of a run counts. A child that has exited by itself by the time the
    // kill reaches it ends as it exited, not as killed.
    void requestStop(const QByteArray &request, int idleLimitMs = StopIdleLimitMs);
    bool stopRequested() const { return stopAskedFor; }
    void kill();

    // Blocks until the run has ended (ended() is emitted inside), applying the stop request's
    // limits while it waits; after a kill it waits ForcedStopWaitMs more. False when the child
    // still had not ended then. Called while the end of an exited child is being reported (from
    // a receiver of its last lines), it completes that report.
    bool waitForEnded();

signals:
    void started();
    void standardErrorLine(const QString &line);
    void standardOutputReady();
    void ended(const ChildEnd &end);

private:
    void handleStarted();
    void handleReadyReadStandardError();
    void handleErrorBytes(const QByteArray &bytes);
#ifdef Q_OS_WIN
    void handleErrorPiece();
#endif
    QByteArray restOfStandardError();
    void handleFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void handleErrorOccurred(QProcess::ProcessError error);
    void emitLines();
    void checkStop();
    bool sawWork();
    void reportEnd(const ChildEnd &end);

    QProcess *process = nullptr;
    // Windows: the child's standard error, read with the child held back while it is unread.
    PipeReader *errorPipe = nullptr;
    LineSplitter lines;
    bool readOutput = false;
    bool lowPriority = false;
    bool mergeOutput = false;
    QString watchedFile;
    int timeLimitMs = 0;
    qint64 outputLimitBytes = 0;
    bool startCalled = false;
    bool endReported = false;
    bool killed = false;
    bool failedToStart = false;
    bool stopAskedFor = false;
    bool stopUndelivered = false;
    int stopIdleLimitMs = StopIdleLimitMs;
    QTimer watchTimer;
    QTimer limitTimer;
    QElapsedTimer runTime;
    QElapsedTimer sinceStop;
    QElapsedTimer sinceWork;
    qint64 outputBytes = 0;
    qint64 lastOutputBytes = -1;
    qint64 lastWritten = -1;
    qint64 lastFileSize = -1;
    qint64 lastFileTime = -1;
};

Q_DECLARE_METATYPE(ChildEnd)
