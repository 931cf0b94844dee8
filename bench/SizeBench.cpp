/*
 * Measures how close size-limited compression jobs come to their limit, then what such jobs cost
 * in time against quality jobs on the same clip. The clips are generated through ffmpeg, each job
 * runs in a fresh child process of this same program, and its output is deleted once the sample is
 * back. The accuracy jobs come first and store path and sample in the clip records, which the size
 * table and the timing step then read. Tables go to standard output, progress to standard error,
 * and the exit code carries the verdict on the size goal.
 */
#include "bench/SizeBench.h"

#include "bench/ClipCache.h"
#include "bench/Measure.h"
#include "bench/Streams.h"
#include "app/Display.h"
#include "engine/SizeTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Turns milliseconds into seconds with one decimal: 12345 gives 12.3. A negative time gives a dash
// instead of a number.
QString seconds(qint64 ms)
{
    return ms < 0 ? QStringLiteral("–") : QString::number(double(ms) / 1000, 'f', 1);
}

// From 60 s up only whole minutes are shown and the rest is dropped: 180 gives 3 min, and 90 would
// give 1 min. The lengths used here are 10 s or full minutes, so they lose nothing.
QString lengthText(int seconds)
{
    return seconds >= 60 ? QStringLiteral("%1 min").arg(seconds / 60)
                         : QStringLiteral("%1 s").arg(seconds);
}

// 1.0 is a file exactly at its limit and anything above is over it. The limit is widened to 64
// bits before the multiplication, so the product in bytes cannot overflow an int.
double ratioOf(const JobSample &job, int limitMb)
{
    return double(job.outputBytes) / double(qint64(limitMb) * BytesPerMb);
}

} // namespace

SizeBench::SizeBench(const SizeBenchOptions &options)
    : options(options)
{}

