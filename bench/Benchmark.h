#pragma once

#include "bench/JobRunner.h"
#include "bench/Measure.h"
#include "encoders/Encoder.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

struct BenchOptions
{
    QString ffmpegPath;
    QString benchPath; // this program, started once per job sample
    QString cacheDir;
    QString label;
    QList<int> heights{720, 1080};
    int seconds = 20;
    int rounds = 3;
    int rounds1080 = -1; // -1: same as rounds
    int probeRounds = 5;
};

// Runs the probe against its single test runs, then every case (clip size x working encoder)
// as a whole job and as the bare encode, in turn, and prints markdown tables.
class Benchmark
{
public:
    explicit Benchmark(const BenchOptions &options);

    int run();

private:
    struct Case
    {
        QString clipPath;
        QSize size;
        Encoder encoder = Encoder::X264;
        int rounds = 0;
        QList<JobSample> jobs;
        QList<qint64> bareWallMs;
        QList<qint64> bareCpuMs;
        QStringList bareArguments; // of the last bare encode, for the record
        // Instructions of the whole process tree (perf stat), -1 where perf cannot count: the
        // job (the benchmark process that runs it included), the bare encode, and the job's
        // own encode run with its preview, alone.
        QList<Measure::InstructionCounter::Count> jobInstructions;
        QList<Measure::InstructionCounter::Count> bareInstructions;
        QList<Measure::InstructionCounter::Count> previewInstructions;
    };

    struct ProbeFigures
    {
        QList<Encoder> working;
        QList<double> probeWallMs;
        QList<QList<double>> singleWallMs; // per catalogue entry
        QList<bool> singleWorked;
    };

    bool runProbe(ProbeFigures &figures) const;
    qint64 runSingleTest(Encoder encoder, bool *worked) const;
    QString ensureClip(const QSize &size, QString *errorText) const;
    JobSample runJob(const Case &benchCase, const QString &outputPath) const;
    bool runBare(Case &benchCase, const QString &outputPath, bool reencodeAudio,
                 QString *errorText) const;

    void printProbe(const ProbeFigures &figures) const;
    void printCases(const QList<Case> &cases) const;
    void printInstructions(const QList<Case> &cases) const;

    BenchOptions options;
    Measure::InstructionCounter counter;
};
