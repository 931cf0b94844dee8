/*
 * Measures the program's compression job against a bare ffmpeg encode of the same clip and prints
 * the results as Markdown tables with a verdict on each goal. run() starts with the encoder probe,
 * whose result decides which encoders are tried, then makes the clips and runs job and bare encode
 * in pairs, round by round. Samples gather in the cases, and the printing methods reduce them
 * mostly to medians. The shared instruction counter holds the last run's count, so it has to be
 * read before the next counted run. The report goes to out(), progress and errors to diag().
 */
#include "bench/Benchmark.h"

#include "bench/ClipCache.h"
#include "bench/Measure.h"
#include "bench/Streams.h"
#include "encoders/EncoderProbe.h"
#include "engine/CommandLine.h"
#include "engine/OutputFile.h"
#include "process/ChildProcess.h"
#include "process/ProcessUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

// The heading in printCases() says 30 fps as plain text, so a change here needs one there too.
constexpr int ClipFps = 30;
constexpr int JobQuality = 1;
// 120 MB, the memory goal of a 1080p job.
constexpr qint64 MemoryGoalKiB = 120'000'000 / 1024;
// A ratio, where the next one is a percentage: 1.03 lets a job take 3 % longer than the bare
// encode.
constexpr double JobRatioGoal = 1.03;
constexpr double KirimoCpuGoalPercent = 2.0;
constexpr double ProbeRatioGoal = 1.2;
// Instructions of a job against the bare encode: small pictures cost the preview relatively more.
double instructionGoal(const QSize &size)
{
    return size.height() < 720 ? 1.02 : 1.01;
}

// Turns milliseconds into seconds: 12345 becomes 12.35 or so with two decimals. A negative time
// stands for no measurement and gives a dash.
QString seconds(double ms, int decimals = 2)
{
    return ms < 0 ? QStringLiteral("–") : QString::number(ms / 1000, 'f', decimals);
}

QString ratioText(double ratio, int decimals = 3)
{
    return ratio < 0 ? QStringLiteral("–") : QString::number(ratio, 'f', decimals);
}

QString caseName(const QSize &size, Encoder encoder)
{
    return QStringLiteral("%1p %2").arg(size.height()).arg(encoderCodecName(encoder));
}

QList<double> toDoubles(const QList<qint64> &values)
{
    QList<double> doubles;
    for (const qint64 value : values)
        doubles.append(double(value));
    return doubles;
}

// Picks one figure out of each job by the given function and widens it to double, the type the
// medians are taken of. The order of the jobs is kept.
template <typename Field> QList<double> jobField(const QList<JobSample> &jobs, Field field)
{
    QList<double> values;
    for (const JobSample &job : jobs)
        values.append(double(field(job)));
    return values;
}

// Median of the user-space or of all instructions of some runs, in billions.
double giga(const QList<Measure::InstructionCounter::Count> &counts, bool user)
{
    QList<double> values;
    for (const Measure::InstructionCounter::Count &count : counts)
        values.append(double(user ? count.user : count.all));
    return Measure::median(values) / 1e9;
}

// A missed goal is set in bold, so that it stands out in the table.
QString yesNo(bool met)
{
    return met ? QStringLiteral("yes") : QStringLiteral("**no**");
}

} // namespace

Benchmark::Benchmark(const BenchOptions &options)
    : options(options)
{}