// Returns 0 only if all jobs succeeded and the lowest and highest ratio lie inside the goal. A
// failed clip or job ends the run with 1 at once, so the size table is never printed from part of
// the set.
int SizeBench::run()
{
    printHeading(QStringLiteral("Size limit"), options.label);

    // Limits of the kind people have (a chat, a mail, a form), about what each clip needs for a
    // watchable picture; the inputs are several times larger.
    QList<Clip> clips{
        {QStringLiteral("noisy"), 480, 10, true, 2, {}, {}},
        {QStringLiteral("noisy"), 1080, 10, true, 5, {}, {}},
        {QStringLiteral("calm"), 720, 10, false, 1, {}, {}},
        {QStringLiteral("noisy"), 720, 60, true, 5, {}, {}},
        {QStringLiteral("calm"), 480, 60, false, 3, {}, {}},
        {QStringLiteral("calm"), 1080, 60, false, 10, {}, {}},
    };
    // The long clips go to the end of the list, because the timing step further down picks its two
    // clips by position.
    if (options.full) {
        clips.append({QStringLiteral("noisy"), 1080, 180, true, 25, {}, {}});
        clips.append({QStringLiteral("noisy"), 480, 600, true, 25, {}, {}});
        clips.append({QStringLiteral("calm"), 720, 600, false, 50, {}, {}});
    }

    // The folder and what is left in it are deleted when this object goes out of scope, on the
    // early returns too.
    QTemporaryDir work;
    if (!work.isValid()) {
        diag() << "cannot make a temporary folder\n";
        return 1;
    }
    // All jobs write to this one path, so they have to run one after another, with the file
    // removed in between.
    const QString output = work.filePath(QStringLiteral("out_compressed.mp4"));

    QList<double> ratios;
    // Iterates by reference: the path and the job sample stored here are needed again for the
    // table and by timeJobs().
    for (Clip &clip : clips) {
        QString errorText;
        clip.path = ensureClip(clip, &errorText);
        if (clip.path.isEmpty()) {
            diag() << "cannot make a clip: " << errorText << '\n';
            return 1;
        }
        clip.job = runJob(clip.path, output, clip.limitMb);
        // Removed before the status is looked at, so a failed job leaves nothing behind either.
        // The size is already in the sample.
        QFile::remove(output);
        if (clip.job.status != Succeeded) {
            diag() << clip.path << ": the job did not succeed: " << clip.job.message << '\n';
            return 1;
        }
        ratios.append(ratioOf(clip.job, clip.limitMb));
        diag() << QFileInfo(clip.path).fileName() << ": " << ratios.constLast() << '\n';
        diag().flush();
    }

    out() << "Size-limited jobs with x264 (two passes), one job a clip:\n\n";
    out() << "| Clip | Length | Picture | Content | Input | Limit | Result | Result ÷ limit | "
             "Bar steady, 100 % once | Job wall (s) |\n";
    out() << "|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Clip &clip : std::as_const(clips)) {
        out() << "| " << QFileInfo(clip.path).fileName() << " | " << lengthText(clip.seconds)
              << " | " << clip.height << "p | " << clip.name << " | "
              << formatSize(QFileInfo(clip.path).size()) << " | " << clip.limitMb << " MB | "
              << formatSize(clip.job.outputBytes) << " | "
              << QString::number(ratioOf(clip.job, clip.limitMb), 'f', 3) << " | "
              << (clip.job.barSteady && clip.job.fullBars == 1 ? "yes" : "**no**") << " | "
              << seconds(clip.job.wallMs) << " |\n";
    }
    // Dereferencing both iterators needs a list that is not empty. It holds one ratio per clip
    // here, since the loop above either appends one or returns.
    const auto [lowest, highest] = std::minmax_element(ratios.cbegin(), ratios.cend());
    // Both ends count as met. The test uses the unrounded ratios, so 1.0004 is printed as 1.000
    // and still misses the goal. The median is only shown and decides nothing.
    const bool met = *lowest >= 0.85 && *highest <= 1.0;
    out() << "\nResult ÷ limit over " << ratios.size() << " clips: min "
          << QString::number(*lowest, 'f', 3) << ", median "
          << QString::number(Measure::median(ratios), 'f', 3) << ", max "
          << QString::number(*highest, 'f', 3)
          << " (goal 0.85 to 1.00: " << (met ? "met" : "**not met**") << ")\n\n";
    out().flush();

    // The price of two passes: on the clip of the window's own test, and on a calm one, where
    // the quality level makes a small file and the limit has room.
    out() << "Size-limited jobs against quality jobs (標準) on the same clip, medians of "
          << options.rounds << " rounds (A B A B):\n\n";
    out() << "| Clip | Job | Result | Wall (s) | ffmpeg CPU (s) | User instructions (billions) "
             "|\n|---|---|---|---|---|---|\n";
    // Positions in the list above: 3 is the noisy 720p clip of one minute with a 5 MB limit, 5 the
    // calm 1080p one with 10 MB. Inserting or reordering clips before them changes what is timed.
    for (const int index : {3, 5}) {
        if (!timeJobs(clips.at(index), output))
            return 1;
    }
    out() << "\nUser instructions are those of the whole process tree (perf stat), "
             "which hardly move with the machine's load.\n\n";
    out().flush();
    // The timings have no say in the exit code; only the size goal does.
    return met ? 0 : 1;
}

