/*
 * Measures one compression job and carries the figures between processes as a line of text. In the
 * child, run() drives a Compressor through an event loop, notes times and progress marks as its
 * signals arrive, and works the sample out of them when the job has ended. toLine() turns that
 * sample into text; in the parent, runJobInChild() starts the program, waits for it and lets
 * fromLine() find the sample in its output. Writer and reader agree only through the field names,
 * so the two must change together.
 */
#include "bench/JobRunner.h"

#include "bench/Measure.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace {

// Marks the result line, so that other text on standard output is passed over.
const QString LinePrefix = QStringLiteral("kirimo-bench-job");
const QList<int> EstimatePercents{25, 50, 75};

} // namespace

QString JobSample::toLine() const
{
    QStringList fields{LinePrefix,
                       QStringLiteral("status=%1").arg(status),
                       QStringLiteral("audioConverted=%1").arg(audioConverted ? 1 : 0),
                       QStringLiteral("wallMs=%1").arg(wallMs),
                       QStringLiteral("ffmpegCpuMs=%1").arg(ffmpegCpuMs),
                       QStringLiteral("selfCpuMs=%1").arg(selfCpuMs),
                       QStringLiteral("peakKiB=%1").arg(peakKiB),
                       QStringLiteral("frames=%1").arg(frames),
                       QStringLiteral("tailMs=%1").arg(tailMs),
                       QStringLiteral("outputBytes=%1").arg(outputBytes),
                       QStringLiteral("firstPassAtMs=%1").arg(firstPassAtMs),
                       QStringLiteral("secondPassAtMs=%1").arg(secondPassAtMs),
                       QStringLiteral("lastProgressAtMs=%1").arg(lastProgressAtMs),
                       QStringLiteral("barSteady=%1").arg(barSteady ? 1 : 0),
                       QStringLiteral("fullBars=%1").arg(fullBars)};
    // One field per estimate: 25 % with 12 s shown and 13.5 s real becomes est25=12/13.5.
    for (const EstimatePoint &point : estimates)
        fields.append(QStringLiteral("est%1=%2/%3")
                          .arg(point.percent)
                          .arg(point.shownSec)
                          .arg(point.realSec));
    // The message goes last: it may hold spaces.
    fields.append(QStringLiteral("message=%1").arg(message));
    return fields.join(QLatin1Char(' '));
}

JobSample JobSample::fromLine(const QString &line)
{
    JobSample sample;
    // A default sample has status Failed and wallMs -1; with this message it stands for a run that
    // gave no result line.
    sample.message = QStringLiteral("no result from the job run");
    if (!line.startsWith(LinePrefix))
        return sample;
    // The first match is the field itself, as the fields before it hold only numbers. The 9
    // skipped below is the length of " message="; all that follows belongs to the message, spaces
    // and equals signs included.
    const qsizetype messageAt = line.indexOf(QLatin1String(" message="));
    sample.message = messageAt < 0 ? QString() : line.mid(messageAt + 9);
    // Without a message messageAt is -1, and left() then returns the whole line.
    const QStringList fields = line.left(messageAt).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The order of the fields does not matter. An unknown key, the prefix among them, is passed
    // over, and a missing one keeps its default.
    for (const QString &field : fields) {
        const QString key = field.section(QLatin1Char('='), 0, 0);
        const QString value = field.section(QLatin1Char('='), 1);
        if (key == QLatin1String("status"))
            sample.status = value.toInt();
        else if (key == QLatin1String("audioConverted"))
            sample.audioConverted = value == QLatin1String("1");
        else if (key == QLatin1String("wallMs"))
            sample.wallMs = value.toLongLong();
        else if (key == QLatin1String("ffmpegCpuMs"))
            sample.ffmpegCpuMs = value.toLongLong();
        else if (key == QLatin1String("selfCpuMs"))
            sample.selfCpuMs = value.toLongLong();
        else if (key == QLatin1String("peakKiB"))
            sample.peakKiB = value.toLongLong();
        else if (key == QLatin1String("frames"))
            sample.frames = value.toInt();
        else if (key == QLatin1String("tailMs"))
            sample.tailMs = value.toLongLong();
        else if (key == QLatin1String("outputBytes"))
            sample.outputBytes = value.toLongLong();
        else if (key == QLatin1String("firstPassAtMs"))
            sample.firstPassAtMs = value.toLongLong();
        else if (key == QLatin1String("secondPassAtMs"))
            sample.secondPassAtMs = value.toLongLong();
        else if (key == QLatin1String("lastProgressAtMs"))
            sample.lastProgressAtMs = value.toLongLong();
        else if (key == QLatin1String("barSteady"))
            sample.barSteady = value == QLatin1String("1");
        else if (key == QLatin1String("fullBars"))
            sample.fullBars = value.toInt();
        else if (key.startsWith(QLatin1String("est")))
            sample.estimates.append({key.mid(3).toInt(),
                                     value.section(QLatin1Char('/'), 0, 0).toDouble(),
                                     value.section(QLatin1Char('/'), 1, 1).toDouble()});
    }
    return sample;
}

JobSample runJobInChild(const QString &program, const QStringList &args)
{
    // A fresh process per job, so that its peak resident memory belongs to this job alone.
    QProcess child;
    // The child's errors go straight to this process's error output; only standard output is kept
    // for parsing.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, args);
    // -1 lifts the default limit of 30 seconds, which a long job would pass.
    child.waitForFinished(-1);
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const JobSample sample = JobSample::fromLine(line.trimmed());
        // run() sets wallMs to an elapsed time, so a value below 0 means that the line held no
        // sample.
        if (sample.wallMs >= 0)
            return sample;
    }
    return JobSample::fromLine(QString());
}