// Returns 1 as soon as a step fails, without the result tables, and 0 once the report is printed.
// A missed goal shows only in the report, not in the return value.
int Benchmark::run()
{
    printHeading(QStringLiteral("Kirimo benchmark"), options.label);

    ProbeFigures probe;
    if (!runProbe(probe))
        return 1;
    printProbe(probe);

    // X264 comes first and is measured whatever the probe reports; the loop skips it so that it
    // does not get a second case.
    QList<Encoder> encoders{Encoder::X264};
    for (const Encoder encoder : std::as_const(probe.working)) {
        if (encoder != Encoder::X264)
            encoders.append(encoder);
    }

    QList<Case> cases;
    for (const int height : std::as_const(options.heights)) {
        // Integer steps give a 16:9 width rounded down to an even number, which yuv420p needs:
        // 1080 gives 1920, while 480 gives 853 and then 852.
        const QSize size(height * 16 / 9 / 2 * 2, height);
        QString errorText;
        const QString clip = ensureClip(size, &errorText);
        if (clip.isEmpty()) {
            diag() << "cannot make the " << height << "p clip: " << errorText << '\n';
            return 1;
        }
        for (const Encoder encoder : std::as_const(encoders)) {
            Case benchCase;
            benchCase.clipPath = clip;
            benchCase.size = size;
            benchCase.encoder = encoder;
            // Heights from 1080 up can have a round count of their own; zero or less there means
            // the general count applies.
            benchCase.rounds =
                height >= 1080 && options.rounds1080 > 0 ? options.rounds1080 : options.rounds;
            cases.append(benchCase);
        }
    }

    // The folder and what is left in it go away when run() returns, on the early returns too.
    QTemporaryDir workDir;
    if (!workDir.isValid()) {
        diag() << "cannot make a temporary folder\n";
        return 1;
    }
    const QString outputPath = workDir.filePath(QStringLiteral("out_compressed.mp4"));

    int maxRounds = 0;
    for (const Case &benchCase : std::as_const(cases))
        maxRounds = std::max(maxRounds, benchCase.rounds);
    // Rounds are the outer loop, so each case gets one pair per round and a slow change in the
    // machine's load spreads over the cases. With 5 rounds in general and 3 for 1080p, the last
    // two rounds skip the 1080p cases.
    for (int round = 0; round < maxRounds; ++round) {
        for (Case &benchCase : cases) {
            if (round >= benchCase.rounds)
                continue;
            const JobSample job = runJob(benchCase, outputPath);
            // Has to be read before runBare(), whose own counted runs replace the last count.
            benchCase.jobInstructions.append(counter.lastCount());
            QFile::remove(outputPath);
            if (job.status != Succeeded) {
                diag() << caseName(benchCase.size, benchCase.encoder)
                       << ": the job did not succeed: " << job.message << '\n';
                return 1;
            }
            benchCase.jobs.append(job);

            QString errorText;
            // The bare encode treats the audio as the job just did, converted or not; otherwise
            // the pair would not do the same work. This is why the job runs first.
            const bool bareOk = runBare(benchCase, outputPath, job.audioConverted, &errorText);
            // The bare encode writes to the temporary name, not to outputPath. Removed before the
            // check, so a failed run leaves no partial file either.
            QFile::remove(temporaryOutputPath(outputPath));
            if (!bareOk) {
                diag() << caseName(benchCase.size, benchCase.encoder)
                       << ": the bare encode failed: " << errorText << '\n';
                return 1;
            }
            // constLast() is this round's time, since a successful runBare() has just appended it.
            diag() << "round " << round + 1 << '/' << benchCase.rounds << ' '
                   << caseName(benchCase.size, benchCase.encoder) << ": job "
                   << seconds(double(job.wallMs)) << " s, bare "
                   << seconds(double(benchCase.bareWallMs.constLast())) << " s\n";
            diag().flush();
        }
    }

    printCases(cases);
    printInstructions(cases);

    // The goals, judged on the worst case of this run.
    double worstJobRatio = 0;
    double worstCpuPercent = 0;
    // Stays at -1 when no case is 1080 high or more, and the memory row is then left out.
    qint64 peak1080KiB = -1;
    for (const Case &benchCase : std::as_const(cases)) {
        const double jobWall =
            Measure::median(jobField(benchCase.jobs, [](const JobSample &j) { return j.wallMs; }));
        const double bareWall = Measure::median(toDoubles(benchCase.bareWallMs));
        // Median against median for each case, then the highest: job 10200 ms and bare 10000 ms
        // give 1.02, which is within the goal.
        worstJobRatio = std::max(worstJobRatio, jobWall / bareWall);
        const double self = Measure::median(
            jobField(benchCase.jobs, [](const JobSample &j) { return j.selfCpuMs; }));
        const double ffmpeg = Measure::median(
            jobField(benchCase.jobs, [](const JobSample &j) { return j.ffmpegCpuMs; }));
        // In percent of ffmpeg's CPU time during the same jobs: 150 ms against 10000 ms gives 1.5.
        worstCpuPercent = std::max(worstCpuPercent, 100 * self / ffmpeg);
        if (benchCase.size.height() >= 1080) {
            // Memory is judged on the highest peak of any single job, not on a median, so one bad
            // round is enough to miss the goal.
            for (const JobSample &job : std::as_const(benchCase.jobs))
                peak1080KiB = std::max(peak1080KiB, job.peakKiB);
        }
    }
    // The runs are reduced to a median per encoder first, and the slowest encoder is then taken,
    // so a single slow run does not set the bar.
    double slowestSingle = 0;
    for (const QList<double> &runs : std::as_const(probe.singleWallMs))
        slowestSingle = std::max(slowestSingle, Measure::median(runs));
    const double probeRatio = Measure::median(probe.probeWallMs) / slowestSingle;

    out() << "\n| Goal | Measured (worst case) | Met |\n|---|---|---|\n";
    // Judged on the user-space count, which the machine's load does not move.
    for (const Case &benchCase : std::as_const(cases)) {
        const double bare = giga(benchCase.bareInstructions, true);
        // Without a positive base there is nothing to divide by, so the case gets no instruction
        // rows.
        if (bare <= 0)
            continue;
        const double goal = instructionGoal(benchCase.size);
        const double preview = giga(benchCase.previewInstructions, true) / bare;
        const double job = giga(benchCase.jobInstructions, true) / bare;
        out() << "| " << caseName(benchCase.size, benchCase.encoder)
              << ": encode with preview at most " << goal << " × bare (user instructions) | "
              << ratioText(preview) << " | " << yesNo(preview <= goal) << " |\n";
        out() << "| " << caseName(benchCase.size, benchCase.encoder) << ": whole job at most "
              << goal << " × bare (user instructions) | " << ratioText(job) << " | "
              << yesNo(job <= goal) << " |\n";
    }
    out() << "| job at most " << JobRatioGoal << " × bare encode (wall) | "
          << ratioText(worstJobRatio) << " | " << yesNo(worstJobRatio <= JobRatioGoal) << " |\n";
    out() << "| Kirimo CPU at most " << KirimoCpuGoalPercent << " % of ffmpeg's | "
          << QString::number(worstCpuPercent, 'f', 2) << " % | "
          << yesNo(worstCpuPercent <= KirimoCpuGoalPercent) << " |\n";
    out() << "| probe at most " << ProbeRatioGoal << " × its slowest single run | "
          << ratioText(probeRatio, 2) << " | " << yesNo(probeRatio <= ProbeRatioGoal) << " |\n";
    // The peak is compared in KiB but printed in decimal MB: 100000 KiB shows as 102.4 MB. The
    // limit of 120 MB is 117187 KiB after integer division, and the peak must stay below it.
    if (peak1080KiB >= 0)
        out() << "| under 120 MB resident during a 1080p job | "
              << QString::number(double(peak1080KiB) * 1024 / 1e6, 'f', 1) << " MB | "
              << yesNo(peak1080KiB < MemoryGoalKiB) << " |\n";
    // Other work on the machine shows here; both sides of a pair suffer it, but not equally.
    out() << "\nLoad average at the end: " << Measure::loadAverage() << "\n\n";
    out().flush();
    return 0;
}

