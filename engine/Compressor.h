#pragma once

#include "encoders/Encoder.h"
#include "engine/CommandLine.h"
#include "engine/SizeTarget.h"
#include "engine/StderrParse.h"
#include "process/ChildProcess.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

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
    // The resolution choice: the largest short side of the result (0: the size is kept).
    int maxShortSide = 0;
    // The size limit in MB (1024 x 1024 bytes), 0 for none: the quality is then replaced by
    // the bitrate that the limit leaves.
    int sizeLimitMb = 0;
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
    // Failed only: the cause lies with where the result is saved (no space, a write error, the
    // file gone), not with the video or the encoders.
    bool destinationProblem = false;
    // Succeeded, or Cancelled with the part kept: streams of the input the file does not have.
    LeftOutStreams leftOut;
    // Succeeded: ffmpeg could not read all of the input (it said so, or the result is clearly
    // shorter than the length the input states); the lengths say how much was saved.
    bool inputDamaged = false;
    double savedSec = -1.0; // the result's length as read back
    double inputSec = -1.0; // the length the input states; -1 when it states none
    // Failed only: the size limit cannot be reached; message says why and what would work.
    // Nothing was encoded.
    bool limitRefused = false;
    // Cancelled only: stopped in the first of two passes, which makes no video yet.
    bool stoppedInFirstPass = false;
};

// Whether a result is clearly shorter than the length its input states: by more than a second
// and more than 2 %, beyond what rounding and streams of slightly different lengths explain.
bool clearlyShorter(double resultSec, double statedSec);

Q_DECLARE_METATYPE(CompressResult)

// A stopped ffmpeg that shows no sign of work for this long is killed (see ChildProcess).
constexpr int GracefulStopTimeoutMs = StopIdleLimitMs;
constexpr int FailureTailLines = 12;
// The reading of a finished file is a header parse; one that takes this long has hung.
constexpr int VerifyTimeoutMs = 20000;

// Runs one compression job at a time: an inspection run of ffmpeg, then one encode attempt
// per encoder of the request until one succeeds, all fail or the user stops the job.
// An attempt writes a temporary file beside the result; the file gets the result's name only
// once a reading of it by ffmpeg shows a video of the length that was encoded. A failed
// attempt removes only its own temporary file, so an earlier file of the result's name
// survives. Every accepted start() ends in exactly one finished(), the job's last signal.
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
    // Like cancel(), then blocks until the job has ended. ffmpeg is killed once it has shown
    // no sign of work for msecs, or after StopHardLimitMs in any case; after a kill the wait
    // goes on for at most ForcedStopWaitMs.
    void cancelAndWait(int msecs);
    bool isRunning() const;

signals:
    void statusChanged(QString text);
    void progressChanged(double percent, qlonglong remainingSec);
    void previewFrame(QImage image);
    void finished(CompressResult result);

private:
    enum class Run
    {
        Inspection,
        Encode,
        Verification,
    };

    void stopJob(int idleLimitMs);
    void inspectInput();
    void startNextAttempt();
    void verifyOutput();
    QStringList buildArguments(Encoder encoder) const;
    ChildProcess *createProcess(Run kind);

    void readStandardOutput();
    void handleStderrLine(const QString &line);
    void handleProgress(const QString &key, const QString &value);
    void handleRunEnded(const ChildEnd &end);
    void handleInspectionEnded();
    void handleEncodeEnded(const ChildEnd &end);
    // The first of two passes has ended: the second follows, with the same encoder.
    void handleFirstPassEnded(const ChildEnd &end);
    void resetAttemptState();
    void handleVerificationEnded();
    void releaseProcess();

    QString attemptBlock(const QString &reason) const;
    void failAttempt(const QString &reason);
    // Starts the attempt again with the same encoder when the muxer refused a copied stream:
    // once with the audio converted to AAC, once without the subtitles.
    bool retryForRefusedStream();
    void failJob(const QString &message, const QString &reason);
    // Gives the verified file the result's name; on failure the job fails.
    bool moveIntoPlace();
    void finishCancelled(Encoder encoder, bool partialKept, bool inFirstPass = false);

    QString ffmpegPath;
    QString inputPath;
    QString outputPath;
    QString temporaryPath;
    int quality = 1;
    int maxShortSide = 0;
    int sizeLimitMb = 0;
    QList<Encoder> encoderOrder;
    int attemptIndex = -1;
    ChildProcess *process = nullptr;
    Run runKind = Run::Inspection;
    QByteArray stdoutBuffer;
    QStringList logTail;
    QStringList errorTail;
    QStringList failures;
    double durationSec = -1.0;
    double positionSec = 0.0;
    QElapsedTimer elapsed;
    bool cancelRequested = false;
    QStringList audioCodecs;
    QStringList inspectionLines;
    StreamPlan plan;
    SizePlan sizePlan;
    bool reencodeAudio = false;
    // The pass of the current encode: 0 for a single pass, else 1 or 2; the first pass's time
    // and the folder of its statistics, which the second pass reads.
    int pass = 0;
    qint64 firstPassMs = 0;
    std::unique_ptr<QTemporaryDir> passFolder;
    // What the current attempt's log says about the input and the muxer.
    bool inputDamaged = false;
    QString refusedCodec;
    bool headerRefused = false;
    // Each retry for a refused stream is made once a job.
    bool audioRetried = false;
    bool subtitlesRetried = false;
    WriteProblem writeProblem = WriteProblem::None;
    bool finishing = false;
    // The encode that the verification reads: its exit code, and whether it ran to its end.
    int attemptExitCode = 0;
    bool attemptComplete = false;
    // What the verification read.
    bool verifiedVideo = false;
    double verifiedSec = -1.0;
};
