/*
 * Compares predictions of a compression job with the job itself and prints the result as markdown
 * tables. run() builds the test clips and, for each clip, quality and picture size, makes a
 * prediction, runs the real job in a child process and compares size, time and CPU cost. With
 * limitCost set it hands over to runLimitCost(), which holds jobs under a size limit against a
 * plain two-pass encode. Inspector and predictor answer by signal, so local event loops turn them
 * into blocking calls. The steps must not overlap, as CPU costs are differences of a counter
 * shared by the whole process.
 */
#include "bench/PredictBench.h"

#include "app/Display.h"
#include "bench/ClipCache.h"
#include "bench/Measure.h"
#include "bench/Streams.h"
#include "engine/InputInspector.h"
#include "engine/Scaling.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {

// 0.054 becomes "5.4 %"; a negative share keeps its minus sign.
QString percentText(double share)
{
    return QStringLiteral("%1 %").arg(share * 100, 0, 'f', 1);
}

// A negative time means that there is none and shows as a dash.
QString secondsText(double seconds)
{
    return seconds < 0 ? QStringLiteral("–") : QString::number(seconds, 'f', 1);
}

// Goes by magnitude, so -0.3 outweighs 0.2 and gives 0.3. An empty list gives 0.
double worst(const QList<double> &values)
{
    double most = 0;
    for (const double value : values)
        most = std::max(most, std::abs(value));
    return most;
}

QList<double> absolute(QList<double> values)
{
    for (double &value : values)
        value = std::abs(value);
    return values;
}

} // namespace

PredictBench::PredictBench(const PredictBenchOptions &options)
    : options(options)
{}