// Times the whole probe and then each encoder test alone, round by round. The single results are
// stored by position in allEncoders(), the order printProbe() reads them in. The list of working
// encoders is the last round's.
bool Benchmark::runProbe(ProbeFigures &figures) const
{
    const QList<Encoder> &encoders = allEncoders();
    figures.singleWallMs = QList<QList<double>>(encoders.size());
    figures.singleWorked = QList<bool>(encoders.size(), false);

    for (int round = 0; round < options.probeRounds; ++round) {
        EncoderProbe probe(options.ffmpegPath, nullptr);
        QEventLoop loop;
        bool done = false;
        QObject::connect(&probe, &EncoderProbe::finished, &loop,
                         [&](const QList<Encoder> &available) {
                             figures.working = available;
                             done = true;
                             loop.quit();
                         });
        QElapsedTimer wall;
        wall.start();
        probe.start();
        // If finished() came during start(), quit() was called before the loop ran and exec()
        // would wait without end; the flag avoids that.
        if (!done)
            loop.exec();
        figures.probeWallMs.append(double(wall.elapsed()));

        // Each test alone, with the same arguments and process setup as inside the probe.
        for (qsizetype i = 0; i < encoders.size(); ++i) {
            bool worked = false;
            figures.singleWallMs[i].append(double(runSingleTest(encoders.at(i), &worked)));
            // Overwritten in each round, so the table shows whether the last one worked, while the
            // times of all rounds are kept.
            figures.singleWorked[i] = worked;
        }
    }
    // Happens when the round count is zero or less. Stopping here also spares printProbe() an
    // empty list, whose smallest and largest element it could not read.
    if (figures.probeWallMs.isEmpty()) {
        diag() << "no probe rounds\n";
        return false;
    }
    return true;
}

