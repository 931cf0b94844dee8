#pragma once

#include "bench/JobRunner.h"
#include "bench/Measure.h"

#include <QList>
#include <QString>

struct SizeBenchOptions
{
    QString ffmpegPath;
    QString benchPath; // this program, started once per job
    QString cacheDir;
    QString label;
    bool full = false; // with the clips of three and ten minutes
    int rounds = 2;    // of the size-limited and the quality job, for their time
    // Instead of the accuracy: the first pass's share of two-pass jobs by resolution, or the
    // cost of limited jobs against quality jobs on clips that fit at the quality and that do not.
    bool passShare = false;
    bool capCost = false;
};

// How close size-limited jobs come to their limit over a set of clips (10 s to 10 min, 480p to
// 1080p, noisy and calm), and what such a job costs against a quality job on the same clip.
// Prints markdown tables.
class SizeBench
{
public:
    explicit SizeBench(const SizeBenchOptions &options);

    int run();

private:
    int runPassShare();
    int runCapCost();
    struct Clip
    {
        QString name;
        int height = 0;
        int seconds = 0;
        bool noisy = false;
        int limitMb = 0;
        QString path;
        JobSample job;
    };

    QString ensureClip(const Clip &clip, QString *errorText) const;
    // A size-limited and a quality job on the clip, in turn, for a row each of the time table.
    bool timeJobs(const Clip &clip, const QString &output) const;
    // One job in a fresh process; counted: under the instruction counter (see counter).
    JobSample runJob(const QString &input, const QString &output, int limitMb,
                     bool counted = false) const;

    SizeBenchOptions options;
    Measure::InstructionCounter counter;
};
