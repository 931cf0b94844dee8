/*
 * Entry point of the benchmark program, which plays two roles. Started by a user, it picks one
 * benchmark from the options, fills in that benchmark's settings and returns its result as the
 * exit code. Started with --job, it runs a single compression job and prints the sample as one
 * line; the benchmarks get the path of this executable so that they can start it that way. The job
 * role is checked right after ffmpeg is found, ahead of the benchmark modes.
 */
#include "bench/Benchmark.h"
#include "bench/JobRunner.h"
#include "bench/PredictBench.h"
#include "bench/SizeBench.h"
#include "engine/InputInspector.h"
#include "process/ProcessUtil.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// Runs the one job described by the internal options. The line on standard output is the result,
// so nothing else should be written there in this role; the exit code is 0 only if the job
// succeeded.
int runOneJob(const QCommandLineParser &parser, const QString &ffmpegPath)
{
    // toInt() gives 0 for text that is not a number. The encoder option has no default, so leaving
    // it out also ends up as 0, while an omitted quality is 1 through the parser's default.
    CompressRequest request;
    request.ffmpegPath = ffmpegPath;
    request.inputPath = parser.value(QStringLiteral("input"));
    request.outputPath = parser.value(QStringLiteral("output"));
    request.quality = parser.value(QStringLiteral("quality")).toInt();
    request.predictedFit = PredictedFit(parser.value(QStringLiteral("predicted-fit")).toInt());
    // A list with a single entry, so the request names exactly the encoder asked for.
    request.encoders = {Encoder(parser.value(QStringLiteral("encoder")).toInt())};
    request.sizeLimitMb = parser.value(QStringLiteral("limit-mb")).toInt();
    request.maxShortSide = parser.value(QStringLiteral("resolution")).toInt();
    // The window reads a video when it is chosen, before any job, and hands the job that
    // reading: it is made here outside the measured job too.
    {
        // The inspector reports through a signal, so a local event loop waits for it. Both objects
        // live only in this block and are gone before the job starts.
        InputInspector inspector;
        QEventLoop loop;
        // Connected before inspect() is called, so a result that is emitted during that call is
        // not missed.
        QObject::connect(&inspector, &InputInspector::inspected, &loop,
                         [&request, &loop](const QString &, const InputInfo &info) {
                             request.inputReading = info;
                             loop.quit();
                         });
        inspector.inspect(ffmpegPath, request.inputPath);
        // Wait only if the reading has not arrived yet. If the signal came during inspect(),
        // quit() was called on a loop that was not running and had no effect, and exec() would
        // then block for good.
        if (!request.inputReading)
            loop.exec();
    }

    JobRunner runner;
    const JobSample sample = runner.run(request);
    // The temporary stream flushes when it is destroyed at the end of this statement, so the line
    // is out before the process returns.
    QTextStream(stdout) << sample.toLine() << '\n';
    return sample.status == Succeeded ? 0 : 1;
}

// Reads a comma-separated list of heights, with or without a small p and with spaces around the
// entries: "720p, 1080,,x" gives 720 and 1080. Entries that are not positive numbers are dropped
// without a message, so the list can come back empty.
QList<int> parseHeights(const QString &text)
{
    QList<int> heights;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // trimmed() returns a copy, and remove() works on that copy, so the list being walked
        // stays unchanged.
        const int height = part.trimmed().remove(QLatin1Char('p')).toInt();
        if (height > 0)
            heights.append(height);
    }
    return heights;
}

} // namespace