// Returns the wall time from before the start until the child has ended, whether it succeeded or
// not; worked tells the two apart.
qint64 Benchmark::runSingleTest(Encoder encoder, bool *worked) const
{
    ChildProcess run;
    // An encoder test that hangs is ended by this limit instead of blocking the benchmark.
    run.setTimeLimit(ProbeTimeoutMs);
    ChildEnd end;
    // Connected before the start, so that the end is caught however early it comes.
    QObject::connect(&run, &ChildProcess::ended, &run, [&end](const ChildEnd &e) { end = e; });
    QElapsedTimer wall;
    wall.start();
    run.start(options.ffmpegPath, EncoderProbe::testArguments(encoder));
    run.waitForEnded();
    const qint64 ms = wall.elapsed();
    *worked = end.clean();
    return ms;
}

QString Benchmark::ensureClip(const QSize &size, QString *errorText) const
{
    // Moving, noisy pictures at a high quality, so that decoding costs what a real file costs.
    const QString source = QStringLiteral("testsrc2=s=%1x%2:r=%3,noise=alls=20:allf=t+u")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(ClipFps);
    // The name carries size, frame rate and length, such as
    // testsrc2-noise-1920x1080-30fps-20s.mp4, so clips that differ in these do not share a file.
    // The noise and the encoding settings are not part of it. Both lavfi sources are endless, the
    // picture as well as the tone; -t ends them.
    return cachedClip(options.ffmpegPath, options.cacheDir,
                      QStringLiteral("testsrc2-noise-%1x%2-%3fps-%4s.mp4")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(ClipFps)
                          .arg(options.seconds),
                      QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                  QStringLiteral("-i"), source, QStringLiteral("-f"),
                                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("sine=frequency=440:sample_rate=48000"),
                                  QStringLiteral("-t"), QString::number(options.seconds)} +
                          QStringLiteral("-map 0:v -map 1:a -c:v libx264 -preset veryfast -crf 18 "
                                         "-pix_fmt yuv420p -c:a aac -b:a 160k")
                              .split(QLatin1Char(' ')),
                      errorText);
}

// The job runs in a process of its own, started through the counter, so its peak memory and
// instructions are not mixed with this process's. The encoder travels as its enum number, so both
// sides must agree on the values.
JobSample Benchmark::runJob(const Case &benchCase, const QString &outputPath) const
{
    return runJobInChild(
        counter.program(options.benchPath),
        counter.arguments(options.benchPath,
                          {QStringLiteral("--job"), QStringLiteral("--ffmpeg"), options.ffmpegPath,
                           QStringLiteral("--input"), benchCase.clipPath,
                           QStringLiteral("--output"), outputPath, QStringLiteral("--encoder"),
                           QString::number(int(benchCase.encoder))}));
}