int PredictBench::run()
{
    // Fourteen kinds of video; each source is a lavfi graph, encoded once at a high quality so
    // that the inputs are several times what the quality levels make of them.
    const QString grain = QStringLiteral(",noise=alls=%1:allf=t+u");
    // Each entry holds name, kind, width, height, seconds, whether it has audio, whether its frame
    // rate varies, and the source graph. Width and height only decide which resolutions are
    // tested; the real picture size comes from the graph, so the two must agree. runLimitCost()
    // looks up two entries by name.
    const QList<Clip> all{
        // Its noise (without the temporal flag) changes from frame to frame only in the first
        // five seconds, which come out several times as large as the rest: a video whose start
        // is unlike the rest, which pieces between 5 % and 95 % never see.
        {QStringLiteral("talk-720"), QStringLiteral("calm, busy first 5 s"), 1280, 720, 60, true,
         false, QStringLiteral("gradients=s=1280x720:r=30:speed=0.002,noise=alls=3")},
        // A still background and a small moving part with a camera's changing noise.
        {QStringLiteral("head-720"), QStringLiteral("calm talking head"), 1280, 720, 60, true,
         false,
         QStringLiteral("gradients=s=1280x720:r=30:speed=0.002[bg];testsrc2=s=200x240:r=30,"
                        "noise=alls=4:allf=t[face];[bg][face]overlay=x='540+20*sin(t)':y=240")},
        {QStringLiteral("motion-1080"), QStringLiteral("high motion"), 1920, 1080, 30, true, false,
         QStringLiteral("life=s=1920x1080:r=30:ratio=0.3:mold=0,format=yuv420p")},
        {QStringLiteral("grain-1080"), QStringLiteral("film grain"), 1920, 1080, 20, true, false,
         QStringLiteral("testsrc2=s=1920x1080:r=30") + grain.arg(12)},
        {QStringLiteral("screen-1080"), QStringLiteral("screen text"), 1920, 1080, 60, false, false,
         QStringLiteral("cellauto=s=1920x1080:r=30:rule=110,format=yuv420p")},
        {QStringLiteral("anim-720"), QStringLiteral("flat animation"), 1280, 720, 120, true, false,
         QStringLiteral("testsrc2=s=1280x720:r=30")},
        {QStringLiteral("dark-1080"), QStringLiteral("dark scene"), 1920, 1080, 30, true, false,
         QStringLiteral("testsrc2=s=1920x1080:r=30,eq=brightness=-0.3:contrast=0.5") +
             grain.arg(6)},
        {QStringLiteral("uhd-2160"), QStringLiteral("4K"), 3840, 2160, 10, true, false,
         QStringLiteral("testsrc2=s=3840x2160:r=30") + grain.arg(6)},
        {QStringLiteral("phone-1920"), QStringLiteral("portrait phone"), 1080, 1920, 20, true,
         false, QStringLiteral("testsrc2=s=1080x1920:r=30") + grain.arg(8)},
        {QStringLiteral("vfr-720"), QStringLiteral("variable frame rate"), 1280, 720, 30, true,
         true,
         QStringLiteral("testsrc2=s=1280x720:r=30,select='gt(random(0)\\,0.4)'") + grain.arg(6)},
        {QStringLiteral("long-480"), QStringLiteral("5 min, light grain"), 854, 480, 300, true,
         false, QStringLiteral("testsrc2=s=854x480:r=30") + grain.arg(8)},
        {QStringLiteral("short-720"), QStringLiteral("10 s, no audio"), 1280, 720, 10, false, false,
         QStringLiteral("testsrc2=s=1280x720:r=30") + grain.arg(12)},
        {QStringLiteral("still-480"), QStringLiteral("3 min still, no audio"), 854, 480, 180, false,
         false, QStringLiteral("gradients=s=854x480:r=30:speed=0.001,noise=alls=2")},
        {QStringLiteral("mixed-720"), QStringLiteral("three scenes"), 1280, 720, 90, true, false,
         QStringLiteral("testsrc2=s=1280x720:r=30:d=30[a];life=s=1280x720:r=30:ratio=0.3:"
                        "mold=0,format=yuv420p,trim=duration=30[b];gradients=s=1280x720:r=30,"
                        "trim=duration=30[c];[a][b][c]concat=n=3")},
    };
    // A quick run drops the clips above 60 s (anim-720, long-480, still-480 and mixed-720) and
    // keeps ten, among them both that runLimitCost() needs.
    QList<Clip> clips;
    for (const Clip &clip : all) {
        if (!options.quick || clip.seconds <= 60)
            clips.append(clip);
    }
    if (options.limitCost)
        return runLimitCost(clips);

    printHeading(QStringLiteral("Prediction from samples"), options.label);
    // Takes the job outputs and is deleted with whatever is left in it on each way out of the
    // function.
    QTemporaryDir work;
    if (!work.isValid())
        return 1;

    QList<double> sizeErrors;
    QList<double> timeErrors;
    QList<double> longCostShares;
    QList<double> costShares;
    out() << "| Clip | Kind | Length | Quality | Picture | Predicted | Range | Real | Size error | "
             "Predicted time (s) | Real time (s) | Time error | Job CPU (s) | Prediction CPU ÷ job "
             "CPU | "
             "Load |\n"
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    // Shown before the first clip is made, which can take long. The rows are flushed one by one
    // too, so a run that stops early leaves those it had.
    out().flush();
    for (const Clip &clip : std::as_const(clips)) {
        QString errorText;
        const QString path = ensureClip(clip, &errorText);
        if (path.isEmpty()) {
            diag() << "cannot make " << clip.name << ": " << errorText << '\n';
            return 1;
        }
        const InputInfo info = readInput(path);
        // The shorter side counts, whichever way the picture stands: 1080x1920 gives 1080.
        const int shortSide = std::min(clip.width, clip.height);
        // 0 keeps the picture size. 480 joins only where it makes the picture smaller, so the two
        // 854x480 clips run at 0 alone.
        QList<int> resolutions{0};
        if (shortSide > 480)
            resolutions.append(480);
        // A full run makes 12 clips x 2 sizes x 3 qualities plus 2 clips x 3 qualities, 78 rows; a
        // quick one makes 10 x 2 x 1 = 20.
        const QList<int> qualities = options.quick ? QList<int>{1} : QList<int>{0, 1, 2};
        for (const int quality : qualities) {
            for (const int resolution : resolutions) {
                const QString output =
                    work.filePath(QStringLiteral("%1_compressed.mp4").arg(clip.name));
                PredictionRequest request = requestFor(path, output, info);
                request.quality = quality;
                request.maxShortSide = resolution;
                // Returns only when the answer is in, so the prediction and the job after it do
                // not compete for the CPU.
                const Predicted predicted = predict(request);
                const SizeForecast &forecast = predicted.prediction.forecast;
                // Unknown keeps the prediction from the job, so that the job's figures can serve
                // as the measure for it.
                const JobSample job =
                    runJob(path, output, quality, resolution, 0, PredictedFit::Unknown);
                // The size is already in the sample. All rows of a clip use the same path, so the
                // file goes before the next job.
                QFile::remove(output);
                // A failed job or an invalid forecast would put meaningless figures into the
                // medians, so one failure ends the run with 1.
                if (job.status != Succeeded || !forecast.isValid()) {
                    diag() << clip.name << ": the job or its prediction failed: " << job.message
                           << predicted.prediction.failures.join(QLatin1Char(' ')) << '\n';
                    return 1;
                }
                // Signed share of the real size: 11 MB predicted for a real 10 MB gives 0.1, and 9
                // MB gives -0.1. The time error works the same way.
                const double sizeError = double(forecast.bytes) / double(job.outputBytes) - 1;
                // Measured inside the child from the job's start to its end, so the start of the
                // child process itself is left out.
                const double realSec = job.wallMs / 1000.0;
                const double timeError = predicted.prediction.jobSec / realSec - 1;
                // CPU time of the prediction's processes over that of the job's ffmpeg: 600 ms
                // against 30000 ms is 0.02, shown as "2.0 %".
                const double share = double(predicted.cpuMs) / double(job.ffmpegCpuMs);
                sizeErrors.append(sizeError);
                timeErrors.append(timeError);
                costShares.append(share);
                // The cost goal is stated for clips of a minute or more, so shorter ones enter
                // only the overall median.
                if (clip.seconds >= 60)
                    longCostShares.append(share);
                out() << "| " << clip.name << " | " << clip.kind << " | " << clip.seconds << " s | "
                      << quality << " | "
                      << (resolution > 0 ? QStringLiteral("%1p").arg(resolution)
                                         : QStringLiteral("kept"))
                      << " | " << formatSize(forecast.bytes) << " | "
                      << (forecast.showRange ? formatSize(forecast.lowBytes) + QStringLiteral("–") +
                                                   formatSize(forecast.highBytes)
                                             : QStringLiteral("–"))
                      << " | " << formatSize(job.outputBytes) << " | " << percentText(sizeError)
                      << " | " << secondsText(predicted.prediction.jobSec) << " | "
                      << secondsText(realSec) << " | " << percentText(timeError) << " | "
                      << secondsText(job.ffmpegCpuMs / 1000.0) << " | " << percentText(share)
                      << " | " << Measure::loadAverage().section(QLatin1Char(' '), 0, 0) << " |\n";
                out().flush();
            }
        }
    }
    // Signs go before the median is taken; otherwise errors of -0.1 and 0.1 would meet in the
    // middle as 0.
    const double sizeMedian = Measure::median(absolute(sizeErrors));
    const double timeMedian = Measure::median(absolute(timeErrors));
    // -1 stands for an empty list and is printed as a dash.
    const double longCost = longCostShares.isEmpty() ? -1 : Measure::median(longCostShares);
    out() << "\nOver " << sizeErrors.size() << " cases: size |error| median "
          << percentText(sizeMedian) << ", worst " << percentText(worst(sizeErrors))
          << " (goals 8 % and 20 %); time |error| median " << percentText(timeMedian) << ", worst "
          << percentText(worst(timeErrors)) << " (goal 15 %); prediction CPU ÷ job CPU median "
          << percentText(Measure::median(costShares)) << ", for clips of a minute or more median "
          << (longCost < 0 ? QStringLiteral("–") : percentText(longCost)) << ", worst "
          << percentText(worst(longCostShares)) << " (goal 3 %)\n\n";
    out().flush();
    return 0;
}

