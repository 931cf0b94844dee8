#pragma once

#include "encoders/Encoder.h"
#include "engine/CommandLine.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

enum CompressStatus : int
{
    Succeeded = 0,
    Cancelled = 1,
    Failed = 2,
};

// What the window hands the engine for one job.
struct CompressRequest
{
    QString ffmpegPath;
    QString inputPath;
    QString outputPath;
    int quality = 1;
    QList<Encoder> encoders;
};

// What the engine reports, once, at the end of every job.
struct CompressResult
{
    int status = Failed;
    QString outputPath;
    Encoder encoder = Encoder::X264;
    bool partialKept = false;
    bool audioConverted = false;
    QString message;
    QString details;
};

Q_DECLARE_METATYPE(CompressResult)

constexpr int GracefulStopTimeoutMs = 8000;
constexpr int ForcedStopWaitMs = 3000;
constexpr int DestructorWaitMs = 2000;
constexpr int FailureTailLines = 12;

// Runs one compression job at a time: an inspection run of ffmpeg, then one encode attempt
// per encoder of the request until one succeeds, all fail or the user stops the job.
// Every accepted start() ends in exactly one finished(), the job's last signal.
class Compressor : public QObject
{
    Q_OBJECT

public:
    explicit Compressor(QObject *parent = nullptr);
    ~Compressor() override;

    // Ignored (no signal) while a job is active.
    void start(const CompressRequest &request);
    // Asks the active job to stop, keeping what ffmpeg has written when it stops cleanly.
    void cancel();
    // Like cancel(), then blocks until ffmpeg has ended: msecs, plus ForcedStopWaitMs after a kill.
    void cancelAndWait(int msecs);
    bool isRunning() const;

signals:
    void statusChanged(QString text);
    void progressChanged(double percent, qlonglong remainingSec);
    void previewFrame(QImage image);
    void finished(CompressResult result);

private:
    void inspectInput();
    void startNextAttempt();
    QStringList buildArguments(Encoder encoder) const;
    QProcess *createProcess(bool encodeAttempt);

    void readStandardOutput();
    void readStandardError();
    void handleStderrLine(const QString &line);
    void handleProgress(const QString &key, const QString &value);
    void handleProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void handleProcessError(QProcess::ProcessError error);
    void forceStop();
    void releaseProcess();
    void finishCancelled(Encoder encoder, bool partialKept);

    QString ffmpegPath;
    QString inputPath;
    QString outputPath;
    int quality = 1;
    QList<Encoder> encoderOrder;
    int attemptIndex = -1;
    QProcess *process = nullptr;
    QByteArray stdoutBuffer;
    QByteArray stderrBuffer;
    QStringList logTail;
    QStringList failures;
    double durationSec = -1.0;
    QElapsedTimer elapsed;
    bool cancelRequested = false;
    bool inspecting = false;
    QStringList audioCodecs;
    bool reencodeAudio = false;
    bool killed = false;
    QTimer stopTimer;
};