// Encodes the clip with ffmpeg alone and, if instructions can be counted, once more with the
// preview. Results are added to benchCase; on failure errorText says why and false is returned.
bool Benchmark::runBare(Case &benchCase, const QString &outputPath, bool reencodeAudio,
                        QString *errorText) const
{
    // The job's own command line up to the compressed file: everything after it is the preview.
    const QStringList full =
        jobArguments(benchCase.clipPath, outputPath, benchCase.encoder, JobQuality, reencodeAudio);
    // Looks for an argument equal to the whole path, so the separators must be written the way
    // jobArguments() writes them.
    const qsizetype outputAt =
        full.indexOf(QDir::toNativeSeparators(temporaryOutputPath(outputPath)));
    if (outputAt < 0) {
        *errorText = QStringLiteral("the output path is not in the job's arguments");
        return false;
    }
    // The cut keeps the output path itself: found at index 20, it leaves the first 21 arguments.
    const QStringList args = full.mid(0, outputAt + 1);

    QProcess bare;
    ProcessUtil::prepareChild(bare);
    bare.setStandardOutputFile(QProcess::nullDevice());
    bare.setStandardErrorFile(QProcess::nullDevice());
    // The system adds a child's CPU time to this sum only once the child has ended and been waited
    // for, so the difference is taken after waitForFinished().
    const qint64 childrenBefore = Measure::childrenCpuMs();
    QElapsedTimer wall;
    wall.start();
    // Read-write, as in a job: ffmpeg then has the same open standard input.
    bare.start(counter.program(options.ffmpegPath), counter.arguments(options.ffmpegPath, args),
               QIODevice::ReadWrite);
    // -1 waits without a limit; the default of 30 seconds would be too short for a long encode.
    bare.waitForFinished(-1);
    const qint64 wallMs = wall.elapsed();
    const qint64 cpuMs = Measure::childrenCpuMs() - childrenBefore;
    // A process that never started still reports a normal exit with code 0, so the start error has
    // to be tested on its own.
    if (bare.error() == QProcess::FailedToStart || bare.exitStatus() != QProcess::NormalExit ||
        bare.exitCode() != 0) {
        *errorText = QStringLiteral("exit code %1").arg(bare.exitCode());
        return false;
    }
    // Added only after success, one entry per round, which keeps these lists in step with the
    // jobs; printCases() pairs them by index.
    benchCase.bareWallMs.append(wallMs);
    benchCase.bareCpuMs.append(cpuMs);
    benchCase.bareArguments = args;
    // Read before the run with preview below, which replaces the last count.
    benchCase.bareInstructions.append(counter.lastCount());
    // The run with preview serves the instruction count alone, so without a counter it is left out
    // and the bare encode is the whole result.
    if (!counter.available())
        return true;

    // The job's encode run with its preview, alone: what the preview adds, without the
    // inspection, the reading of the result and the benchmark process.
    QFile::remove(temporaryOutputPath(outputPath));
    QProcess previewed;
    ProcessUtil::prepareChild(previewed);
    previewed.setStandardOutputFile(QProcess::nullDevice());
    previewed.setStandardErrorFile(QProcess::nullDevice());
    previewed.start(counter.program(options.ffmpegPath),
                    counter.arguments(options.ffmpegPath, full), QIODevice::ReadWrite);
    previewed.waitForFinished(-1);
    if (previewed.exitStatus() != QProcess::NormalExit || previewed.exitCode() != 0) {
        *errorText =
            QStringLiteral("the encode with its preview: exit code %1").arg(previewed.exitCode());
        return false;
    }
    benchCase.previewInstructions.append(counter.lastCount());
    return true;
}

// Prints one row: the probe's median with its range, the slowest encoder test alone, their ratio,
// and each encoder's own median with its state. It needs at least one round, which runProbe()
// ensures by returning false otherwise.
void Benchmark::printProbe(const ProbeFigures &figures) const
{
    const QList<Encoder> &encoders = allEncoders();
    double slowest = 0;
    QString slowestName;
    QStringList singles;
    for (qsizetype i = 0; i < encoders.size(); ++i) {
        const double ms = Measure::median(figures.singleWallMs.at(i));
        // Keeps the name along with the time, so the table can say which encoder was the slowest.
        // On a tie the earlier one stays.
        if (ms > slowest) {
            slowest = ms;
            slowestName = encoderCodecName(encoders.at(i));
        }
        singles.append(QStringLiteral("%1 %2 (%3)")
                           .arg(encoderCodecName(encoders.at(i)))
                           .arg(ms, 0, 'f', 0)
                           .arg(figures.singleWorked.at(i) ? QStringLiteral("works")
                                                           : QStringLiteral("fails")));
    }
    const double probeMs = Measure::median(figures.probeWallMs);
    // Both are iterators into the list and are read through * below.
    const auto [fastest, slowestProbe] =
        std::minmax_element(figures.probeWallMs.cbegin(), figures.probeWallMs.cend());

    out() << "Probe, median of " << figures.probeWallMs.size() << " rounds:\n\n";
    out() << "| Probe wall (ms) | Slowest single run alone (ms) | Probe / slowest | Each run alone "
             "(ms) |\n|---|---|---|---|\n";
    out() << "| " << QString::number(probeMs, 'f', 0) << " (" << QString::number(*fastest, 'f', 0)
          << "–" << QString::number(*slowestProbe, 'f', 0) << ") | "
          << QString::number(slowest, 'f', 0) << ' ' << slowestName << " | "
          << ratioText(probeMs / slowest, 2) << " | " << singles.join(QStringLiteral(", "))
          << " |\n\n";
    out().flush();
}

