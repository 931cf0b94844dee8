#pragma once

#include "engine/Compressor.h"

#include <QList>
#include <QPixmap>
#include <QString>

// The remaining time a job showed when it first reached a percentage, against the time that
// was really left until its finished().
struct EstimatePoint
{
    int percent = 0;
    double shownSec = -1;
    double realSec = -1;
};

// What one job cost and showed, measured inside the process that ran it.
struct JobSample
{
    int status = Failed;
    bool audioConverted = false;
    qint64 wallMs = -1;
    qint64 ffmpegCpuMs = -1;
    qint64 selfCpuMs = -1;
    qint64 peakKiB = -1;
    int frames = 0;
    qint64 tailMs = -1;      // from the last progress report to finished()
    qint64 outputBytes = -1; // the result's size
    // Two-pass jobs: when the first pass began and the second began, and the last progress
    // report, in ms from the start; -1 where there was none.
    qint64 firstPassAtMs = -1;
    qint64 secondPassAtMs = -1;
    qint64 lastProgressAtMs = -1;
    bool barSteady = true; // the percentage never went back
    int fullBars = 0;      // times the bar arrived at 100 % (from below)
    QList<EstimatePoint> estimates;
    QString message;

    // One line of text, so that a child run can hand its sample to the parent.
    QString toLine() const;
    static JobSample fromLine(const QString &line);
};

// Runs program with args (this benchmark with --job, perhaps under a counter) in a fresh
// process, so that its peak resident memory belongs to that job alone, and reads the sample
// the job prints.
JobSample runJobInChild(const QString &program, const QStringList &args);

// Runs one job through a Compressor with all four signals connected and handled as the
// window handles them (each preview image becomes a QPixmap), and measures it.
class JobRunner : public QObject
{
    Q_OBJECT

public:
    explicit JobRunner(QObject *parent = nullptr);

    JobSample run(const CompressRequest &request);

private:
    struct ProgressMark
    {
        qint64 atMs;
        double percent;
        qlonglong remainingSec;
    };

    Compressor compressor;
    QString statusText;
    QString progressText;
    QPixmap preview;
    QList<ProgressMark> marks;
};