// Alternates the two kinds of job within each round, so that a slow change in the machine's load
// falls on both alike. Returns false at the first failed job, before any row is printed. Needs
// clip.path to be filled in and at least one round.
bool SizeBench::timeJobs(const Clip &clip, const QString &output) const
{
    QList<double> wall[2], cpu[2], instructions[2];
    qint64 bytes[2] = {0, 0};
    for (int round = 0; round < options.rounds; ++round) {
        // 0: with the limit, 1: the quality level alone.
        for (int kind = 0; kind < 2; ++kind) {
            // A limit of 0 makes runJob() leave the limit out, which turns the job into a plain
            // quality job. Both kinds run under the counter, so its overhead is on both sides of
            // the comparison.
            const JobSample job = runJob(clip.path, output, kind == 0 ? clip.limitMb : 0, true);
            // The counter keeps the count of its latest run, so it has to be read before the next
            // job starts.
            instructions[kind].append(double(counter.lastCount().user));
            QFile::remove(output);
            if (job.status != Succeeded) {
                diag() << "a timed job did not succeed: " << job.message << '\n';
                return false;
            }
            wall[kind].append(double(job.wallMs));
            cpu[kind].append(double(job.ffmpegCpuMs));
            // Overwritten in each round: the table shows the size from the last round, not a
            // median.
            bytes[kind] = job.outputBytes;
        }
    }
    // Instructions in billions with one decimal, so 15300000000 gives 15.3. A negative median
    // gives a dash.
    const auto giga = [](const QList<double> &counts) {
        const double median = Measure::median(counts);
        return median < 0 ? QStringLiteral("–") : QString::number(median / 1e9, 'f', 1);
    };
    const QString names[2] = {QStringLiteral("size limit %1 MB (two passes)").arg(clip.limitMb),
                              QStringLiteral("quality 標準 (one pass)")};
    for (int kind = 0; kind < 2; ++kind)
        out() << "| " << QFileInfo(clip.path).fileName() << " | " << names[kind] << " | "
              << formatSize(bytes[kind]) << " | " << seconds(qint64(Measure::median(wall[kind])))
              << " | " << seconds(qint64(Measure::median(cpu[kind]))) << " | "
              << giga(instructions[kind]) << " |\n";
    // The medians are divided, not the single rounds: 30 s with the limit against 20 s without
    // gives 1.50. The instruction ratio is left as a dash when the counter is not available.
    out() << "| | limit ÷ quality | | "
          << QString::number(Measure::median(wall[0]) / Measure::median(wall[1]), 'f', 2) << " | "
          << QString::number(Measure::median(cpu[0]) / Measure::median(cpu[1]), 'f', 2) << " | "
          << (counter.available()
                  ? QString::number(
                        Measure::median(instructions[0]) / Measure::median(instructions[1]), 'f', 2)
                  : QStringLiteral("–"))
          << " |\n";
    out().flush();
    return true;
}

QString SizeBench::ensureClip(const Clip &clip, QString *errorText) const
{
    // Noisy: every frame new grain, the hardest case for a limit. Calm: moving shapes on flat
    // colour, as a screen recording or a still scene. Both at a high quality, so that the
    // input is several times the limit.
    const int width = clip.height * 16 / 9 / 2 * 2;
    // The width above is 16:9, rounded down to an even number because yuv420p halves both
    // dimensions for colour: 480 gives 853 and then 852, while 720 gives 1280.
    QString source = QStringLiteral("testsrc2=s=%1x%2:r=30").arg(width).arg(clip.height);
    if (clip.noisy)
        source += QStringLiteral(",noise=alls=20:allf=t+u");
    // The file name carries content, picture size and length, for example
    // size-noisy-1280x720-60s.mp4, so clips that differ in these do not share a file. Both lavfi
    // sources are endless; -t stands after the two inputs and so cuts the output to the clip's
    // length. Splitting at spaces works because no option value in that string contains one.
    return cachedClip(options.ffmpegPath, options.cacheDir,
                      QStringLiteral("size-%1-%2x%3-%4s.mp4")
                          .arg(clip.name)
                          .arg(width)
                          .arg(clip.height)
                          .arg(clip.seconds),
                      QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                  QStringLiteral("-i"), source, QStringLiteral("-f"),
                                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("sine=frequency=440:sample_rate=48000"),
                                  QStringLiteral("-t"), QString::number(clip.seconds)} +
                          QStringLiteral("-map 0:v -map 1:a -c:v libx264 -preset ultrafast -crf %1 "
                                         "-pix_fmt yuv420p -c:a aac -b:a 128k -ac 2")
                              .arg(clip.noisy ? 28 : 18)
                              .split(QLatin1Char(' ')),
                      errorText);
}

// Builds the command line that main() hands to runOneJob(). The quality is not passed, so the
// child uses its default level, and the ffmpeg path is passed so that parent and child use the
// same one.
JobSample SizeBench::runJob(const QString &input, const QString &output, int limitMb,
                            bool counted) const
{
    QStringList args{QStringLiteral("--job"),
                     QStringLiteral("--ffmpeg"),
                     options.ffmpegPath,
                     QStringLiteral("--input"),
                     input,
                     QStringLiteral("--output"),
                     output,
                     QStringLiteral("--encoder"),
                     QString::number(int(Encoder::X264))};
    if (limitMb > 0)
        args += {QStringLiteral("--limit-mb"), QString::number(limitMb)};
    if (!counted)
        return runJobInChild(options.benchPath, args);
    // The counter supplies both the program to start and its arguments, wrapping the bench's own
    // command line. The two calls belong together and must get the same program path.
    return runJobInChild(counter.program(options.benchPath),
                         counter.arguments(options.benchPath, args));
}