void Benchmark::printInstructions(const QList<Case> &cases) const
{
    // Without a counter one line replaces the table, and the ffmpeg start at the end is not run
    // either.
    if (!counter.available()) {
        out() << "\nInstructions: perf cannot count here.\n";
        return;
    }
    out() << "\nInstructions (perf stat, whole process tree; user space, then all including the "
             "kernel's work for the processes; medians over the rounds, in billions):\n\n";
    out() << "| Case | Bare encode | Encode with preview | Preview / bare | Whole job | "
             "Job / bare | Job − encode with preview |\n|---|---|---|---|---|---|---|\n";
    for (const Case &benchCase : cases) {
        QStringList cells{caseName(benchCase.size, benchCase.encoder)};
        QList<QStringList> columns(6);
        // User space first, then all, as the heading above promises. Each column thus gets two
        // entries, joined below into a cell like 5.000 / 5.250.
        for (const bool user : {true, false}) {
            const double bare = giga(benchCase.bareInstructions, user);
            const double preview = giga(benchCase.previewInstructions, user);
            const double job = giga(benchCase.jobInstructions, user);
            columns[0].append(QString::number(bare, 'f', 3));
            columns[1].append(QString::number(preview, 'f', 3));
            // A preview run of 5.050 billion against a bare 5.000 gives 1.0100, so the preview
            // adds one percent.
            columns[2].append(ratioText(preview / bare, 4));
            columns[3].append(QString::number(job, 'f', 3));
            columns[4].append(ratioText(job / bare, 4));
            // What the job costs beyond its encode: the inspection, the reading of the result and
            // the benchmark process.
            columns[5].append(QString::number(job - preview, 'f', 3));
        }
        for (const QStringList &column : std::as_const(columns))
            cells.append(column.join(QStringLiteral(" / ")));
        out() << "| " << cells.join(QStringLiteral(" | ")) << " |\n";
    }
    // What one ffmpeg start costs by itself, whatever the run does afterwards.
    QProcess version;
    version.setStandardOutputFile(QProcess::nullDevice());
    version.start(counter.program(options.ffmpegPath),
                  counter.arguments(options.ffmpegPath, {QStringLiteral("-version")}));
    // After this the last count belongs to the version run, and the text below prints it; the
    // cases keep their own copies.
    version.waitForFinished(-1);
    out() << "\nThe whole job is the benchmark process that runs it (its start included) with "
             "its three ffmpeg runs: the inspection, the encode with its preview, and the reading "
             "of the result. One ffmpeg start (\"ffmpeg -version\") counts "
          << QString::number(double(counter.lastCount().user) / 1e9, 'f', 3) << " / "
          << QString::number(double(counter.lastCount().all) / 1e9, 'f', 3) << " billion here.\n";
    out().flush();
}