// Finds what a size limit costs in CPU time when the plain quality would overshoot it. For each of
// two clips, a job without a limit sets the limit, a prediction follows, and then the limited job
// runs twice, with and without the predicted fit. A bare two-pass encode comes last and is the
// divisor for the ratios.
int PredictBench::runLimitCost(const QList<Clip> &clips)
{
    printHeading(QStringLiteral("Cost of a limit that the quality does not fit"), options.label);
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    out() << "| Clip | Limit | Prediction | Job as predicted: CPU (s), size | Job without "
             "prediction: CPU (s) | Bare two-pass: CPU (s), size | Predicted ÷ bare | "
             "Predicted with its prediction ÷ bare | Unpredicted ÷ bare |\n"
             "|---|---|---|---|---|---|---|---|---|\n";
    for (const QString &name : {QStringLiteral("grain-1080"), QStringLiteral("talk-720")}) {
        const auto clip = std::find_if(clips.cbegin(), clips.cend(),
                                       [&name](const Clip &each) { return each.name == name; });
        // A clip that is not in the list is left out of the table without an error.
        if (clip == clips.cend())
            continue;
        QString errorText;
        const QString path = ensureClip(*clip, &errorText);
        if (path.isEmpty())
            return 1;
        const InputInfo info = readInput(path);
        const QString output = work.filePath(QStringLiteral("%1_compressed.mp4").arg(name));
        // The limit at about half of what the standard quality makes.
        const JobSample quality = runJob(path, output, 1, 0, 0, PredictedFit::Unknown);
        QFile::remove(output);
        // Cut to whole MB, but at least 1: a result of 37 MB gives a limit of 18, one of 1.5 MB
        // gives 1.
        const int limitMb = std::max(1, int(quality.outputBytes / 2 / BytesPerMb));
        PredictionRequest request = requestFor(path, output, info);
        request.sizeLimitMb = limitMb;
        const Predicted predicted = predict(request);
        // This job is told the predicted fit. The next one differs only in getting Unknown, so the
        // gap between their CPU times shows what knowing the fit changes.
        const JobSample decided = runJob(path, output, 1, 0, limitMb, predicted.prediction.fit);
        QFile::remove(output);
        const JobSample undecided = runJob(path, output, 1, 0, limitMb, PredictedFit::Unknown);
        QFile::remove(output);
        // The bare encode takes its video bitrate from the plan for the same input and limit, so
        // that it does comparable work.
        const SizePlan plan = planJobSize(info, path, output, limitMb, 0);
        qint64 bareBytes = 0;
        const qint64 bareCpu = bareTwoPass(path, output, plan.videoKbps, &bareBytes);
        QFile::remove(output);
        // 1.00 means as much CPU time as the bare encode. With 20000 ms bare, 20600 ms for the job
        // and 800 ms for its prediction, the job alone gives 1.03 and both together 1.07.
        const auto ratio = [bareCpu](qint64 cpu) {
            return QString::number(double(cpu) / double(bareCpu), 'f', 2);
        };
        // Indexed by the number behind the PredictedFit value, so order and count must follow that
        // enum.
        const QString fitNames[] = {QStringLiteral("unknown"), QStringLiteral("under"),
                                    QStringLiteral("near"), QStringLiteral("over")};
        out() << "| " << name << " | " << limitMb << " MB | "
              << fitNames[int(predicted.prediction.fit)] << " ("
              << formatSize(predicted.prediction.forecast.bytes) << ") | "
              << secondsText(decided.ffmpegCpuMs / 1000.0) << ", "
              << formatSize(decided.outputBytes) << " | "
              << secondsText(undecided.ffmpegCpuMs / 1000.0) << " | "
              << secondsText(bareCpu / 1000.0) << ", " << formatSize(bareBytes) << " | "
              << ratio(decided.ffmpegCpuMs) << " | " << ratio(decided.ffmpegCpuMs + predicted.cpuMs)
              << " | " << ratio(undecided.ffmpegCpuMs) << " |\n";
        out().flush();
    }
    out() << "\nCPU time is user plus system time of the ffmpeg processes (goal: as predicted ÷ "
             "bare ≤ 1.05).\n\n";
    return 0;
}