int main(int argc, char *argv[])
{
    // The window turns each preview image into a QPixmap, which needs a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt chooses its platform plugin while this object is constructed, so the variable has to be
    // set before. The offscreen plugin needs no display, which lets the benchmark run on a machine
    // without one.
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times whole compression jobs against the bare ffmpeg encode, and the encoder probe "
        "against its single test runs. Prints markdown tables."));
    parser.addHelpOption();
    // An option with a value name takes a value, and a fourth argument is its default. Without a
    // value name it is a switch, to be tested with isSet(). A default does not make isSet() true,
    // so value() can be read directly where one is given, and isSet() still tells whether the user
    // passed the option.
    const QList<QCommandLineOption> options{
        {QStringLiteral("ffmpeg"),
         QStringLiteral("ffmpeg to use (default: as the program finds it)."),
         QStringLiteral("path")},
        {QStringLiteral("cache"), QStringLiteral("Folder for the generated clips."),
         QStringLiteral("dir")},
        {QStringLiteral("label"), QStringLiteral("Heading of this run's tables."),
         QStringLiteral("text"), QStringLiteral("this machine")},
        {QStringLiteral("sizes"),
         QStringLiteral("Clip heights, comma-separated (default 720,1080)."),
         QStringLiteral("list"), QStringLiteral("720,1080")},
        {QStringLiteral("seconds"), QStringLiteral("Clip length (default 20)."),
         QStringLiteral("n"), QStringLiteral("20")},
        {QStringLiteral("rounds"), QStringLiteral("Rounds of job and bare encode (default 3)."),
         QStringLiteral("n"), QStringLiteral("3")},
        {QStringLiteral("rounds-1080"), QStringLiteral("Rounds for 1080p (default: --rounds)."),
         QStringLiteral("n")},
        {QStringLiteral("probe-rounds"), QStringLiteral("Rounds of the probe (default 5)."),
         QStringLiteral("n"), QStringLiteral("5")},
        {QStringLiteral("job"), QStringLiteral("Internal: run one job and print its sample.")},
        {QStringLiteral("input"), QStringLiteral("Internal: the job's input."),
         QStringLiteral("path")},
        {QStringLiteral("output"), QStringLiteral("Internal: the job's output."),
         QStringLiteral("path")},
        {QStringLiteral("encoder"), QStringLiteral("Internal: the job's encoder (0..3)."),
         QStringLiteral("n")},
        {QStringLiteral("limit-mb"), QStringLiteral("Internal: the job's size limit in MB."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("resolution"),
         QStringLiteral("Internal: the job's resolution choice (short side, 0: kept)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("quality"), QStringLiteral("Internal: the job's quality level (0..2)."),
         QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("predicted-fit"),
         QStringLiteral("Internal: what a prediction says of the job's limit (0..3)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("predict"),
         QStringLiteral("Instead: predictions from samples against the jobs they predict, over a "
                        "generated corpus.")},
        {QStringLiteral("predict-quick"),
         QStringLiteral("With --predict: the standard quality only, clips of a minute or less.")},
        {QStringLiteral("limit-cost"),
         QStringLiteral("Instead: limits the quality does not fit, decided by the prediction, "
                        "against a bare two-pass.")},
        {QStringLiteral("size"),
         QStringLiteral("Instead: size-limited jobs over a set of clips (10 s to 1 min), and one "
                        "against a quality job.")},
        {QStringLiteral("pass-share"),
         QStringLiteral("Instead: the first pass's share of the time of size-limited x264 jobs at "
                        "480p, 720p and 1080p.")},
        {QStringLiteral("cap-cost"),
         QStringLiteral("Instead: size-limited jobs against quality jobs on a clip that fits at "
                        "the quality and two that do not.")},
        {QStringLiteral("size-full"),
         QStringLiteral("With --size: the clips of three and ten minutes as well.")},
    };
    parser.addOptions(options);
    // Handles --help and unknown options itself by printing a message and ending the process, so
    // the code below sees only options from this list.
    parser.process(app);

    // A path given by the user is taken as it is; the search runs only without one.
    const QString ffmpegPath = parser.isSet(QStringLiteral("ffmpeg"))
                                   ? parser.value(QStringLiteral("ffmpeg"))
                                   : ProcessUtil::findFfmpeg();
    if (ffmpegPath.isEmpty()) {
        QTextStream(stderr) << "no ffmpeg found\n";
        return 1;
    }
    // A child needs neither the clip cache nor a benchmark's settings, so it leaves before those
    // are worked out.
    if (parser.isSet(QStringLiteral("job")))
        return runOneJob(parser, ffmpegPath);

    // The default lies in the user's general cache location rather than the temporary folder of a
    // run, so generated clips can outlive the run that made them.
    const QString cacheDir =
        parser.isSet(QStringLiteral("cache"))
            ? parser.value(QStringLiteral("cache"))
            : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                  .filePath(QStringLiteral("kirimo-bench"));
    // The order of these branches settles which mode wins when several are given: prediction
    // options come before size options, and the job benchmark is what remains. --predict-quick
    // alone selects nothing; it only modifies this branch.
    if (parser.isSet(QStringLiteral("predict")) || parser.isSet(QStringLiteral("limit-cost"))) {
        PredictBenchOptions predictOptions;
        predictOptions.ffmpegPath = ffmpegPath;
        // The path of the running executable, so the child processes are the same build as the
        // parent.
        predictOptions.benchPath = QCoreApplication::applicationFilePath();
        predictOptions.cacheDir = cacheDir;
        predictOptions.label = parser.value(QStringLiteral("label"));
        predictOptions.quick = parser.isSet(QStringLiteral("predict-quick"));
        predictOptions.limitCost = parser.isSet(QStringLiteral("limit-cost"));
        return PredictBench(predictOptions).run();
    }
    // --size-full is not among the selecting options, so on its own it leads to the default
    // benchmark below.
    if (parser.isSet(QStringLiteral("size")) || parser.isSet(QStringLiteral("pass-share")) ||
        parser.isSet(QStringLiteral("cap-cost"))) {
        SizeBenchOptions sizeOptions;
        sizeOptions.ffmpegPath = ffmpegPath;
        sizeOptions.benchPath = QCoreApplication::applicationFilePath();
        sizeOptions.cacheDir = cacheDir;
        sizeOptions.label = parser.value(QStringLiteral("label"));
        sizeOptions.full = parser.isSet(QStringLiteral("size-full"));
        sizeOptions.passShare = parser.isSet(QStringLiteral("pass-share"));
        sizeOptions.capCost = parser.isSet(QStringLiteral("cap-cost"));
        // At least one round, because the medians need a value: "--rounds 0" and text that is not
        // a number both become 1. Without the option the parser's default of 3 applies, not the
        // default in SizeBenchOptions.
        sizeOptions.rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
        return SizeBench(sizeOptions).run();
    }

    // Reached when no other mode was chosen: whole jobs against the bare encode, and the encoder
    // probe.
    BenchOptions benchOptions;
    benchOptions.ffmpegPath = ffmpegPath;
    benchOptions.benchPath = QCoreApplication::applicationFilePath();
    benchOptions.cacheDir = cacheDir;
    benchOptions.label = parser.value(QStringLiteral("label"));
    benchOptions.heights = parseHeights(parser.value(QStringLiteral("sizes")));
    // Numbers below 1 and text that does not parse are raised to 1, here and for the round counts
    // below.
    benchOptions.seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());
    benchOptions.rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
    // Set only when the option was given; otherwise the field keeps the default from BenchOptions.
    // The option has no parser default, so reading it without this check would turn the empty text
    // into 0 and then into 1 round.
    if (parser.isSet(QStringLiteral("rounds-1080")))
        benchOptions.rounds1080 = std::max(1, parser.value(QStringLiteral("rounds-1080")).toInt());
    benchOptions.probeRounds = std::max(1, parser.value(QStringLiteral("probe-rounds")).toInt());
    return Benchmark(benchOptions).run();
}