// Prints one row per case, then the first case's bare command line and how the figures were taken.
// Each case needs at least one job, and as many bare times as jobs, because the two are paired by
// round.
void Benchmark::printCases(const QList<Case> &cases) const
{
    out() << "Jobs against the bare encode, " << options.seconds
          << " s clips at 30 fps, medians over the rounds (A B A B):\n\n";
    out() << "| Case | Rounds | Job wall (s) | Bare wall (s) | Job / bare (per-round range) | "
             "ffmpeg CPU job (s) | ffmpeg CPU bare (s) | Kirimo CPU (s) | Kirimo / ffmpeg CPU | "
             "Peak RSS (MiB) | Preview frames | Remaining at 25 % shown / real (s) | at 50 % | "
             "at 75 % | Last report to end (s) |\n";
    out() << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Case &benchCase : cases) {
        const QList<JobSample> &jobs = benchCase.jobs;
        const double jobWall =
            Measure::median(jobField(jobs, [](const JobSample &j) { return j.wallMs; }));
        const double bareWall = Measure::median(toDoubles(benchCase.bareWallMs));
        const double jobCpu =
            Measure::median(jobField(jobs, [](const JobSample &j) { return j.ffmpegCpuMs; }));
        const double bareCpu = Measure::median(toDoubles(benchCase.bareCpuMs));
        const double selfCpu =
            Measure::median(jobField(jobs, [](const JobSample &j) { return j.selfCpuMs; }));
        const double frames =
            Measure::median(jobField(jobs, [](const JobSample &j) { return j.frames; }));
        const double tail =
            Measure::median(jobField(jobs, [](const JobSample &j) { return j.tailMs; }));
        qint64 peakKiB = -1;
        // Negative means not set yet, so the first ratio becomes the lower end. Rounds of 1.01,
        // 1.04 and 0.99 give the range 0.990–1.040.
        double lowRatio = -1;
        double highRatio = -1;
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            peakKiB = std::max(peakKiB, jobs.at(i).peakKiB);
            // Each job is divided by the bare encode that ran right after it, while the main
            // figure divides the two medians; the two need not agree exactly.
            const double ratio = double(jobs.at(i).wallMs) / double(benchCase.bareWallMs.at(i));
            lowRatio = lowRatio < 0 ? ratio : std::min(lowRatio, ratio);
            highRatio = std::max(highRatio, ratio);
        }

        QStringList estimates;
        // p runs over the points of progress, 25, 50 and 75 % by the heading. The first job sets
        // how many there are, so the others must have at least as many.
        for (qsizetype p = 0; p < jobs.constFirst().estimates.size(); ++p) {
            QList<double> shown;
            QList<double> real;
            for (const JobSample &job : jobs) {
                const EstimatePoint &point = job.estimates.at(p);
                // A negative value means that no remaining time was shown at that point. The real
                // time is then skipped too, so both medians come from the same jobs.
                if (point.shownSec >= 0) {
                    shown.append(point.shownSec);
                    real.append(point.realSec);
                }
            }
            // Keeps the cell in its column; without it the cells after it would move to the left.
            if (shown.isEmpty()) {
                estimates.append(QStringLiteral("none shown"));
                continue;
            }
            const double shownSec = Measure::median(shown);
            const double realSec = Measure::median(real);
            // Shown, real and the error in percent: 30 shown against 25 real gives 30 / 25.0 (+20
            // %). Only the plus sign is added by hand, as a negative number brings its own.
            estimates.append(QStringLiteral("%1 / %2 (%3%4 %)")
                                 .arg(shownSec, 0, 'f', 0)
                                 .arg(realSec, 0, 'f', 1)
                                 .arg(shownSec >= realSec ? QStringLiteral("+") : QString())
                                 .arg(100 * (shownSec - realSec) / realSec, 0, 'f', 0));
        }

        // The cells must follow the order of the heading above. Peak memory is in MiB here, 102400
        // KiB being 100.0, unlike the decimal MB of the goals table.
        out() << "| " << caseName(benchCase.size, benchCase.encoder) << " | " << jobs.size()
              << " | " << seconds(jobWall) << " | " << seconds(bareWall) << " | "
              << ratioText(jobWall / bareWall) << " (" << ratioText(lowRatio) << "–"
              << ratioText(highRatio) << ") | " << seconds(jobCpu) << " | " << seconds(bareCpu)
              << " | " << seconds(selfCpu, 3) << " | "
              << QString::number(100 * selfCpu / jobCpu, 'f', 2) << " % | "
              << QString::number(double(peakKiB) / 1024, 'f', 1) << " | "
              << QString::number(frames, 'f', 0) << " | " << estimates.join(QStringLiteral(" | "))
              << " | " << seconds(tail) << " |\n";
    }
    // constFirst() needs a case to be there; with no heights given the list is empty.
    if (!cases.isEmpty())
        out() << "\nBare encode of the first case: `ffmpeg "
              << cases.constFirst().bareArguments.join(QLatin1Char(' ')) << "`\n";
    out() << "\nPeak RSS: VmHWM of a fresh benchmark process that ran only that job (Qt start-up "
             "included), the highest over the rounds. ffmpeg CPU from getrusage(RUSAGE_CHILDREN) "
             "deltas; the job's includes its inspection run. Kirimo CPU from "
             "getrusage(RUSAGE_SELF) over the job.\n";
    out().flush();
}