// Encodes the input with ffmpeg alone in two passes and returns the CPU time of both together in
// ms; bytes receives the size of the result, 0 if there is no file.
qint64 PredictBench::bareTwoPass(const QString &input, const QString &output, int videoKbps,
                                 qint64 *bytes) const
{
    // Holds the pass statistics and the first pass's throwaway video, and is deleted on return.
    QTemporaryDir stats;
    const QString log = stats.filePath(QStringLiteral("pass"));
    const QString rate = QStringLiteral("%1k").arg(videoKbps);
    // Shared by both passes: the second reads the statistics that the first wrote under the same
    // log name, and they fit only an encode with matching settings. The output file is missing
    // here because each pass adds its own.
    const QStringList common{QStringLiteral("-hide_banner"),
                             QStringLiteral("-loglevel"),
                             QStringLiteral("error"),
                             QStringLiteral("-nostdin"),
                             QStringLiteral("-y"),
                             QStringLiteral("-i"),
                             input,
                             QStringLiteral("-c:v"),
                             QStringLiteral("libx264"),
                             QStringLiteral("-preset"),
                             QStringLiteral("veryfast"),
                             QStringLiteral("-b:v"),
                             rate,
                             QStringLiteral("-pix_fmt"),
                             QStringLiteral("yuv420p"),
                             QStringLiteral("-passlogfile"),
                             log};
    const qint64 before = Measure::childrenCpuMs();
    for (const int pass : {1, 2}) {
        // Pass 1 drops the audio, and only its statistics matter. Pass 2 copies the audio
        // unchanged and writes the real output, where +faststart moves the index to the front.
        QStringList args = common + QStringList{QStringLiteral("-pass"), QString::number(pass)};
        if (pass == 1)
            args += {QStringLiteral("-an"), QStringLiteral("-f"), QStringLiteral("mp4"),
                     stats.filePath(QStringLiteral("analysis.mp4"))};
        else
            args += {QStringLiteral("-c:a"), QStringLiteral("copy"), QStringLiteral("-movflags"),
                     QStringLiteral("+faststart"), output};
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start(options.ffmpegPath, args);
        // The second pass needs the finished statistics of the first. This wait also reaps the
        // process, and only then does its CPU time show up in childrenCpuMs().
        ffmpeg.waitForFinished(-1);
    }
    *bytes = QFileInfo(output).size();
    return Measure::childrenCpuMs() - before;
}

