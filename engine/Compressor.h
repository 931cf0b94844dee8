#pragma once

#include "encoders/Encoder.h"
#include "engine/CommandLine.h"
#include "engine/InputInfo.h"
#include "engine/SizePrediction.h"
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
#include <optional>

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
    // The size limit in MB (a million bytes each), 0 for none: the result is what the quality
    // level gives when that fits, else the best that the limit leaves room for.
    int sizeLimitMb = 0;
    // A reading of the input made before (the window's): used instead of the job's own when
    // its stamp shows the same, unchanged file; otherwise the job reads the input itself.
    std::optional<InputInfo> inputReading;
    // What a prediction of the file at the quality level says of the limit: clearly over, an
    // encoder that reaches limits in two passes starts them at once; otherwise the run at the
    // quality comes first, as without a prediction.
    PredictedFit predictedFit = PredictedFit::Unknown;
    // The job's predicted time in seconds (0 or less: none): the remaining time starts from it
    // and moves over to the job's own speed.
    double predictedSec = -1;
};

// Why a result was saved under a name other than the one asked for: the file of that name could
// not be replaced, so the verified file was kept beside it.
enum class RenameReason
{
    None,             // saved under the name asked for
    CreatedMeanwhile, // a file of that name was made or changed while the job ran
    FolderInTheWay,   // a folder has that name
    ReadOnly,         // the file of that name is read-only
    InUse,            // the file of that name is held open or otherwise in the way
};

// What a failed job's reason is given by: the engine's message, or facts that the window words.
enum class FailureKind
{
    Other,        // message says why
    InputNotRead, // the reading of the input did not finish; readingEnd says how it ended
    // The size limit cannot be reached: refusedPlan says why and what would work at
    // refusedLimitMb. Nothing was encoded.
    LimitRefused,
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
    double savedSec = -1.0; // the result's (or kept part's) length as read back
    double inputSec = -1.0; // the length the input states; -1 when it states none
    // Failed only: what the reason is given by. For all but Other, message is empty and the
    // fields of the kind hold the facts.
    FailureKind failure = FailureKind::Other;
    ReadingEnd readingEnd = ReadingEnd::Finished; // InputNotRead
    SizePlan refusedPlan;                         // LimitRefused
    int refusedLimitMb = 0;                       // LimitRefused
    // Cancelled only: stopped in the analysis pass of two, which makes no video.
    bool stoppedInFirstPass = false;
    // Cancelled only: stopped in x264's run at the quality level under a limit, whose part was
    // already larger than the limit and so was not kept.
    bool partOverLimit = false;
    // Succeeded or part kept: why outputPath is not the requested name; None otherwise.
    RenameReason renamedBecause = RenameReason::None;
    // Succeeded only: a stop was asked for when the whole video had been encoded already (ffmpeg
    // was finishing the file, or it was being read back), so the stop changed nothing.
    bool stopCameTooLate = false;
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

// How far ffmpeg's position may still move after "q": it encodes the frames already in its
// encoder's queue (x264's lookahead, NVENC's surfaces), measured at 1 to 2 s and a dozen
// frames at 1080p, within 2 s. One that moves clearly further, over more reports than the
// emptying of the queue gives (ffmpeg reports twice a second), has ignored "q" and is killed.
constexpr double StopQueueAllowanceSec = 10.0;
constexpr qint64 StopQueueAllowanceFrames = 300;
constexpr int StopQueueReports = 6;

// Runs one compression job at a time: a reading of the input (or the caller's), a check that
// the destination takes files, then one attempt per encoder of the request until one
// succeeds, all fail or the user stops the job. The job writes a temporary file beside the
// result, under a name it creates for itself (a name another job holds is passed over); the
// file gets the result's name only once a reading of it shows a video of the length that was
// encoded, and when that name cannot be taken (or another job or program made a file of that
// name meanwhile) the file is kept under a free name beside it. A part kept after a stop goes to
// a name of its own, never over another file. Nothing the job did not create is truncated,
// replaced or removed, except the result's file that existed when the job started. Every
// accepted start() ends in exactly one finished(), the job's last signal.
class Compressor : public QObject
{
    Q_OBJECT

public:
    // What a stop now would keep.
    enum class StopKeeps
    {
        Nothing,         // reading the input, the analysis pass, or no job
        PartWithinLimit, // the part, only if it is within the limit (x264 at the quality level)
        Part,            // what has been encoded so far
        WholeResult,     // all of it: the encode is done (finishing, reading back, saving)
    };

    explicit Compressor(QObject *parent = nullptr);
    ~Compressor() override;

