#pragma once

#include "bench/JobRunner.h"
#include "engine/Predictor.h"

#include <QList>
#include <QString>

struct PredictBenchOptions
{
    QString ffmpegPath;
    QString benchPath; // this program, started once per job
    QString cacheDir;
    QString label;
    // A shorter run: the standard quality only, with and without a smaller picture, and only
    // the clips of a minute or less.
    bool quick = false;
    // Instead of the accuracy: limits that the quality does not fit, as jobs decided by the
    // prediction and as they run without one, against a bare two-pass at the same rate.
    bool limitCost = false;
};

// How close the prediction from samples comes to the job it predicts, over a corpus of
// generated clips of different kinds (talking head, motion, grain, screen text, flat
// animation, dark, 4K, portrait, variable frame rate, with and without audio, 10 s to 5 min),
// at every quality level, with and without a smaller picture. Prints markdown tables.
class PredictBench
{
public:
    explicit PredictBench(const PredictBenchOptions &options);

    int run();

private:
    struct Clip
    {
        QString name;
        QString kind;
        int width = 0;
        int height = 0;
        int seconds = 0;
        bool audio = true;
        bool variableRate = false;
        QString source; // the lavfi video source and its filters
    };
    struct Predicted
    {
        Prediction prediction;
        qint64 cpuMs = -1;
    };

    QString ensureClip(const Clip &clip, QString *errorText) const;
    InputInfo readInput(const QString &path) const;
    PredictionRequest requestFor(const QString &input, const QString &output,
                                 const InputInfo &info) const;
    Predicted predict(const PredictionRequest &request) const;
    JobSample runJob(const QString &input, const QString &output, int quality, int resolution,
                     int limitMb, PredictedFit fit) const;
    int runLimitCost(const QList<Clip> &clips);
    // The two passes alone, as ffmpeg runs them at videoKbps without the program: their CPU
    // time and the file's size.
    qint64 bareTwoPass(const QString &input, const QString &output, int videoKbps,
                       qint64 *bytes) const;

    PredictBenchOptions options;
};