QString PredictBench::ensureClip(const Clip &clip, QString *errorText) const
{
    // Input 0 is the picture graph; input 1, present only with audio, is a plain 440 Hz tone. The
    // -map arguments below rely on this order.
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     clip.source};
    if (clip.audio)
        args += {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:sample_rate=48000")};
    // The tone has no end of its own, so -t sets the length. Standing after the inputs, it applies
    // to the output and cuts picture and sound alike.
    args += {QStringLiteral("-t"), QString::number(clip.seconds), QStringLiteral("-map"),
             QStringLiteral("0:v")};
    if (clip.audio)
        args += {QStringLiteral("-map"), QStringLiteral("1:a"),  QStringLiteral("-c:a"),
                 QStringLiteral("aac"),  QStringLiteral("-b:a"), QStringLiteral("128k"),
                 QStringLiteral("-ac"),  QStringLiteral("2")};
    // Keeps the uneven gaps that the select filter leaves; a constant rate would fill them with
    // repeated frames.
    if (clip.variableRate)
        args += {QStringLiteral("-vsync"), QStringLiteral("vfr")};
    // Key frames every two seconds, as phones and cameras write them.
    args += QStringLiteral("-c:v libx264 -preset ultrafast -crf 20 -g 60 -pix_fmt yuv420p")
                .split(QLatin1Char(' '));
    // Name and length make up the file name, the graph and the encoder settings do not: after a
    // change to those, a clip already in the cache is still used until it is deleted or renamed.
    return cachedClip(options.ffmpegPath, options.cacheDir,
                      QStringLiteral("predict-%1-%2s.mp4").arg(clip.name).arg(clip.seconds), args,
                      errorText);
}