JobRunner::JobRunner(QObject *parent)
    : QObject(parent)
{
    // Roughly what the window does with each signal: labels, a bar text and the picture.
    connect(&compressor, &Compressor::statusChanged, this,
            [this](const QString &text) { statusText = text; });
    // The conversion runs in this process, so its cost lands in selfCpuMs.
    connect(&compressor, &Compressor::previewFrame, this,
            [this](const QImage &image) { preview = QPixmap::fromImage(image); });
    // A percentage below 0 clears the text; 42.5 with 30 s left gives "42.5% 30".
    connect(&compressor, &Compressor::progressChanged, this,
            [this](double percent, qlonglong remainingSec) {
                progressText =
                    percent < 0
                        ? QString()
                        : QStringLiteral("%1% %2").arg(percent, 0, 'f', 1).arg(remainingSec);
            });
}

JobSample JobRunner::run(const CompressRequest &request)
{
    JobSample sample;
    // A runner can be used again, so the marks of an earlier run must go.
    marks.clear();
    QElapsedTimer wall;
    QEventLoop loop;
    bool done = false;
    CompressResult result;

    // These four connections write to locals of run() and must be cut before it returns. They come
    // on top of the constructor's, which stay for as long as the runner lives.
    const QMetaObject::Connection onProgress =
        connect(&compressor, &Compressor::progressChanged, this,
                [this, &wall](double percent, qlonglong remainingSec) {
                    marks.append({wall.elapsed(), percent, remainingSec});
                });
    const QMetaObject::Connection onStatus = connect(
        &compressor, &Compressor::statusChanged, this, [&sample, &wall](const QString &text) {
            // Only the first status text with each of these marks sets its time. The match is on
            // the wording, so a text without it leaves the time at -1.
            if (text.contains(QStringLiteral("1 回目")) && sample.firstPassAtMs < 0)
                sample.firstPassAtMs = wall.elapsed();
            if (text.contains(QStringLiteral("2 回目")) && sample.secondPassAtMs < 0)
                sample.secondPassAtMs = wall.elapsed();
        });
    const QMetaObject::Connection onFrame =
        connect(&compressor, &Compressor::previewFrame, this, [&sample] { ++sample.frames; });
    const QMetaObject::Connection onFinished = connect(&compressor, &Compressor::finished, this,
                                                       [&](const CompressResult &finishedResult) {
                                                           result = finishedResult;
                                                           // The flag is needed beside quit(): a quit() before
                                                           // exec() is lost, and exec() would then wait for an
                                                           // end that has already come.
                                                           done = true;
                                                           loop.quit();
                                                       });

    // Both CPU counters run from the start of the process, so the values before the job are
    // subtracted below.
    const qint64 selfBefore = Measure::selfCpuMs();
    const qint64 childrenBefore = Measure::childrenCpuMs();
    wall.start();
    compressor.start(request);
    // A job whose ffmpeg cannot start ends inside start().
    if (!done)
        loop.exec();
    sample.wallMs = wall.elapsed();
    sample.selfCpuMs = Measure::selfCpuMs() - selfBefore;
    sample.ffmpegCpuMs = Measure::childrenCpuMs() - childrenBefore;
    // Unlike the CPU times this is no difference but the peak over the whole life of the process,
    // so it describes one job only if the process runs no other.
    sample.peakKiB = Measure::peakResidentKiB();

    disconnect(onProgress);
    disconnect(onStatus);
    disconnect(onFrame);
    disconnect(onFinished);

    sample.status = result.status;
    // A file that does not exist gives 0, not -1.
    sample.outputBytes = QFileInfo(request.outputPath).size();
    double lastPercent = 0;
    // A percentage below 0 is no position of the bar and is skipped. With 40, 100, 100, 30, 100
    // the bar arrives at 100 twice, so fullBars is 2, and the step from 100 to 30 makes barSteady
    // false for good.
    for (const ProgressMark &mark : std::as_const(marks)) {
        if (mark.percent < 0)
            continue;
        sample.barSteady = sample.barSteady && mark.percent >= lastPercent;
        sample.fullBars += mark.percent >= 100 && lastPercent < 100 ? 1 : 0;
        lastPercent = mark.percent;
    }
    sample.audioConverted = result.audioConverted;
    sample.message = result.message;
    if (!marks.isEmpty()) {
        // The last report counts even if its percentage is negative. With a wall time of 60000 ms
        // and a last mark at 58500 ms, tailMs is 1500.
        sample.tailMs = sample.wallMs - marks.constLast().atMs;
        sample.lastProgressAtMs = marks.constLast().atMs;
    }
    for (const int percent : EstimatePercents) {
        EstimatePoint point;
        point.percent = percent;
        for (const ProgressMark &mark : std::as_const(marks)) {
            // The first mark at or past the percentage that also has a remaining time decides. In
            // a job of 60000 ms, a mark at 20000 ms with 26 % and 38 s left gives 38 shown against
            // 40 real for the 25 % point.
            if (mark.percent >= percent && mark.remainingSec >= 0) {
                point.shownSec = double(mark.remainingSec);
                point.realSec = double(sample.wallMs - mark.atMs) / 1000;
                break;
            }
        }
        // A percentage that was not reached with a known remaining time keeps -1 in both figures,
        // so the list has one entry per percentage whatever happened.
        sample.estimates.append(point);
    }
    return sample;
}