    // Ignored (no signal) while a job is active.
    void start(const CompressRequest &request);
    // Asks the active job to stop, keeping what ffmpeg has written when it stops cleanly.
    void cancel();
    // Like cancel(), then blocks until the job has ended and finished() was emitted. ffmpeg is
    // killed once it has shown no sign of work for msecs, when it goes on encoding past "q",
    // or after StopHardLimitMs in any case.
    void cancelAndWait(int msecs);
    bool isRunning() const;
    // Whether the job is in the analysis pass of two, which keeps nothing when stopped.
    bool inFirstPass() const { return state == State::FirstPass; }
    // Whether the job is in x264's run at the quality level under a limit, whose part is kept
    // when stopped only if it is within the limit.
    bool inQualityPass() const;
    StopKeeps stopKeeps() const;
    // The position in the video encoded so far by the run that writes the result (0 before it
    // and in the analysis pass).
    double encodedSec() const;

signals:
    void statusChanged(QString text);
    void progressChanged(double percent, qlonglong remainingSec);
    void previewFrame(QImage image);
    void finished(CompressResult result);

private:
    enum class State
    {
        Idle,
        Inspecting,    // reading the input
        FirstPass,     // the analysis pass of two, which writes no video
        Encoding,      // the pass that writes the video (the only one, or the second)
        Finishing,     // ffmpeg rewrites the file to move its index to the front
        Stopping,      // "q" sent while encoding (or killed); waiting for ffmpeg's end
        StopFinishing, // after "q", ffmpeg finishes the part: moves its index to the front
        Verifying,     // reading the written file back: the whole result
        VerifyingPart, // reading back the part that a stop left
        Committing,    // giving the verified file its name
        Ended,
    };
    struct Attempt;

    void setState(State next);
    void stopJob(int idleLimitMs);
    void inspectInput();
    void useReading(const InputInfo &info);
    bool destinationTakesFiles();
    void startNextAttempt();
    void startEncode();
    void verifyOutput(bool part);
    QStringList buildArguments() const;
    ChildProcess *createProcess(bool encode);

    void readStandardOutput();
    void handleStderrLine(const QString &line);
    void handleProgress(const QString &key, const QString &value);
    // A report that ends with ffmpeg still in its loop, after "q": one that goes on too long
    // or too far has not taken the request.
    void checkStopDrain();
    void handleRunEnded(const ChildEnd &end);
    void handleEncodeEnded(const ChildEnd &end);
    // The file at the quality level would be over the limit: the two passes follow, with the
    // same encoder.
    void startTwoPasses();
    void startPass(LimitPass pass, const QString &status);
    QString analysisPath() const;
    qint64 limitBytes() const;
    void handleVerificationEnded(const ChildEnd &end);
    void releaseProcess();

    QString attemptBlock(const QString &reason) const;
    void failAttempt(const QString &reason);
    // Starts the attempt again with the same encoder when the muxer refused a copied stream:
    // once with the audio converted to AAC, once without the subtitles.
    bool retryForRefusedStream();
    // Ends the job as failed. A problem of the destination says so; verified work is never
    // removed here.
    void failJob(const QString &message, const QString &reason, bool destination);
    void failWithoutAttempt(const QString &message, const QString &details,
                            bool destination = false);
    void failToStart(const ChildEnd &end);
    // A read error of the input ends the job as the input's failure.
    void failInputRead(const QString &reason);
    // Gives the verified file the result's name (a part its own name), or a free name beside it.
    void commit(bool part);
    // The job's temporary file: emptied for the next run of the job, which keeps the name; or
    // removed when the job leaves it.
    void emptyPart();
    void removePart();
    void finishCancelled(bool partialKept, bool inFirstPass = false, bool partOverLimit = false);
    void endJob(CompressResult result);

    CompressRequest job;
    // The job's own temporary file, once created; partCreated while the job owns a file there.
    QString temporaryPath;
    bool partCreated = false;
    // The file at the result's name when the job started: the one the caller agreed to replace.
    FileStamp resultAtStart;
    State state = State::Idle;
    // A stop asked for and not yet carried out: every transition looks at it.
    bool stopPending = false;
    int stopIdleLimitMs = GracefulStopTimeoutMs;
    ChildProcess *run = nullptr;
    QStringList readingLines;
    InputInfo input;
    StreamPlan plan;
    SizePlan sizePlan;
    bool reencodeAudio = false;
    // Each retry for a refused stream is made once a job.
    bool audioRetried = false;
    bool subtitlesRetried = false;
    int attemptIndex = -1;
    std::unique_ptr<Attempt> attempt;
    QStringList failures;
};

// The list and the window name what a stop would keep without the class.
using StopKeeps = Compressor::StopKeeps;