PredictionRequest PredictBench::requestFor(const QString &input, const QString &output,
                                           const InputInfo &info) const
{
    // Quality, picture size and limit keep their defaults here and are set by the callers as
    // needed. X264 is the one encoder offered, matching runJob(), so that prediction and job speak
    // of the same encode.
    PredictionRequest request;
    request.ffmpegPath = options.ffmpegPath;
    request.inputPath = input;
    request.outputPath = output;
    request.info = info;
    request.encoders = {Encoder::X264};
    return request;
}

InputInfo PredictBench::readInput(const QString &path) const
{
    InputInspector inspector;
    InputInfo read;
    // Covers an answer that comes inside inspect(): quit() has no effect before exec(), so the
    // loop must then not be entered at all.
    bool done = false;
    QEventLoop loop;
    QObject::connect(&inspector, &InputInspector::inspected, &loop,
                     [&](const QString &, const InputInfo &info) {
                         read = info;
                         done = true;
                         loop.quit();
                     });
    inspector.inspect(options.ffmpegPath, path);
    if (!done)
        loop.exec();
    return read;
}

// Blocks until the predictor has answered. cpuMs is what the counter of reaped children gained in
// the meantime: jobs before the call do not count, but another child process ending during it
// would.
PredictBench::Predicted PredictBench::predict(const PredictionRequest &request) const
{
    Predictor predictor;
    Predicted result;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&predictor, &Predictor::predicted, &loop, [&](const Prediction &prediction) {
        result.prediction = prediction;
        done = true;
        loop.quit();
    });
    const qint64 before = Measure::childrenCpuMs();
    predictor.predict(request);
    if (!done)
        loop.exec();
    result.cpuMs = Measure::childrenCpuMs() - before;
    return result;
}

// Starts the benchmark program again with --job and passes each setting as text; encoder and fit
// travel as the numbers behind their enum values, which the child has to read back the same way.
// The sample returned was measured in that child.
JobSample PredictBench::runJob(const QString &input, const QString &output, int quality,
                               int resolution, int limitMb, PredictedFit fit) const
{
    const QStringList args{QStringLiteral("--job"),
                           QStringLiteral("--ffmpeg"),
                           options.ffmpegPath,
                           QStringLiteral("--input"),
                           input,
                           QStringLiteral("--output"),
                           output,
                           QStringLiteral("--encoder"),
                           QString::number(int(Encoder::X264)),
                           QStringLiteral("--quality"),
                           QString::number(quality),
                           QStringLiteral("--resolution"),
                           QString::number(resolution),
                           QStringLiteral("--limit-mb"),
                           QString::number(limitMb),
                           QStringLiteral("--predicted-fit"),
                           QString::number(int(fit))};
#ifdef Q_OS_WIN
    // There is no nice command to go through here, so the child is started directly.
    return runJobInChild(options.benchPath, args);
#else
    // The pieces run niced below the program; the job gets the same priority, so that both
    // meet the same competition on a shared machine and their times compare.
    return runJobInChild(
        QStringLiteral("nice"),
        QStringList{QStringLiteral("-n"), QStringLiteral("10"), options.benchPath} + args);
#endif
}
