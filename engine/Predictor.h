#pragma once

#include "encoders/Encoder.h"
#include "engine/InputInfo.h"
#include "engine/JobPlan.h"
#include "engine/SamplePlan.h"
#include "engine/SizePrediction.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ChildProcess;
struct ChildEnd;
class QTemporaryDir;

// What a prediction is of: the job as the window would start it now, with the reading of its
// input.
struct PredictionRequest
{
    QString ffmpegPath;
    QString inputPath;
    QString outputPath;
    InputInfo info;
    int quality = 1;
    QList<Encoder> encoders; // in the order the job tries them
    int maxShortSide = 0;
    int sizeLimitMb = 0;
};

// Whether two requests are of the same job: the same files and choices (the readings are
// taken as those of the files).
bool sameJob(const PredictionRequest &a, const PredictionRequest &b);

enum class PredictionEnd : int
{
    Predicted = 0,
    NoLength = 1, // the input states no length: bytes per second say nothing of a total
    Failed = 2,   // no encoder could encode a piece
};

struct Prediction
{
    PredictionEnd end = PredictionEnd::Failed;
    SizeForecast forecast;
    Encoder encoder = Encoder::X264; // the one whose pieces the forecast is of
    // Under a limit, what the forecast says of it.
    PredictedFit fit = PredictedFit::Unknown;
    // The job's time on the path the forecast leads to; -1 when unknown.
    double jobSec = -1;
    qint64 inputBytes = -1;
    // Failed, or Predicted after a fallback: each failed encoder's reason.
    QStringList failures;
};

// The plan of the job a request is of, made as the job makes it.
JobPlan planPredictedJob(const PredictionRequest &request);

// The argument list of one piece: the job's own first run (runArguments of its plan, for this
// encoder), reading only the piece (a seek on the input, so that both outputs end with it; its
// first frame becomes a key frame, as the job's first does) and writing into throwawayPath in
// the result's container. The whole clip is read as a whole.
QStringList sampleArguments(const PredictionRequest &request, Encoder encoder,
                            const SamplePiece &piece, bool wholeClip, const QString &throwawayPath);

// Encodes the pieces of planSamples() of one video with the job's own arguments, one at a time
// and at low priority, and predicts the job's size and time from them. A piece that an encoder
// fails is said in the prediction and its pieces are encoded with the next encoder, as the job
// falls back. A newer predict() or cancel() ends the running prediction (its child is killed
// and waited for), which then reports nothing; each prediction that is not ended so reports
// once.
class Predictor : public QObject
{
    Q_OBJECT

public:
    explicit Predictor(QObject *parent = nullptr);
    ~Predictor() override;

    void predict(const PredictionRequest &request);
    void cancel();
    bool isRunning() const { return state != State::Idle; }
    // The request of the running or last prediction.
    const PredictionRequest &request() const { return job; }

signals:
    void predicted(const Prediction &prediction);

private:
    enum class State
    {
        Idle,
        Sampling, // a piece's encode is running
    };

    void startPiece();
    QString throwawayPath() const;
    void handleLine(const QString &line);
    void handleEnded(const ChildEnd &end);
    void nextEncoder(const QString &reason);
    void finish(Prediction prediction);

    PredictionRequest job;
    State state = State::Idle;
    SamplePlan plan;
    int encoderIndex = 0;
    int pieceIndex = 0;
    QList<SampleMeasure> measures;
    SampleMeasure current;
    QList<ProgressMark> marks;
    QStringList tail;
    QStringList failures;
    std::unique_ptr<QTemporaryDir> folder;
    ChildProcess *run = nullptr;
    QElapsedTimer runClock;
};
