/*
 * Runs whole compression jobs of a Compressor against a fake ffmpeg program and checks what the
 * job reports and which files it leaves. A test writes a scenario, whose sections tell the fake
 * what to do when it inspects the input, encodes with a given codec or reads the result back. The
 * Compressor then starts the fake as a child process, its signals are recorded in a Watch, and the
 * fake logs its command lines to a file that runs() parses. The scenario has to be set before
 * start(), and the Watch attached before any slot of the test's own, so that an event is recorded
 * before such a slot blocks. Each test works in a fresh temporary directory, and cleanup() checks
 * that the input still has the expected bytes.
 */
#include "engine/Compressor.h"
#include "engine/InputInfo.h"
#include "engine/OutputFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The QTRY macros return as soon as their condition holds, so this length is spent only when
// something has gone wrong. It has to exceed the longest scenario that should succeed:
// slowFinishIsWaitedFor() writes for 12 s after the stop.
constexpr int JobTimeoutMs = 30000;

// Runs a job through runJob() and leaves the test function when that has failed.
#define RUN_JOB(compressor, job)                                                                   \
    do {                                                                                           \
        runJob(compressor, job);                                                                   \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// These texts are compared character by character with what the engine emits. A change of wording
// there, even of the ellipsis or the full-width brackets, has to be repeated here.
const QString Inspecting = QStringLiteral("動画を調べています…");
const QString Stopping = QStringLiteral("中止しています…（ここまでの動画を保存しています）");
const QString AllFailed = QStringLiteral("使えるすべての方式で圧縮に失敗しました。");
const QString DiskFull = QStringLiteral("保存先の空き容量が足りません。");
// The two ways to stop a job, as rows of a "blocking" column: cancel() and cancelAndWait().
void addStopRows()
{
    QTest::addColumn<bool>("blocking");
    QTest::newRow("cancel") << false;
    QTest::newRow("cancelAndWait") << true;
}

// A path written into a scenario file, which reads "\\" as one backslash.
QString inScenario(const QString &path)
{
    // Doubles each backslash, so C:\tmp\go goes into the scenario as C:\\tmp\\go. Left single, a
    // backslash would start an escape sequence such as the \r and \n that other scenarios use. The
    // replacement is made on a copy, because replace() changes the string it is called on.
    return QString(path).replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

// The status that announces an attempt with this encoder. The name comes from
// encoderDisplayName(), so a renamed encoder needs no change here, unlike the "■" heads that
// failureBlocks_data() spells out.
QString encoding(Encoder encoder)
{
    return QStringLiteral("%1 で圧縮中…").arg(encoderDisplayName(encoder));
}

// Everything a Compressor tells the outside, in the order it was told.
struct Watch
{
    // Holds only the kind of each signal, which is what allows the order of different signals to
    // be compared. What a signal carried goes to the list of its own kind.
    QStringList events;
    QStringList statuses;
    // Percent and remaining seconds of each report. -1 stands for unknown in both: percent is -1
    // when the input's duration is not known, and the remaining time is then -1 as well.
    QList<QPair<double, qlonglong>> progress;
    QList<QImage> frames;
    QList<CompressResult> results;

    // The slots run inside the emit, since sender and context live in the same thread. Tests
    // depend on that when they read a status directly after cancel(), without an event loop in
    // between. Qt calls slots in the order of connection, so attaching first records an event
    // before a test's own slot can block in cancelAndWait(). The lambdas hold a pointer to this
    // Watch, which therefore has to outlive the Compressor.
    void attach(Compressor &compressor, QObject *context)
    {
        QObject::connect(&compressor, &Compressor::statusChanged, context,
                         [this](const QString &text) {
                             events.append(QStringLiteral("status"));
                             statuses.append(text);
                         });
        QObject::connect(&compressor, &Compressor::progressChanged, context,
                         [this](double percent, qlonglong remainingSec) {
                             events.append(QStringLiteral("progress"));
                             progress.append({percent, remainingSec});
                         });
        QObject::connect(&compressor, &Compressor::previewFrame, context,
                         [this](const QImage &image) {
                             events.append(QStringLiteral("frame"));
                             frames.append(image);
                         });
        QObject::connect(&compressor, &Compressor::finished, context,
                         [this](const CompressResult &result) {
                             events.append(QStringLiteral("finished"));
                             results.append(result);
                         });
    }

    // Empties the records but leaves the connections, so a second job of the same Compressor is
    // recorded from zero. The fake's log on disk is not touched: runs() still returns the runs of
    // the earlier job.
    void clear()
    {
        events.clear();
        statuses.clear();
        progress.clear();
        frames.clear();
        results.clear();
    }

    // Drops the remaining times, which depend on the speed of the machine, and leaves the
    // percentages, which a scenario determines exactly.
    QList<double> percents() const
    {
        QList<double> values;
        for (const auto &p : progress)
            values.append(p.first);
        return values;
    }
};

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each row of its data, so
// rows share no directory, log or records. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending.
class TestCompressorFake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fallbackToNextEncoder();
    void failureBlocks_data();
    void failureBlocks();
    void crashIsAFailedAttempt();
    void failedToStart_data();
    void failedToStart();
    void emptyEncoderList();
    void secondStartIsIgnored();
    void newJobStartsAfresh();
    void audioDecision_data();
    void audioDecision();
    void progressThroughJob_data();
    void progressThroughJob();
    void previewShowsOnlyWholeFrames();
    void outputSameAsInput_data();
    void outputSameAsInput();

    void cancelWhileIdle();
    void cancelDuringInspection();
    void cancelTwiceSendsOneQ();
    void cancelKillsWhenQIsIgnored();
    void cancelAndWaitReturnsWhenFfmpegEnds();
    void cancelAndWaitKillsAfterItsWait();
    void destructorDuringJob();

    void badResultIsNotASuccess_data();
    void badResultIsNotASuccess();
    void diskFullEndsTheJob();
    void stopBeforeAnyVideoKeepsNothing();
    void slowFinishIsWaitedFor_data();
    void slowFinishIsWaitedFor();
    void finishedStaysLast();

    void retryForRefusedStream_data();
    void retryForRefusedStream();

    void stopWhileReadingBackStartsNothing_data();
    void stopWhileReadingBackStartsNothing();
    void waitFromTheLastLineReturnsAfterTheEnd();
    void stopThatFfmpegIgnores_data();
    void stopThatFfmpegIgnores();
    void stopThatCannotBeWritten();
    void verifiedFileKeptUnderFreeName_data();
    void verifiedFileKeptUnderFreeName();
    void partGetsItsOwnName_data();
    void partGetsItsOwnName();
    void destinationCheckedFirst();
    void laterWriteRefusalIsTheDestinations();
    void statisticsBesideTheResult();
    void statisticsRefused();
    void stopAsFfmpegEndsKeepsTheResult_data();
    void stopAsFfmpegEndsKeepsTheResult();
    void stopIsForcedInTime();
    void stopWhileFinishingKeepsTheResult_data();
    void stopWhileFinishingKeepsTheResult();
    void whatAStopKeeps();
    void waitInsideTheReadingsStatus();
    void waitInsideTheStopsStatus();
    void takenTemporaryNameIsPassedOver_data();
    void takenTemporaryNameIsPassedOver();
    void twoJobsOnOneResult();
    void noVideoIsRefused_data();
    void noVideoIsRefused();
    void windowsReadingIsReused();

private:
    void setScenario(const QString &text);
    void setScenarioFile(const QString &text);
    CompressRequest request(const QList<Encoder> &encoders) const;
    // Starts the job and waits for its end; fails the test when it never comes or when the
    // job still emits something after it.
    void runJob(Compressor &compressor, const CompressRequest &job);
    // The arguments of every run the fake has made so far.
    QList<QStringList> runs() const;
    QStringList stdinRecords() const;
    // The job's one result is the whole video of this size at the result's name, although a
    // stop was asked for.
    void verifyWholeDespiteStop(qint64 bytes) const;
    // Waits until the fake has started this many runs.
    void waitForRuns(int count) const;

    // Created in init() and deleted in cleanup(), because each test needs a directory of its own
    // while this object lives through the whole run.
    QTemporaryDir *dir = nullptr;
    QString inputPath;
    QString outputPath;
    // The first temporary name a job tries beside its result. The encode writes here, and the file
    // is renamed only after it has been read back. When the name is taken, the job goes on to
    // ".2.kirimo-part" and so on, as takenTemporaryNameIsPassedOver() shows.
    QString partPath;
    // Where a part kept after a stop goes.
    QString keptPath;
    // The fake appends one line for each run, with the arguments separated by tabs, and a line
    // starting with "stdin:" when a scenario asks for a record of its input.
    QString logPath;
    // The input's hash as cleanup() expects it. A test that changes the input on purpose has to
    // compute it again, as windowsReadingIsReused() does.
    QByteArray inputHash;
    // A member, so it outlives the Compressor objects, which are local to the test functions and
    // call into it through their connections.
    Watch watch;
};

void TestCompressorFake::initTestCase()
{
    TestSupport::watchProcessWarnings();
    // When this fails, Qt Test runs none of the test functions. One clear failure then stands in
    // place of a failed start in nearly every test.
    QVERIFY(QFileInfo(QStringLiteral(KIRIMO_FAKE_FFMPEG)).isExecutable());
}

// The names hold Japanese characters and a space, so each job also shows that such paths survive
// the command line, the log and the renaming.
void TestCompressorFake::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    inputPath = dir->filePath(QStringLiteral("休暇 clip.mp4"));
    outputPath = dir->filePath(QStringLiteral("休暇 clip_compressed.mp4"));
    // Spelled out here and again in codecsOf(), which recognises the reading of a result by this
    // ending. A new suffix in the engine has to be repeated in both places.
    partPath = outputPath + QStringLiteral(".kirimo-part");
    keptPath = dir->filePath(QStringLiteral("休暇 clip_compressed（途中まで）.mp4"));
    logPath = dir->filePath(QStringLiteral("runs.log"));
    QFile input(inputPath);
    QVERIFY(input.open(QIODevice::WriteOnly));
    // These 4096 bytes are no video. What a job learns about its input comes from the [inspect]
    // section of the scenario, so the content matters only for the hash.
    input.write(QByteArray(4096, 'v'));
    input.close();
    inputHash = TestSupport::fileHash(inputPath);
    // Child processes inherit the environment, which is how the fake finds its log. The path
    // changes with each test's directory, so it has to be set again each time.
    qputenv("KIRIMO_FAKE_LOG", QFile::encodeName(logPath));
    watch.clear();
}

// Runs after the test function has returned, so its local Compressor is already destroyed. The
// input's hash has to be compared before the directory, and the input with it, is deleted.
void TestCompressorFake::cleanup()
{
    TestSupport::verifyClean();
    QCOMPARE(TestSupport::fileHash(inputPath), inputHash);
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    qunsetenv("KIRIMO_FAKE_SCENARIO");
    qunsetenv("KIRIMO_FAKE_LOG");
    delete dir;
    dir = nullptr;
}

// The scenario stays in the environment until it is replaced, and each start of the fake reads it
// anew. One text therefore has to describe the inspection, all the attempts and the reading back.
// It must be set before start(), because a running child no longer sees a change.
void TestCompressorFake::setScenario(const QString &text)
{
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", TestSupport::withFakeReading(text).toUtf8());
}

// Puts the scenario into a file in the test's directory and passes only the file's path through
// the environment. The file is closed before the path is announced, so the fake finds the complete
// text.
void TestCompressorFake::setScenarioFile(const QString &text)
{
    const QString path = dir->filePath(QStringLiteral("scenario.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TestSupport::withFakeReading(text).toUtf8());
    file.close();
    // Leaves one source for the scenario: a text set directly would otherwise compete with the
    // file.
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    qputenv("KIRIMO_FAKE_SCENARIO", QFile::encodeName(path));
}

// The common job of the tests: given input, given result and the encoders in the order in which
// they are to be tried. Members not set here, such as sizeLimitMb and inputReading, keep their
// defaults, and tests that need them fill them in afterwards.
CompressRequest TestCompressorFake::request(const QList<Encoder> &encoders) const
{
    CompressRequest job;
    job.ffmpegPath = QStringLiteral(KIRIMO_FAKE_FFMPEG);
    job.inputPath = inputPath;
    job.outputPath = outputPath;
    job.quality = 1;
    job.encoders = encoders;
    return job;
}

// A failed check in here returns from this helper alone, not from the test that called it. Tests
// therefore go through RUN_JOB, which looks at the failure state and leaves the test function as
// well.
void TestCompressorFake::runJob(Compressor &compressor, const CompressRequest &job)
{
    // Counted before start(), because a job can end inside start(), as in
    // waitInsideTheReadingsStatus(). Counting from here also lets a test run a second job without
    // clearing the Watch.
    const qsizetype before = watch.results.size();
    compressor.start(job);
    // Waits for exactly one more result. Two results arriving together would go past the number
    // and fail as well.
    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), before + 1, JobTimeoutMs);
    const qsizetype events = watch.events.size();
    // Keeps the event loop running a little longer, so that a late signal of the finished job
    // would be delivered and change the count.
    QTest::qWait(100);
    QCOMPARE(watch.events.size(), events);
    QCOMPARE(watch.events.last(), QStringLiteral("finished"));
    QVERIFY(!compressor.isRunning());
}

// Returns one argument list for each run, oldest first. A log that cannot be opened gives an empty
// list, which is what tests expect when the fake was never started. Splitting at tabs keeps an
// argument with spaces whole, such as the path of "休暇 clip.mp4".
QList<QStringList> TestCompressorFake::runs() const
{
    QList<QStringList> list;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return list;
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The split leaves an empty piece after the last line end, and records of standard input
        // share the log. Neither is a run.
        if (!line.isEmpty() && !line.startsWith(QLatin1String("stdin:")))
            list.append(line.split(QLatin1Char('\t')));
    }
    return list;
}

// A record is written only when the scenario reaches its logstdin step. An empty list can thus
// mean that the fake was killed before that step, and several tests use it as proof of exactly
// that.
QStringList TestCompressorFake::stdinRecords() const
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll())
        .split(QLatin1Char('\n'))
        .filter(QRegularExpression(QStringLiteral("^stdin:")));
}

// A timeout returns from this helper only, so a test that must not continue checks
// QTest::currentTestFailed() afterwards. Reaching the count means that the runs have started, not
// that they have ended.
void TestCompressorFake::waitForRuns(int count) const
{
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() >= count, JobTimeoutMs);
}

// The outcome for a stop that came when the video was already complete: a success and not a
// cancellation, with stopCameTooLate set, the file under the normal name and no file under the
// name for parts. The byte count shows that what ffmpeg wrote last is in the file too.
void TestCompressorFake::verifyWholeDespiteStop(qint64 bytes) const
{
    QCOMPARE(watch.results.size(), 1);
    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Succeeded));
    QVERIFY(!result.partialKept);
    QVERIFY(result.stopCameTooLate);
    QCOMPARE(result.outputPath, outputPath);
    QCOMPARE(QFileInfo(outputPath).size(), bytes);
    QVERIFY(!QFile::exists(keptPath));
    QVERIFY(!QFile::exists(partPath));
}

namespace {

// The argument after "-c:v", or an empty string when there is none. The empty string is how the
// other helpers recognise a run that only reads a file.
QString codecOf(const QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("-c:v"));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

// The codec of each run; "inspect" and "verify" for the readings of the input and the result.
QStringList codecsOf(const QList<QStringList> &runs)
{
    QStringList codecs;
    for (const QStringList &args : runs) {
        // The codec has to be looked at first, because an encode's arguments name the
        // ".kirimo-part" file too. Only a run without a codec is told apart by its last argument.
        if (!codecOf(args).isEmpty())
            codecs.append(codecOf(args));
        else if (args.last().endsWith(QLatin1String(".kirimo-part")))
            codecs.append(QStringLiteral("verify"));
        else
            codecs.append(QStringLiteral("inspect"));
    }
    return codecs;
}

} // namespace

// The basic path through a job: inspect the input, try NVENC, fail, try x264, read its file back
// and rename it. The failed attempt leaves no trace in a successful result: message and details
// are both empty.
void TestCompressorFake::fallbackToNextEncoder()
{
    // The inspection gives 10 s. The x264 run reports 5000000 µs, which is 5 s and so 50 percent.
    // The two attempts write 100 and 300 bytes, so the size of the result tells whose file it is.
    setScenario(QStringLiteral("[inspect]\n"
                               "err Duration: 00:00:10.00, start: 0.000000, bitrate: 100 kb/s\n"
                               "[h264_nvenc]\n"
                               "output 100\n"
                               "err [h264_nvenc @ 0x1] Cannot load libcuda.so.1\n"
                               "exit 1\n"
                               "[libx264]\n"
                               "progress 5000000\n"
                               "frames 1 255 0 0\n"
                               "output 300\n"
                               "exit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::Nvenc, Encoder::X264}));

    QCOMPARE(codecsOf(runs()), (QStringList{"inspect", "h264_nvenc", "libx264", "verify"}));
    QCOMPARE(watch.statuses,
             (QStringList{Inspecting, encoding(Encoder::Nvenc), encoding(Encoder::X264)}));
    // Each attempt starts the display over before its own report.
    QCOMPARE(watch.percents(), (QList<double>{0, 0, 50}));
    // The first two reports are the resets before the two attempts. Nothing has been encoded at
    // that moment, so no remaining time can be given.
    QCOMPARE(watch.progress.at(0).second, -1);
    QCOMPARE(watch.progress.at(1).second, -1);
    QCOMPARE(watch.frames.size(), 1);
    // The centre of a 480x270 picture. The scenario sent one frame of the colour 255 0 0, so red
    // here also shows that the channels are in the right order.
    QCOMPARE(watch.frames.first().pixel(240, 135), qRgb(255, 0, 0));

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Succeeded));
    QCOMPARE(result.encoder, Encoder::X264);
    QCOMPARE(result.outputPath, outputPath);
    QVERIFY(!result.audioConverted);
    QVERIFY(!result.partialKept);
    QVERIFY(result.message.isEmpty());
    QVERIFY(result.details.isEmpty());
    // The result holds x264's file alone: the failed attempt's file was removed before x264 ran.
    QCOMPARE(QFileInfo(outputPath).size(), 300);
    QVERIFY(!QFile::exists(partPath));
}

// The details of a failed job hold one block for each attempt: a head with the encoder's name and
// exit code, then at most the last twelve lines of its log. An empty line separates the blocks.
void TestCompressorFake::failureBlocks_data()
{
    QTest::addColumn<QString>("nvencActions");
    QTest::addColumn<QString>("x264Actions");
    QTest::addColumn<QString>("details");

    const QString nvencHead = QStringLiteral("■ NVIDIA (NVENC)（終了コード 1）\n");
    const QString x264Head = QStringLiteral("■ CPU (x264)（終了コード 2）\n");
    // Builds the lines that the fake's "lines" step prints, with both ends included:
    // numbered("old", 34, 45) gives twelve lines.
    auto numbered = [](const QString &text, int from, int to) {
        QStringList lines;
        for (int i = from; i <= to; ++i)
            lines.append(QStringLiteral("%1 %2").arg(text).arg(i));
        return lines.join(QLatin1Char('\n'));
    };

    // NVENC's five lines all fit. x264 prints 20 + 10 = 30 log lines, and the last twelve are
    // "x264 line" 19 and 20 and the ten of "more". The progress report and the speed= line between
    // them belong to ffmpeg's machine-readable output and take up no place.
    QTest::newRow("5 and 30 lines")
        << "lines 5 nvenc line\nexit 1"
        << "lines 20 x264 line\nprogress 100\nerr speed=1x\nlines 10 more\nexit 2"
        << nvencHead + numbered("nvenc line", 1, 5) + "\n\n" + x264Head +
               numbered("x264 line", 19, 20) + "\n" + numbered("more", 1, 10);
    // With nothing to show, a block is its head alone, whose line end stays. That is why three
    // line ends stand between the two heads here. The x264 run prints progress reports only, and
    // these count as no log lines.
    QTest::newRow("no lines") << "exit 1"
                              << "progress 100\nerr progress=end\nexit 2"
                              << nvencHead + "\n\n" + x264Head;
    // "\r\n", a lone "\r" and "\n" each end a line. "sec" and "ond" come in two writes 50 ms apart
    // and have to be joined into one line. Empty lines are dropped and surrounding spaces trimmed.
    // The last words count even though no line end follows them.
    QTest::newRow("line ends and pieces")
        << "raw first\\r\\nsec\nsleep 50\nraw ond\\rthird\\r\nexit 1"
        << "raw \\n  padded  \\n\nraw last words without an end\nexit 2"
        << nvencHead + "first\nsecond\nthird\n\n" + x264Head + "padded\nlast words without an end";
    // Of 45 lines the last twelve stay, which are 34 to 45.
    QTest::newRow("more than the log tail")
        << "lines 45 old\nexit 1"
        << "exit 2" << nvencHead + numbered("old", 34, 45) + "\n\n" + x264Head;
    // The log's text must not be used as a pattern for QString::arg(), which would replace %1 and
    // %2 with other values.
    QTest::newRow("percent signs") << "err 100% %1 %2 done\nexit 1"
                                   << "exit 2" << nvencHead + "100% %1 %2 done\n\n" + x264Head;
}

void TestCompressorFake::failureBlocks()
{
    QFETCH(QString, nvencActions);
    QFETCH(QString, x264Actions);
    QFETCH(QString, details);

    // Both attempts write some bytes before they fail, so the check that no result exists means
    // something.
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:04.00\n[h264_nvenc]\noutput 10\n") +
                nvencActions + QStringLiteral("\n[libx264]\noutput 20\n") + x264Actions);
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::Nvenc, Encoder::X264}));

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, AllFailed);
    QCOMPARE(result.details, details);
    QVERIFY(result.outputPath.isEmpty());
    // This does not show that x264 ran. diskFullEndsTheJob() finds the same value after a job that
    // tried NVENC alone.
    QCOMPARE(result.encoder, Encoder::X264);
    QVERIFY(!QFile::exists(outputPath));
}

// An ffmpeg that dies by a crash or an abort is treated like one that exits with an error: the
// next encoder gets its turn. The job fails only when no encoder is left.
void TestCompressorFake::crashIsAFailedAttempt()
{
    setScenarioFile(QStringLiteral("[h264_qsv]\nerr about to crash\ncrash\n"
                                   "[h264_amf]\nabort\n"
                                   "[libx264]\noutput 64\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::Qsv, Encoder::Amf, Encoder::X264}));

    QCOMPARE(codecsOf(runs()),
             (QStringList{"inspect", "h264_qsv", "h264_amf", "libx264", "verify"}));
    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Succeeded));
    QCOMPARE(result.encoder, Encoder::X264);
    QCOMPARE(QFileInfo(outputPath).size(), 64);

    // The same crashes with nothing left to fall back on: both are reported as blocks.
    watch.clear();
    // The same Compressor and the same scenario again, but without x264 in the list. The log now
    // holds the runs of both jobs, so from here on only the result is checked.
    RUN_JOB(compressor, request({Encoder::Qsv, Encoder::Amf}));
    const QStringList blocks = watch.results.first().details.split(QStringLiteral("\n\n"));
    QCOMPARE(blocks.size(), 2);
    // The exit code of a crashed process differs between platforms and can be negative, so a
    // pattern stands in for the number. The ASCII parentheses in the encoder's name have to be
    // escaped, while the full-width ones around the code are ordinary characters.
    QVERIFY2(QRegularExpression(QStringLiteral("^■ Intel \\(Quick Sync\\)（終了コード -?\\d+）\n"
                                               "about to crash$"))
                 .match(blocks.at(0))
                 .hasMatch(),
             qPrintable(blocks.at(0)));
    // The aborting run printed nothing, so its block is the head with its line end and no more.
    QVERIFY2(QRegularExpression(QStringLiteral("^■ AMD \\(AMF\\)（終了コード -?\\d+）\n$"))
                 .match(blocks.at(1))
                 .hasMatch(),
             qPrintable(blocks.at(1)));
}

void TestCompressorFake::failedToStart_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << false;
    QTest::newRow("not executable") << true;
}

// No scenario is set, because no fake runs here: the job's ffmpegPath names a file that is missing
// or cannot be executed. The inspection is the first thing to start ffmpeg, so the job already
// ends there.
void TestCompressorFake::failedToStart()
{
    QFETCH(bool, exists);
    const QString program = dir->filePath(QStringLiteral("no ffmpeg/ffmpeg"));
    if (exists) {
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("no ffmpeg")));
        // QFile creates a file without permission to execute, which is what makes the start fail
        // on Unix. The file is closed when the block ends, before the job tries to run it.
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program");
    }
    // A file that the user agreed to replace stays when nothing could run.
    QFile existing(outputPath);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("older result");
    existing.close();

    Compressor compressor;
    watch.attach(compressor, this);
    CompressRequest job = request({Encoder::X264});
    job.ffmpegPath = program;
    RUN_JOB(compressor, job);

    // One status, then the end. No progress reset is among the events, so no encode attempt was
    // begun.
    QCOMPARE(watch.events, (QStringList{"status", "finished"}));
    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, QStringLiteral("ffmpeg を起動できませんでした。"));
    const QStringList details = result.details.split(QLatin1Char('\n'));
    // The path in the platform's notation and one line with the system's reason. The reason's
    // wording depends on the platform and language, so the test asks only that there is one.
    QCOMPARE(details.size(), 2);
    QCOMPARE(details.at(0), QDir::toNativeSeparators(program));
    QVERIFY(!details.at(1).isEmpty());
    QVERIFY(result.outputPath.isEmpty());
    QCOMPARE(result.encoder, Encoder::X264);
    QVERIFY(QFile::exists(outputPath));
}

// With no encoder to try, the job still inspects the input and then ends like one whose attempts
// have all failed. As there was no attempt, there is no block and the details are empty.
void TestCompressorFake::emptyEncoderList()
{
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:04.00\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({}));

    QCOMPARE(codecsOf(runs()), QStringList{"inspect"});
    QCOMPARE(watch.events, (QStringList{"status", "finished"}));
    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, AllFailed);
    QVERIFY(result.details.isEmpty());
}

// A start() during a job has to be without any effect: no signal, no change to the running job's
// request and no job waiting for its turn.
void TestCompressorFake::secondStartIsIgnored()
{
    // The pause of 300 ms keeps the first job running while the second start() is made. The bytes
    // before and after it add up to the 20 that are checked below.
    setScenario(QStringLiteral("[libx264]\noutput 10\nsleep 300\noutput 10\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    QVERIFY(compressor.isRunning());
    const QStringList eventsBefore = watch.events;

    CompressRequest other = request({Encoder::Nvenc});
    other.outputPath = dir->filePath(QStringLiteral("other.mkv"));
    // The second request differs in encoder and result, so a mix of the two would show in the
    // codec log, in the result's path or as a file at other.outputPath.
    compressor.start(other);
    QCOMPARE(watch.events, eventsBefore);

    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);
    QTest::qWait(100);
    QCOMPARE(watch.results.size(), 1);
    QCOMPARE(codecsOf(runs()), (QStringList{"inspect", "libx264", "verify"}));
    QCOMPARE(watch.results.first().status, int(Succeeded));
    QCOMPARE(watch.results.first().outputPath, outputPath);
    QCOMPARE(QFileInfo(outputPath).size(), 20);
    QVERIFY(!QFile::exists(other.outputPath));
}

// One Compressor runs two jobs in a row. The duration and log lines of the first must not show up
// in the second.
void TestCompressorFake::newJobStartsAfresh()
{
    Compressor compressor;
    watch.attach(compressor, this);
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:04.00\n"
                               "[h264_nvenc]\nerr nvenc broke\nexit 1\n"));
    RUN_JOB(compressor, request({Encoder::Nvenc}));
    // The only report is the reset before the attempt. It is 0 because a duration of 4 s is known.
    // The second job has none and has to give -1, so a duration left over from the first would
    // show as 0.
    QCOMPARE(watch.percents(), QList<double>{0});

    // The second input has no duration and its own failure: nothing of the first job shows.
    watch.clear();
    setScenario(QStringLiteral("[libx264]\nerr x264 broke\nexit 1\n"));
    RUN_JOB(compressor, request({Encoder::X264}));
    QCOMPARE(watch.percents(), QList<double>{-1});
    QCOMPARE(watch.results.first().details,
             QStringLiteral("■ CPU (x264)（終了コード 1）\nx264 broke"));
}

// The audio can be copied only when the container of the result takes each of the input's audio
// streams. Here aac alone would pass in AVI and FLV, and the opus stream decides against copying.
void TestCompressorFake::audioDecision_data()
{
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<bool>("converted");

    // The inspection reports an aac and an opus stream.
    QTest::newRow("mkv copies") << "out.mkv" << false;
    QTest::newRow("mp4 copies") << "out.mp4" << false;
    QTest::newRow("avi refuses opus") << "out.avi" << true;
    // The capital letters show that the extension is compared without regard to case. If it were
    // not recognised, the outcome would be the same as in the last row.
    QTest::newRow("flv refuses opus") << "out.FLV" << true;
    QTest::newRow("unknown container") << "out.webm" << true;
}

void TestCompressorFake::audioDecision()
{
    QFETCH(QString, outputName);
    QFETCH(bool, converted);

    // Without an output file ffmpeg ends with exit code 1 even after it has described the input
    // properly, so a code of 1 from the inspection is no failure. The NVENC attempt prints an
    // audio line of its own, pcm_s16le, which must not change the decision for x264.
    setScenario(QStringLiteral("[inspect]\nerrfile " KIRIMO_FIXTURES "/inspect_two_audio.txt\n"
                               "exit 1\n"
                               "[h264_nvenc]\n"
                               "err Stream #0:1: Audio: pcm_s16le\n"
                               "exit 1\n"
                               "[libx264]\noutput 5\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    CompressRequest job = request({Encoder::Nvenc, Encoder::X264});
    job.outputPath = dir->filePath(outputName);
    RUN_JOB(compressor, job);

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Succeeded));
    QCOMPARE(result.audioConverted, converted);
    QCOMPARE(codecsOf(runs()), (QStringList{"inspect", "h264_nvenc", "libx264", "verify"}));
    // Skips the inspection at index 0 and takes the two encode attempts. The reading of the
    // result, which comes last, is left out.
    const QList<QStringList> attempts = runs().mid(1, 2);
    // One decision for the whole job, made from the inspection alone.
    for (const QStringList &args : attempts) {
        const qsizetype audio = args.indexOf(QStringLiteral("-c:a"));
        QVERIFY(audio > 0);
        QCOMPARE(args.at(audio + 1), converted ? QStringLiteral("aac") : QStringLiteral("copy"));
    }
    // The fixture's duration is known before the first attempt.
    QCOMPARE(watch.percents(), (QList<double>{0, 0}));
}

void TestCompressorFake::progressThroughJob_data()
{
    QTest::addColumn<QString>("inspection");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<QList<double>>("percents");

    // After the reset to 0, 2.5 s of 10 s give 25. "N/A" and the negative position give no report.
    // 12 s would be 120 percent and is limited to 100. The out_time_ms line is not used as a
    // position, or there would be a fourth report.
    QTest::newRow("duration from the inspection")
        << "err Duration: 00:00:10.00, start: 0.000000"
        << "progress 2500000\nprogress N/A\nerr out_time_us=-5\nprogress 12000000\n"
           "err out_time_ms=9000000"
        << QList<double>{0, 25, 100};
    // The job has one reading of its input; the encode's own description does not change it.
    QTest::newRow("duration only in the encode's lines")
        << "err Duration: N/A, start: 0.000000"
        << "progress 1000000\nerr Duration: 00:00:10.00, start: 0.0\nprogress 5000000"
        << QList<double>{-1, -1, -1};
    // Each position is still reported, with -1 in place of a percentage. One reset and two
    // positions make three reports.
    QTest::newRow("no duration") << ""
                                 << "progress 1000000\nprogress 2000000"
                                 << QList<double>{-1, -1, -1};
    // The pauses split the Duration line and the position line over several reads. Both have to be
    // put together before they are understood: 4 s of 10 s give 40. The "\r" before the line end
    // must not spoil the number.
    QTest::newRow("a line in pieces") << "raw Dura\nsleep 30\nraw tion: 00:00:10.00\nsleep 30\n"
                                         "raw \\n"
                                      << "raw out_time\nsleep 30\nraw _us=4000000\\r\\n"
                                      << QList<double>{0, 40};
}

// Joins the row's inspection and encode into one scenario. The bytes and the exit code 0 after the
// row's own steps make the job succeed, so the row varies nothing but the reports.
void TestCompressorFake::progressThroughJob()
{
    QFETCH(QString, inspection);
    QFETCH(QString, encode);
    QFETCH(QList<double>, percents);

    setScenario(QStringLiteral("[inspect]\n") + inspection + QStringLiteral("\n[libx264]\n") +
                encode + QStringLiteral("\noutput 10\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::X264}));
    QCOMPARE(watch.percents(), percents);
    for (const auto &p : std::as_const(watch.progress)) {
        if (p.first < 0)
            QCOMPARE(p.second, -1);
    }
    QCOMPARE(watch.results.first().status, int(Succeeded));
}

// ffmpeg sends the preview as raw RGB pictures through standard output, without marks between
// them. A picture can therefore be told only by counting bytes: 480 x 270 x 3 = 388800.
void TestCompressorFake::previewShowsOnlyWholeFrames()
{
    // The last step sends 388000 bytes, 800 short of a whole picture. Shown too early, they would
    // be a black or half-black frame after the green one.
    setScenario(QStringLiteral("[libx264]\nframes 3 0 0 255\nsleep 50\nframes 1 0 255 0\n"
                               "stdout 388000\noutput 10\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::X264}));

    QVERIFY(!watch.frames.isEmpty());
    // The scenario sends 3 + 1 whole pictures. Pictures that arrive together may be reduced to the
    // newest, so fewer than four is right as well, but more would mean that a boundary was
    // miscounted.
    QVERIFY(watch.frames.size() <= 4);
    // A count that is off by some bytes would shift the colours, so the first pixel has to be pure
    // blue or pure green. The check after the loop looks at the bottom right pixel, the end of the
    // same picture.
    for (const QImage &frame : std::as_const(watch.frames)) {
        QCOMPARE(frame.size(), QSize(480, 270));
        QCOMPARE(frame.format(), QImage::Format_RGB888);
        QVERIFY(frame.pixel(0, 0) == qRgb(0, 0, 255) || frame.pixel(0, 0) == qRgb(0, 255, 0));
    }
    // The newest whole frame is shown; the zero bytes after it never are.
    QCOMPARE(watch.frames.last().pixel(479, 269), qRgb(0, 255, 0));
    QCOMPARE(watch.events.count(QStringLiteral("finished")), 1);
}

// Three ways in which the result's path can lead to the input's own bytes. A comparison of the
// path strings alone would find none of them, not even the first, which is written with "./".
void TestCompressorFake::outputSameAsInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("same path") << "path";
    QTest::newRow("symbolic link to the input") << "symlink";
    QTest::newRow("hard link to the input") << "hardlink";
}

void TestCompressorFake::outputSameAsInput()
{
    QFETCH(QString, kind);
    setScenario(QStringLiteral("[libx264]\noutput 10\nexit 1\n"));
    CompressRequest job = request({Encoder::X264});
    job.outputPath = dir->filePath(QStringLiteral("link.mp4"));
    if (kind == QLatin1String("path")) {
        // filePath() joins the parts without tidying them up, so the "./" stays and the string
        // differs from inputPath although the file is the same.
        job.outputPath = QDir(dir->path()).filePath(QStringLiteral("./休暇 clip.mp4"));
    } else if (kind == QLatin1String("symlink")) {
        if (!TestSupport::symbolicLink(inputPath, job.outputPath))
            QSKIP("no symbolic links here");
    } else if (kind == QLatin1String("hardlink")) {
        QVERIFY(TestSupport::hardLink(inputPath, job.outputPath));
    } else {
        QVERIFY(TestSupport::hardLink(inputPath, job.outputPath + QStringLiteral(".kirimo-part")));
    }

    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, job);
    QCOMPARE(watch.results.first().status, int(Failed));
    QCOMPARE(watch.results.first().message, QStringLiteral("保存先が元の動画と同じファイルです。"));
    // The check comes before the first start of ffmpeg, so not even the inspection has run.
    QVERIFY(runs().isEmpty());
    // The input is checked byte for byte in cleanup().
}

// Both ways to stop have to be harmless without a job: no signal, and no state left behind. The
// short wait gives a delayed signal the chance to appear.
void TestCompressorFake::cancelWhileIdle()
{
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.cancel();
    compressor.cancelAndWait(100);
    QTest::qWait(50);
    QVERIFY(watch.events.isEmpty());
    QVERIFY(!compressor.isRunning());
}

// The inspection hangs, so this job cannot end unless the stop ends the reading. There is no video
// to save yet, and the status about saving does not appear among the events.
void TestCompressorFake::cancelDuringInspection()
{
    setScenario(QStringLiteral("[inspect]\nhang\n[libx264]\noutput 10\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    waitForRuns(1);
    if (QTest::currentTestFailed())
        return;
    compressor.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);
    QTest::qWait(100);

    QCOMPARE(watch.events, (QStringList{"status", "finished"}));
    QCOMPARE(watch.statuses, QStringList{Inspecting});
    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Cancelled));
    // A cancelled job names the result it was asked for even though nothing was written there. A
    // failed one leaves the path empty.
    QCOMPARE(result.outputPath, outputPath);
    QCOMPARE(result.encoder, Encoder::X264);
    QVERIFY(!result.partialKept);
    QCOMPARE(codecsOf(runs()), QStringList{"inspect"});
    QVERIFY(!QFile::exists(outputPath));
}

// A second cancel() during the stop must neither send another "q" nor announce the stop again.
void TestCompressorFake::cancelTwiceSendsOneQ()
{
    // The fake goes on when the first "q" arrives, then waits 300 ms so that a second one would be
    // there too when logstdin records the input. The bytes are 2000 before the stop and 10 after
    // it, hence the 2010 in the kept file.
    setScenario(QStringLiteral("[h264_amf]\nprogress 2000000\noutput 2000\nwaitq\nsleep 300\n"
                               "logstdin\noutput 10\nexit 0\n"
                               "[libx264]\noutput 10\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::Amf, Encoder::X264}));
    // The size of the temporary file tells the test how far the fake has come. The progress line
    // stands before the output step in the scenario, so it has been written by the time this size
    // is seen. Other stop tests rely on the same order.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 2000, JobTimeoutMs);

    compressor.cancel();
    compressor.cancel();
    // Checked directly after the calls, without an event loop, so the status has to be emitted
    // inside cancel().
    QCOMPARE(watch.statuses.count(Stopping), 1);
    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);
    QTest::qWait(100);

    QCOMPARE(stdinRecords(), QStringList{"stdin:q"});
    QCOMPARE(watch.events.last(), QStringLiteral("finished"));
    QCOMPARE(watch.statuses.count(Stopping), 1);
    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QCOMPARE(result.encoder, Encoder::Amf);
    QVERIFY(result.partialKept);
    QVERIFY(!result.audioConverted);
    QVERIFY(result.message.isEmpty());
    QCOMPARE(result.outputPath, keptPath);
    QCOMPARE(QFileInfo(keptPath).size(), 2010);
    QVERIFY(!QFile::exists(outputPath));
    QVERIFY(!QFile::exists(partPath));
    // A stopped job never moves on to the next encoder; its part is read before it is kept.
    QCOMPARE(codecsOf(runs()), (QStringList{"inspect", "h264_amf", "verify"}));
}

// An ffmpeg that takes no notice of "q" and gives no sign of work is killed once
// GracefulStopTimeoutMs has passed. The file of a killed encode has no proper end, so it is
// deleted and not kept, although 1 s of video had been reported.
void TestCompressorFake::cancelKillsWhenQIsIgnored()
{
    setScenario(QStringLiteral("[libx264]\nprogress 1000000\noutput 1000\nhang\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 1000, JobTimeoutMs);

    // Started before cancel(), so the measured time includes the whole of the engine's limit and
    // cannot come out shorter than it.
    QElapsedTimer sinceCancel;
    sinceCancel.start();
    compressor.cancel();
    QCOMPARE(watch.statuses.last(), Stopping);
    // The fake does not react to "q"; the job waits for the forced stop.
    QTest::qWait(1000);
    QVERIFY(watch.results.isEmpty());
    QVERIFY(compressor.isRunning());

    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);
    // Not a moment before the limit: a silent ffmpeg gets its full time.
    QVERIFY2(sinceCancel.elapsed() >= GracefulStopTimeoutMs,
             qPrintable(QString::number(sinceCancel.elapsed())));
    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QCOMPARE(result.encoder, Encoder::X264);
    QVERIFY(!result.partialKept);
    QVERIFY(!QFile::exists(outputPath));
    QVERIFY(!QFile::exists(partPath));
}

void TestCompressorFake::cancelAndWaitReturnsWhenFfmpegEnds()
{
    // One byte is written after "q". The 3001 bytes below show that the wait lasted until ffmpeg
    // had finished its file, and did not end with the sending of "q".
    setScenario(
        QStringLiteral("[libx264]\nprogress 3000000\noutput 3000\nwaitq\noutput 1\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 3000, JobTimeoutMs);

    compressor.cancelAndWait(GracefulStopTimeoutMs);
    // The end was handled inside the wait.
    QCOMPARE(watch.results.size(), 1);
    QVERIFY(!compressor.isRunning());
    QCOMPARE(watch.events.last(), QStringLiteral("finished"));
    QCOMPARE(watch.results.first().status, int(Cancelled));
    QVERIFY(watch.results.first().partialKept);
    QCOMPARE(QFileInfo(keptPath).size(), 3001);
}

// Here the caller's own limit of 300 ms decides. When it runs out, the hanging ffmpeg is killed
// and the job is finished before the call returns, so the result can be read on the next line.
void TestCompressorFake::cancelAndWaitKillsAfterItsWait()
{
    setScenario(QStringLiteral("[libx264]\nprogress 1000000\noutput 1000\nhang\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 1000, JobTimeoutMs);

    compressor.cancelAndWait(300);
    QCOMPARE(watch.results.size(), 1);
    QVERIFY(!compressor.isRunning());
    QCOMPARE(watch.results.first().status, int(Cancelled));
    QVERIFY(!watch.results.first().partialKept);
    QVERIFY(!QFile::exists(outputPath));
}

// Deleting a Compressor in the middle of a job ends ffmpeg and removes the temporary file, but
// emits nothing: receivers must not hear from an object that is being destroyed.
void TestCompressorFake::destructorDuringJob()
{
    setScenario(QStringLiteral("[libx264]\noutput 1000\nhang\n"));
    auto *compressor = new Compressor;
    watch.attach(*compressor, this);
    compressor->start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 1000, JobTimeoutMs);

    const qsizetype events = watch.events.size();
    delete compressor;
    QTest::qWait(50);
    QCOMPARE(watch.events.size(), events);
    QVERIFY(watch.results.isEmpty());
    QVERIFY(TestSupport::livingChildren().isEmpty());
    // A killed encode leaves no unplayable file behind.
    QVERIFY(!QFile::exists(outputPath));
    QVERIFY(!QFile::exists(partPath));
}

// In each row ffmpeg exits with 0, and the job still has to fail. The first two rows are
// recognised by what ffmpeg printed, the next two by the file on disk and the rest by reading the
// file back. An empty "reading" adds no [verify] section to the scenario.
void TestCompressorFake::badResultIsNotASuccess_data()
{
    QTest::addColumn<QString>("x264");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");

    // The whole 10 s of the input and 5000 bytes, so neither the position reached nor the size
    // gives a reason to doubt the file.
    const QString written = QStringLiteral("progress 10000000\noutput 5000\n");
    // The 15 lines that follow push the error out of the last twelve. The cause has to be noticed
    // when the line arrives, and it has to be in the details all the same.
    QTest::newRow("index not written, disk full")
        << written + "err [mp4 @ 0x1] Error writing trailer of x.mp4: No space left on device\n"
                     "lines 15 [libx264 @ 0x2] frame stats\nexit 0"
        << QString() << DiskFull << "Error writing trailer of x.mp4: No space left on device";
    QTest::newRow("file not closed")
        << written + "err Error closing file x.mp4: Input/output error\nexit 0" << QString()
        << "保存先に動画を書き込めませんでした。"
        << "Error closing file x.mp4: Input/output error";
    QTest::newRow("file gone") << "progress 10000000\noutput 10\nrmoutput\nexit 0" << QString()
                               << "圧縮した動画のファイルが見つかりません。保存先のファイルかフォル"
                                  "ダーが途中で削除された可能性があります。"
                               << "■ CPU (x264)（終了コード 0）";
    // An output step of 0 bytes leaves a file that exists but is empty, which has to be told apart
    // from the missing file of the row above.
    QTest::newRow("empty file") << "progress 10000000\noutput 0\nexit 0" << QString() << AllFailed
                                << "圧縮した動画のファイルが空でした。";
    QTest::newRow("unreadable file")
        << written + "exit 0"
        << "[verify]\nerr [mov,mp4,m4a,3gp,3g2,mj2 @ 0x3] moov atom not found\n"
           "err x.kirimo-part: Invalid data found when processing input\nexit 1"
        << AllFailed << "moov atom not found";
    // The encode reported 10 s and the file read back holds 2 s. Both numbers appear in the
    // message, so a change of their format has to be made here too.
    QTest::newRow("much shorter than encoded")
        << written + "exit 0"
        << "[verify]\nerr Duration: 00:00:02.00, start: 0.000000, bitrate: 8 kb/s\n"
           "err Stream #0:0: Video: h264 (High), yuv420p(progressive), 480x270"
        << AllFailed << "圧縮した動画の長さが 2.0 秒しかありません（10.0 秒のはずです）。";
    QTest::newRow("no video in it")
        << written + "exit 0"
        << "[verify]\nerr Duration: 00:00:10.00, start: 0.000000, bitrate: 8 kb/s\n"
           "err Stream #0:0: Audio: aac (LC), 44100 Hz, stereo"
        << AllFailed << "圧縮した動画のファイルを動画として読めませんでした。";
}

// The earlier file at the result's name has to survive every row. It does as long as the new video
// is checked under its temporary name first and replaces the old one last.
void TestCompressorFake::badResultIsNotASuccess()
{
    QFETCH(QString, x264);
    QFETCH(QString, reading);
    QFETCH(QString, message);
    QFETCH(QString, detail);

    // An earlier result of the same name, which the user agreed to replace.
    QFile earlier(outputPath);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier result");
    earlier.close();

    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n[libx264]\n") + x264 +
                QLatin1Char('\n') + reading);
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::X264}));

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, message);
    // The details also hold the block's head and other log lines, so only the part that explains
    // the failure is looked for.
    QVERIFY2(result.details.contains(detail), qPrintable(result.details));
    QVERIFY(result.outputPath.isEmpty());
    QCOMPARE(watch.results.size(), 1);
    // Nothing replaced the earlier file, and no temporary file is left.
    QFile kept(outputPath);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier result"));
    QVERIFY(!QFile::exists(partPath));
}

void TestCompressorFake::diskFullEndsTheJob()
{
    // The cause scrolled out of the last twelve lines under x264's closing statistics.
    setScenario(
        QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                       "[h264_nvenc]\nprogress 3000000\noutput 4000\n"
                       "err av_interleaved_write_frame(): No space left on device\n"
                       "err [out#0/mp4 @ 0x4] Error muxing a packet\n"
                       "lines 20 [libx264 @ 0x5] statistics\nerr Conversion failed!\nexit 1\n"
                       "[libx264]\noutput 10\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::Nvenc, Encoder::X264}));

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, DiskFull);
    QVERIFY(result.destinationProblem);
    // A failure names no encoder.
    QCOMPARE(result.encoder, Encoder::X264);
    // Another encoder would fill the same disk: none is tried.
    QCOMPARE(codecsOf(runs()), (QStringList{"inspect", "h264_nvenc"}));
    const QStringList lines = result.details.split(QLatin1Char('\n'));
    // One head and twelve lines. The attempt printed 23 lines: two errors, 20 of statistics and
    // the closing one. The two errors are kept at the top, and the ten last lines, nine of
    // statistics and "Conversion failed!", fill the rest.
    QCOMPARE(lines.size(), 13);
    QCOMPARE(lines.at(0), QStringLiteral("■ NVIDIA (NVENC)（終了コード 1）"));
    QCOMPARE(lines.at(1), QStringLiteral("av_interleaved_write_frame(): No space left on device"));
    QCOMPARE(lines.at(2), QStringLiteral("[out#0/mp4 @ 0x4] Error muxing a packet"));
    QCOMPARE(lines.last(), QStringLiteral("Conversion failed!"));
    QVERIFY(!QFile::exists(partPath));
    QVERIFY(!QFile::exists(outputPath));
}

// No position was ever reported, so there is no video to save, whatever the size of the file. It
// is deleted without being read back, as the codec list at the end shows.
void TestCompressorFake::stopBeforeAnyVideoKeepsNothing()
{
    // ffmpeg closes a file properly on "q" even when it holds no picture yet.
    setScenario(QStringLiteral("[libx264]\noutput 262\nwaitq\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 262, JobTimeoutMs);
    compressor.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QVERIFY(!result.partialKept);
    QVERIFY(!QFile::exists(outputPath));
    QVERIFY(!QFile::exists(partPath));
    QCOMPARE(codecsOf(runs()), (QStringList{"inspect", "libx264"}));
}

void TestCompressorFake::slowFinishIsWaitedFor_data()
{
    addStopRows();
}

void TestCompressorFake::slowFinishIsWaitedFor()
{
    // After "q" the index is moved on a slow disk: 12 s of silent writing, longer than the
    // limit for an ffmpeg that has stopped responding, but never 8 s without a write.
    QFETCH(bool, blocking);
    // Twelve steps of 1 s and 100 bytes each. With the 3000 bytes from before the stop that makes
    // the 4200 checked below.
    QString slowWrite;
    for (int i = 0; i < 12; ++i)
        slowWrite += QStringLiteral("sleep 1000\noutput 100\n");
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                               "[libx264]\nprogress 4000000\noutput 3000\nwaitq\n"
                               "err [mp4 @ 0x1] Starting second pass: moving the moov atom to the "
                               "beginning of the file\n") +
                slowWrite + QStringLiteral("exit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 3000, JobTimeoutMs);

    if (blocking) {
        // The wait lasts longer than the time passed in. As long as the file keeps growing, ffmpeg
        // counts as working, and the limit applies to the time without a sign of work.
        compressor.cancelAndWait(GracefulStopTimeoutMs);
        QCOMPARE(watch.results.size(), 1);
    } else {
        compressor.cancel();
        QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);
        // The line about the second pass tells the engine that the encoding is over and only the
        // index is being moved, so the status changes from stopping to finishing.
        QVERIFY(watch.statuses.contains(
            QStringLiteral("仕上げています…（ここまでの動画を保存しています）")));
    }
    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QVERIFY(result.partialKept);
    QCOMPARE(QFileInfo(keptPath).size(), 4200);
    QVERIFY(!QFile::exists(partPath));
}

void TestCompressorFake::finishedStaysLast()
{
    // All progress lines arrive in one read; the receiver of the first one waits for the end.
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                               "[libx264]\noutput 1000\n"
                               "raw out_time_us=1000000\\nprogress=continue\\n"
                               "out_time_us=2000000\\nprogress=continue\\n"
                               "out_time_us=3000000\\nprogress=continue\\n\n"
                               "waitq\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    // Calls cancelAndWait() from inside the engine's own progress signal. The job ends within that
    // call, while two more positions of the same read are still to be handled. These must not be
    // emitted when control returns. The condition leaves out the reset to 0 before the attempt.
    connect(&compressor, &Compressor::progressChanged, this,
            [&compressor](double percent, qlonglong) {
                if (percent > 0)
                    compressor.cancelAndWait(GracefulStopTimeoutMs);
            });
    compressor.start(request({Encoder::X264}));
    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);
    // Gives positions that were left over the chance to appear after the end, where the check of
    // the last event would catch them.
    QTest::qWait(200);

    QCOMPARE(watch.events.count(QStringLiteral("finished")), 1);
    QCOMPARE(watch.events.last(), QStringLiteral("finished"));
    QCOMPARE(watch.results.first().status, int(Cancelled));
}

namespace {

// One word a run for the encode attempts: encoder, then "aac" or "copy", then "+subs" when the
// attempt kept subtitles.
QStringList attemptsOf(const QList<QStringList> &runs)
{
    QStringList attempts;
    for (const QStringList &args : runs) {
        if (codecOf(args).isEmpty())
            continue;
        // The word after "-c:a" is "copy" or "aac", so one attempt reads for example "h264_nvenc
        // copy+subs".
        QString attempt =
            codecOf(args) + QLatin1Char(' ') + args.at(args.indexOf(QStringLiteral("-c:a")) + 1);
        // Present when the attempt takes over a first subtitle stream, and missing when the
        // subtitles were left out.
        if (args.contains(QStringLiteral("-c:s:0")))
            attempt += QStringLiteral("+subs");
        attempts.append(attempt);
    }
    return attempts;
}

// An input with one H.264, one AAC and one SubRip stream. MKV takes all three, so the first
// attempt copies the audio and keeps the subtitles. The error messages in the rows below name
// codecs from this list, and that tells the engine which stream was refused.
const QString MkvInspection =
    QStringLiteral("[inspect]\n"
                   "err Input #0, matroska,webm, from 'in.mkv':\n"
                   "err   Duration: 00:00:10.00, start: 0.000000, bitrate: 900 kb/s\n"
                   "err   Stream #0:0: Video: h264 (High), yuv420p(progressive), 320x240, 25 fps\n"
                   "err   Stream #0:1(jpn): Audio: aac (LC), 48000 Hz, stereo, fltp (default)\n"
                   "err   Stream #0:2(jpn): Subtitle: subrip\n"
                   "exit 1\n");

// Reports the full 10 s of the input, so the result passes the check of its length, and writes the
// 300 bytes that the test looks for.
const QString Written = QStringLiteral("progress 10000000\noutput 300\n");

} // namespace

// A container can refuse a copied stream although the encoder works. The same encoder is then
// tried again, first with the audio converted to AAC, then without the subtitles. Only after that
// does the next encoder follow. Each row lists the attempts that its error message has to lead to.
void TestCompressorFake::retryForRefusedStream_data()
{
    QTest::addColumn<QString>("encodes");
    QTest::addColumn<QList<Encoder>>("encoders");
    QTest::addColumn<QStringList>("attempts");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("converted");
    QTest::addColumn<int>("subtitlesLeftOut");

    // The %1 is filled in by each row with the refused codec. That name, and not the stream's
    // number, has to lead to the right retry: the number is #1 in every row, also where the
    // subtitles are meant.
    const QString tagRefused =
        QStringLiteral("err [matroska @ 0x1] Could not find tag for codec %1 in stream #1, codec "
                       "not currently supported in container\n"
                       "err Could not write header for output file #0 (incorrect codec "
                       "parameters ?): Invalid argument\nexit 1\n");
    const QString headerRefused = QStringLiteral(
        "err Could not write header for output file #0 (incorrect codec parameters ?): Invalid "
        "argument\nexit 1\n");
    const QList<Encoder> both{Encoder::Nvenc, Encoder::X264};

    // The section names hold the encoder and the audio mode, so the copying attempt is refused and
    // the converting one succeeds.
    QTest::newRow("audio named: AAC with the same encoder")
        << "[encode:h264_nvenc:copy]\n" + tagRefused.arg("aac") + "[encode:h264_nvenc:aac]\n" +
               Written
        << both << QStringList{"h264_nvenc copy+subs", "h264_nvenc aac+subs"} << int(Succeeded)
        << true << 0;
    // The [h264_nvenc] section serves both NVENC attempts, so the one with AAC is refused in the
    // same words. It is not repeated again. The next encoder starts with AAC at once, because the
    // choice belongs to the job and not to the encoder.
    QTest::newRow("once: then the next encoder, still with AAC")
        << "[h264_nvenc]\n" + tagRefused.arg("aac") + "[libx264]\n" + Written << both
        << QStringList{"h264_nvenc copy+subs", "h264_nvenc aac+subs", "libx264 aac+subs"}
        << int(Succeeded) << true << 0;
    // The steps after ifarg run only when the command line holds that argument. With subtitles the
    // run fails after writing its bytes, and without them it ends well. The audio was not named,
    // so it is still copied.
    QTest::newRow("subtitles named: without them")
        << "[h264_nvenc]\n" + Written + "ifarg -c:s:0\n" + tagRefused.arg("subrip") << both
        << QStringList{"h264_nvenc copy+subs", "h264_nvenc copy"} << int(Succeeded) << false << 1;
    // The header error names no stream. The audio is converted first, which does not help here,
    // and only then are the subtitles dropped. The AAC from the first retry stays.
    QTest::newRow("no codec named: the audio first, then the subtitles")
        << "[h264_nvenc]\n" + Written + "ifarg -c:s:0\n" + headerRefused << both
        << QStringList{"h264_nvenc copy+subs", "h264_nvenc aac+subs", "h264_nvenc aac"}
        << int(Succeeded) << true << 1;
    // Neither another audio format nor missing subtitles would help when the video is refused, so
    // the next encoder follows at once with everything still copied.
    QTest::newRow("the video's codec named: no retry")
        << "[h264_nvenc]\n" + tagRefused.arg("h264") + "[libx264]\n" + Written << both
        << QStringList{"h264_nvenc copy+subs", "libx264 copy+subs"} << int(Succeeded) << false << 0;
    // The [encode] section answers for all attempts. The result of the failed job reports neither
    // converted audio nor dropped subtitles, although both were tried, because no file came of
    // them.
    QTest::newRow("every try refused: a failure with every block")
        << "[encode]\n" + headerRefused << QList<Encoder>{Encoder::X264}
        << QStringList{"libx264 copy+subs", "libx264 aac+subs", "libx264 aac"} << int(Failed)
        << false << 0;
}

void TestCompressorFake::retryForRefusedStream()
{
    QFETCH(QString, encodes);
    QFETCH(QList<Encoder>, encoders);
    QFETCH(QStringList, attempts);
    QFETCH(int, status);
    QFETCH(bool, converted);
    QFETCH(int, subtitlesLeftOut);

    setScenario(MkvInspection + encodes);
    Compressor compressor;
    watch.attach(compressor, this);
    CompressRequest job = request(encoders);
    job.outputPath = dir->filePath(QStringLiteral("out.mkv"));
    RUN_JOB(compressor, job);

    QCOMPARE(attemptsOf(runs()), attempts);
    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, status);
    QCOMPARE(result.audioConverted, converted);
    QCOMPARE(result.leftOut.subtitles, subtitlesLeftOut);
    // Every try starts over: its status, then the progress reset.
    QCOMPARE(watch.statuses.size(), 1 + attempts.size());
    // One status belongs to the inspection and one to each attempt, retries included, which is the
    // sum checked above. A success has the 300 bytes of a single attempt, while a failure has a
    // block for each of them.
    if (status == Succeeded) {
        QCOMPARE(QFileInfo(job.outputPath).size(), 300);
    } else {
        // The details say what was tried.
        QCOMPARE(result.details.count(QStringLiteral("■ CPU (x264)")), attempts.size());
        QVERIFY(result.details.contains(QStringLiteral("音声を AAC に変換してやり直します")));
        QVERIFY(result.details.contains(QStringLiteral("字幕を除いてやり直します")));
        QVERIFY(!QFile::exists(job.outputPath));
    }
    QVERIFY(!QFile::exists(temporaryOutputPath(job.outputPath)));
}

void TestCompressorFake::stopWhileReadingBackStartsNothing_data()
{
    addStopRows();
}

void TestCompressorFake::stopWhileReadingBackStartsNothing()
{
    // The first encoder's file is being read back when the stop comes, and the reading fails.
    QFETCH(bool, blocking);
    // NVENC's encode is complete, but reading it back takes 700 ms and then fails. Without a stop,
    // this failure would send the job on to x264, whose section would succeed.
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                               "[h264_nvenc]\nprogress 10000000\noutput 500\nexit 0\n"
                               "[verify]\nsleep 700\nerr x.kirimo-part: Invalid data found when "
                               "processing input\nexit 1\n"
                               "[libx264]\nprogress 10000000\noutput 300\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::Nvenc, Encoder::X264}));
    // The third run is the reading of NVENC's file, after the inspection and the encode. The stop
    // thus arrives while that reading is still asleep.
    waitForRuns(3);
    if (QTest::currentTestFailed())
        return;
    if (blocking) {
        // 1000 ms is longer than the reading's 700 ms, so it can end by itself within the wait.
        compressor.cancelAndWait(1000);
        QCOMPARE(watch.results.size(), 1);
    } else {
        compressor.cancel();
        QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);
    }
    QVERIFY(!compressor.isRunning());
    QCOMPARE(watch.results.first().status, int(Cancelled));
    QVERIFY(!watch.results.first().partialKept);
    // No other encoder was started for a stopped job.
    QTest::qWait(200);
    QCOMPARE(codecsOf(runs()), (QStringList{"inspect", "h264_nvenc", "verify"}));
    QVERIFY(!QFile::exists(partPath));
    QVERIFY(!QFile::exists(outputPath));
    // A later stop has nothing left to stop and returns at once.
    compressor.cancelAndWait(1000);
    QCOMPARE(watch.results.size(), 1);
}

void TestCompressorFake::waitFromTheLastLineReturnsAfterTheEnd()
{
    // The last report has no line end and ffmpeg exits with it: the receiver of its progress
    // waits for the job, which ended by itself and is no stopped job.
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                               "[libx264]\noutput 1000\nraw out_time_us=10000000\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    // -1 means that the call has not come back yet. Afterwards it holds the number of results at
    // that moment, which has to be 1: cancelAndWait() may not return before the end has been
    // reported.
    qsizetype resultsWhenBack = -1;
    connect(&compressor, &Compressor::progressChanged, this,
            [&compressor, &resultsWhenBack, this](double percent, qlonglong) {
                // Lets the reset to 0 pass and keeps the slot from waiting a second time.
                if (percent <= 0 || resultsWhenBack >= 0)
                    return;
                compressor.cancelAndWait(GracefulStopTimeoutMs);
                resultsWhenBack = watch.results.size();
            });
    compressor.start(request({Encoder::X264}));
    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);
    QTRY_VERIFY(resultsWhenBack >= 0);
    QCOMPARE(resultsWhenBack, 1);
    QTest::qWait(100);
    QCOMPARE(watch.events.last(), QStringLiteral("finished"));
    QCOMPARE(watch.results.first().status, int(Succeeded));
    QCOMPARE(QFileInfo(outputPath).size(), 1000);
}

// After "q" an encoder may still report some positions while it empties its queue, so movement
// alone does not show that the stop was ignored. The rows set the limits: steady progress leads to
// a kill, while a short rest or a single large jump is accepted.
void TestCompressorFake::stopThatFfmpegIgnores_data()
{
    // In the first row 400 reports at 50 ms make 20 s, which is less than JobTimeoutMs. If the run
    // were not stopped by force, it would reach logstdin, and the record would show it.
    QTest::addColumn<QString>("afterStop");
    QTest::addColumn<bool>("kept");

    // Reports twice a second of video every 50 ms, 200 s in all, whatever comes on its input.
    QTest::newRow("position keeps moving: killed")
        << "advance 1000000 500000 400 50\nlogstdin\noutput 10\nexit 0" << false;
    // After "q" the encoder's queue still goes out: a second and a half, a dozen frames.
    QTest::newRow("queue flushed after q: kept")
        << "waitq\nerr frame=60\nprogress 2500000\nerr frame=72\nprogress 4000000\nlogstdin\n"
           "output 10\nexit 0"
        << true;
    // A fast encode moves far between two reports; one written before "q" may be read after.
    QTest::newRow("one late report far ahead: kept")
        << "waitq\nerr frame=900\nprogress 40000000\nlogstdin\noutput 10\nexit 0\n"
           "[verify]\nerr Duration: 00:00:40.00, start: 0.000000\n"
           "err Stream #0:0: Video: h264 (High), yuv420p, 480x270"
        << true;
}

// The input lasts 10 minutes, so none of the positions comes near the end and the file can only
// count as a part. The row with the jump to 40 s brings its own [verify] section, since the part
// read back has to be as long as the position reached.
void TestCompressorFake::stopThatFfmpegIgnores()
{
    QFETCH(QString, afterStop);
    QFETCH(bool, kept);
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:10:00.00\n"
                               "[libx264]\nerr frame=50\nprogress 2000000\noutput 1000\n") +
                afterStop);
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 1000, JobTimeoutMs);
    compressor.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QCOMPARE(result.partialKept, kept);
    // Only an ffmpeg that took "q" reached the end of its run.
    QCOMPARE(stdinRecords().size(), kept ? 1 : 0);
    // A killed run leaves nothing under the name for parts. A run that took "q" leaves its closed
    // file there, after it has been read back.
    QCOMPARE(QFile::exists(keptPath), kept);
    QVERIFY(!QFile::exists(outputPath));
    QVERIFY(!QFile::exists(partPath));
}

void TestCompressorFake::stopThatCannotBeWritten()
{
#ifdef Q_OS_WIN
    // Wine reports no error for a write into a pipe whose reader has closed it; the wait would
    // then last the whole hard limit.
    QSKIP("a failed write to standard input is not reported under Wine");
#endif
    // ffmpeg's standard input is closed: "q" cannot reach it. Were it watched for signs of work,
    // the wait below would last as long as its idle limit allows.
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                               "[libx264]\nclosestdin\nprogress 2000000\noutput 1000\nhang\n"));
    // The fake hangs after it has closed its input, so the job can be ended only by a kill. The
    // failed write of "q" has to be the signal for it.
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 1000, JobTimeoutMs);
    compressor.cancelAndWait(StopHardLimitMs);
    QCOMPARE(watch.results.size(), 1);
    QCOMPARE(watch.results.first().status, int(Cancelled));
    QVERIFY(!watch.results.first().partialKept);
    QVERIFY(!QFile::exists(partPath));
}

void TestCompressorFake::verifiedFileKeptUnderFreeName_data()
{
    QTest::addColumn<bool>("secondTaken");
    QTest::newRow("result") << false;
    QTest::newRow("result, (2) taken") << true;
}

// The finished and checked video must not be lost because its name cannot be used. It gets the
// first free number instead, and the result tells the new path and the reason.
void TestCompressorFake::verifiedFileKeptUnderFreeName()
{
    // A folder at the result's name: the rename over it fails, as over a file that a player
    // holds open on Windows.
    QFETCH(bool, secondTaken);
    // A folder cannot be replaced by renaming a file over it, which makes the failure the same on
    // each platform.
    QVERIFY(QDir(dir->path()).mkdir(QFileInfo(outputPath).fileName()));
    const QString second = dir->filePath(QStringLiteral("休暇 clip_compressed (2).mp4"));
    const QString third = dir->filePath(QStringLiteral("休暇 clip_compressed (3).mp4"));
    if (secondTaken) {
        QFile taken(second);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("someone else's");
    }
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                               "[libx264]\nprogress 10000000\noutput 700\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::X264}));

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Succeeded));
    // "(2)" is tried first. When a file of that name exists, it is passed over and not replaced,
    // and "(3)" is used.
    const QString expected = secondTaken ? third : second;
    QCOMPARE(result.outputPath, expected);
    QCOMPARE(result.renamedBecause, RenameReason::FolderInTheWay);
    QCOMPARE(QFileInfo(expected).size(), 700);
    QVERIFY(QFileInfo(outputPath).isDir());
    QVERIFY(!QFile::exists(partPath));
    if (secondTaken) {
        QFile taken(second);
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("someone else's"));
    }
}

// A part is marked as such in its name, before any number, and so never takes the place of a
// finished result. Existing parts are not replaced either: the number goes up until a name is
// free.
void TestCompressorFake::partGetsItsOwnName_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing there") << QStringList() << "休暇 clip_compressed（途中まで）.mp4";
    // A finished result of an earlier job stays as it is.
    QTest::newRow("a result there")
        << QStringList{"休暇 clip_compressed.mp4"} << "休暇 clip_compressed（途中まで）.mp4";
    QTest::newRow("an earlier part there")
        << QStringList{"休暇 clip_compressed.mp4", "休暇 clip_compressed（途中まで）.mp4"}
        << "休暇 clip_compressed（途中まで） (2).mp4";
    QTest::newRow("two earlier parts there")
        << QStringList{"休暇 clip_compressed（途中まで）.mp4",
                       "休暇 clip_compressed（途中まで） (2).mp4"}
        << "休暇 clip_compressed（途中まで） (3).mp4";
}

void TestCompressorFake::partGetsItsOwnName()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    for (const QString &name : std::as_const(present)) {
        QFile file(dir->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each file holds its own name, so the check at the end notices both a changed file and
        // two that were exchanged.
        file.write(name.toUtf8());
    }
    // The encode had reached 5 s when it was stopped, and the reading back finds the same 5 s.
    // This is the length given as savedSec, while inputSec comes from the inspection.
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                               "[libx264]\nprogress 5000000\noutput 700\nwaitq\nexit 0\n"
                               "[verify]\nerr Duration: 00:00:05.00, start: 0.000000\n"
                               "err Stream #0:0: Video: h264 (High), yuv420p, 480x270\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 700, JobTimeoutMs);
    compressor.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QVERIFY(result.partialKept);
    QCOMPARE(result.outputPath, dir->filePath(expected));
    // Even with a number in its name, a part has the kind of name meant for it. The reason is only
    // given when a finished result had to move to another name.
    QCOMPARE(result.renamedBecause, RenameReason::None);
    QCOMPARE(QFileInfo(result.outputPath).size(), 700);
    // Its length, as read back, for the report.
    QCOMPARE(result.savedSec, 5.0);
    QCOMPARE(result.inputSec, 10.0);
    QVERIFY(!result.inputDamaged);
    // Every file that was there before is as it was.
    for (const QString &name : std::as_const(present)) {
        QFile file(dir->filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), name.toUtf8());
    }
    QVERIFY(!QFile::exists(partPath));
}

// The job inspects the input first, then tries whether its temporary file can be made, and only
// then encodes. A problem with the folder is thus reported before any time goes into an encode.
void TestCompressorFake::destinationCheckedFirst()
{
    // The result's folder is not there: no file can be made in it.
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                               "[libx264]\nprogress 10000000\noutput 700\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    CompressRequest job = request({Encoder::X264});
    job.outputPath = dir->filePath(QStringLiteral("gone/休暇 clip_compressed.mp4"));
    // With a size limit there are more runs to come than one. None of them may start, as the codec
    // list shows.
    job.sizeLimitMb = 5;
    RUN_JOB(compressor, job);

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(
        result.message,
        QStringLiteral("保存先のフォルダー「%1」に書き込めません。別のフォルダーを選んでください。")
            .arg(QDir::toNativeSeparators(QFileInfo(job.outputPath).absolutePath())));
    QVERIFY(result.destinationProblem);
    QVERIFY2(result.details.contains(QDir::toNativeSeparators(job.outputPath + ".kirimo-part")),
             qPrintable(result.details));
    QCOMPARE(codecsOf(runs()), QStringList{"inspect"});
    // The missing folder is reported and not created.
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("gone"))));
}

// Here the folder was usable at the start and fails later. The error line names the job's own
// temporary file, which marks the destination and not the encoder as the cause. The x264 section
// would succeed, so a second attempt could not go unnoticed.
void TestCompressorFake::laterWriteRefusalIsTheDestinations()
{
    // The folder became read-only during the encode: ffmpeg names the file it could not write.
    // In a file: the environment would carry the path in the ANSI code page on Windows.
    setScenarioFile(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                                   "[h264_nvenc]\nprogress 3000000\noutput 400\nerr %1: Permission "
                                   "denied\nerr Conversion failed!\nexit 1\n"
                                   "[libx264]\nprogress 10000000\noutput 700\nexit 0\n")
                        .arg(inScenario(QDir::toNativeSeparators(partPath))));
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::Nvenc, Encoder::X264}));

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, QStringLiteral("保存先に動画を書き込めませんでした。"));
    QVERIFY(result.destinationProblem);
    // Another encoder would meet the same folder.
    QCOMPARE(codecsOf(runs()), (QStringList{"inspect", "h264_nvenc"}));
    QVERIFY(!QFile::exists(partPath));
}

void TestCompressorFake::statisticsBesideTheResult()
{
    // The same [libx264] section answers for the run at the quality level and for the second pass.
    // With -crf the run writes 700 + 6000000 bytes, more than the limit of 5 MB. The second pass
    // has no -crf and writes 700, which fits.
    setScenario(
        QStringLiteral("[inspect]\nerr Duration: 00:00:10.00, start: 0.0, bitrate: 900 kb/s\n"
                       "[pass1]\nprogress 10000000\nexit 0\n"
                       "[libx264]\nprogress 10000000\noutput 700\nifarg -crf\n"
                       "output 6000000\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    CompressRequest job = request({Encoder::X264});
    job.sizeLimitMb = 5;
    RUN_JOB(compressor, job);
    QCOMPARE(watch.results.first().status, int(Succeeded));

    // The run at the quality level writes 6 MB: the two passes follow.
    const QList<QStringList> encodes = runs().mid(2, 2);
    // The runs are the inspection, the run at the quality level, the first pass, the second pass
    // and the reading back. Indexes 2 and 3 are the two passes.
    QCOMPARE(encodes.size(), 2);
    QString folder;
    for (const QStringList &args : encodes) {
        const qsizetype at = args.indexOf(QStringLiteral("-passlogfile"));
        QVERIFY(at > 0);
        // The argument is in the platform's notation, while Qt's path functions work with "/".
        const QFileInfo log(QDir::fromNativeSeparators(args.at(at + 1)));
        // Hidden, in the result's folder: on the disk where the result's space is.
        QCOMPARE(log.absoluteDir().absolutePath(),
                 QFileInfo(outputPath).absolutePath() + QLatin1Char('/') + log.dir().dirName());
        QVERIFY(log.dir().dirName().startsWith(QLatin1Char('.')));
        // Both passes have to name the same folder, because the second reads what the first has
        // written. On the first round there is nothing to compare with yet.
        QVERIFY(folder.isEmpty() || folder == log.absolutePath());
        folder = log.absolutePath();
    }
    // Removed with the attempt.
    QVERIFY(!QFileInfo::exists(folder));
}

// x264 refuses the first pass's statistics in the second: the details say so in its words.
void TestCompressorFake::statisticsRefused()
{
    // The run at the quality level has no -pass argument. It writes 6000000 bytes, ends well and
    // is over the limit of 5 MB. The second pass has the argument, so it prints the two errors and
    // exits with 1.
    setScenario(
        QStringLiteral("[inspect]\nerr Duration: 00:00:10.00, start: 0.0, bitrate: 900 kb/s\n"
                       "[pass1]\nprogress 10000000\nexit 0\n"
                       "[libx264]\nprogress 2000000\noutput 6000000\nifarg -pass\n"
                       "err [libx264 @ 0x55d0c0] Incomplete MB-tree stats file.\n"
                       "err Error while opening encoder for output stream #0:0\nexit 1\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    CompressRequest job = request({Encoder::X264});
    job.sizeLimitMb = 5;
    RUN_JOB(compressor, job);

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, QStringLiteral("使えるすべての方式で圧縮に失敗しました。"));
    QVERIFY2(result.details.contains(
                 QStringLiteral("x264 が 1 回目の処理の記録を受け付けませんでした（[libx264 @ "
                                "0x55d0c0] Incomplete MB-tree stats file.）。")),
             qPrintable(result.details));
    // The reading, the run at the quality level and the two passes; nothing is read back.
    QCOMPARE(runs().size(), 4);
    QVERIFY(!QFileInfo::exists(outputPath));
    // The folder for the statistics starts with a dot, which entryList() leaves out unless
    // QDir::Hidden is given.
    QVERIFY(QDir(dir->path())
                .entryList({QStringLiteral(".kirimo-pass-*"), QStringLiteral("*.kirimo-part")},
                           QDir::AllEntries | QDir::Hidden)
                .isEmpty());
}

// Two signs that ffmpeg had finished the whole video before the stop: a position at the input's
// end, or, when no length is known, its own report of the end. In both cases the stop comes from a
// slot that runs while ffmpeg exits.
void TestCompressorFake::stopAsFfmpegEndsKeepsTheResult_data()
{
    QTest::addColumn<QString>("inspection");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<bool>("fromPreview");

    // The last report is the input's end and ffmpeg exits with it: the receiver of that report
    // stops the job, while the stop cannot reach ffmpeg any more.
    QTest::newRow("last position") << "err Duration: 00:00:10.00"
                                   << "output 1000\nprogress 10000000\nexit 0" << false;
    // No length known: ffmpeg's own "progress=end" says the run is complete.
    QTest::newRow("progress=end, then a picture")
        << "err Duration: N/A"
        << "output 1000\nprogress 4000000\nerr progress=end\nframes 1 0 0 255\nexit 0" << true;
}

void TestCompressorFake::stopAsFfmpegEndsKeepsTheResult()
{
    QFETCH(QString, inspection);
    QFETCH(QString, encode);
    QFETCH(bool, fromPreview);
    setScenario(QStringLiteral("[inspect]\n") + inspection + QStringLiteral("\n[libx264]\n") +
                encode);
    Compressor compressor;
    watch.attach(compressor, this);
    // cancelAndWait() handles further output while it waits, which can call the slot again. The
    // flag lets only the first call through and later proves that the stop was made at all.
    bool waited = false;
    auto stop = [&compressor, &waited] {
        if (waited)
            return;
        waited = true;
        compressor.cancelAndWait(GracefulStopTimeoutMs);
    };
    // previewFrame carries a picture that the lambda does not take; Qt allows a slot to leave out
    // trailing arguments. In the other case the stop waits for 100 percent, so that the video is
    // complete when it comes.
    if (fromPreview)
        connect(&compressor, &Compressor::previewFrame, this, stop);
    else
        connect(&compressor, &Compressor::progressChanged, this, [stop](double percent, qlonglong) {
            if (percent >= 100)
                stop();
        });
    RUN_JOB(compressor, request({Encoder::X264}));

    QVERIFY(waited);
    verifyWholeDespiteStop(1000);
}

void TestCompressorFake::stopIsForcedInTime()
{
    // After "q" ffmpeg goes on encoding at a fifth of real time, far longer than its queue
    // takes at the speed it had: 200 reports half a second apart, moving 0.1 s each.
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:10:00.00\n"
                               "[libx264]\nerr frame=50\nprogress 2000000\noutput 1000\n"
                               "advance 2100000 100000 200 500\nlogstdin\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    // The run's speed is known from its first report.
    QTRY_VERIFY_WITH_TIMEOUT(compressor.encodedSec() >= 2.0, JobTimeoutMs);
    compressor.cancel();
    // Left alone, the fake would report for 200 x 500 ms = 100 s. That is more than JobTimeoutMs,
    // so a stop that is not forced fails here.
    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);

    // The user is told that ffmpeg does not stop by itself and is being ended by force. This
    // status has to come before the kill, and it is the last one of the job.
    QCOMPARE(watch.statuses.last(),
             QStringLiteral("中止しています…（ffmpeg が止まらないため、強制的に終了します）"));
    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QVERIFY(!result.partialKept);
    // Killed before the end of its reports.
    QVERIFY(stdinRecords().isEmpty());
    QVERIFY(!QFile::exists(partPath));
    QVERIFY(!QFile::exists(keptPath));
}

void TestCompressorFake::stopWhileFinishingKeepsTheResult_data()
{
    addStopRows();
}

void TestCompressorFake::stopWhileFinishingKeepsTheResult()
{
    // The whole video is encoded; ffmpeg moves the index to the front until the test lets it
    // go on. The audio was converted, which the result says, as any whole result does.
    QFETCH(bool, blocking);
    const QString flag = dir->filePath(QStringLiteral("go on"));
    // The length is not known, so only the line about the second pass tells that the encode is
    // complete. pcm_s16le audio is converted for the MP4, which gives the audioConverted checked
    // at the end. The bytes are 3000 + 200 = 3200.
    setScenarioFile(
        QStringLiteral("[inspect]\nerr Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n"
                       "err   Duration: N/A\n"
                       "err   Stream #0:0: Video: h264 (High), yuv420p(progressive), 480x270\n"
                       "err   Stream #0:1: Audio: pcm_s16le, 48000 Hz, stereo\n"
                       "[libx264]\nprogress 4000000\noutput 3000\n"
                       "err [mp4 @ 0x1] Starting second pass: moving the moov atom to the "
                       "beginning of the file\nwaitfile %1\noutput 200\nexit 0\n")
            .arg(inScenario(flag)));
    Compressor compressor;
    watch.attach(compressor, this);
    compressor.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(watch.statuses.contains(QStringLiteral("仕上げています…")),
                             JobTimeoutMs);
    // From the moment the index is being moved, a stop no longer costs anything: the job would
    // keep the whole video, and stopKeeps() says so before the stop is made.
    QCOMPARE(compressor.stopKeeps(), Compressor::StopKeeps::WholeResult);
    const auto goOn = [&flag] {
        QFile file(flag);
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    if (blocking) {
        // The flag has to exist before the blocking call. During cancelAndWait() this function
        // does not go on, so nothing else would let the fake continue.
        goOn();
        compressor.cancelAndWait(GracefulStopTimeoutMs);
        QCOMPARE(watch.results.size(), 1);
    } else {
        compressor.cancel();
        // Differs from the finishing status for a part, because here the video is complete. It has
        // to be there when cancel() returns.
        QCOMPARE(watch.statuses.last(),
                 QStringLiteral("仕上げています…（最後まで圧縮できたので、そのまま保存します）"));
        goOn();
        QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);
    }
    verifyWholeDespiteStop(3200);
    QVERIFY(watch.results.first().audioConverted);
}

// Follows stopKeeps() and encodedSec() through one job. Two flag files hold the fake in the
// inspection and then in the encode, so the values are read in a known phase. They start at
// Nothing and 0, become Part and 2.5 with the first position, and return to the start when the job
// ends.
void TestCompressorFake::whatAStopKeeps()
{
    const QString flag = dir->filePath(QStringLiteral("go on"));
    // One arg() call replaces %1 in both places, so the two files are the flag's path with ".1"
    // and with ".2" added.
    setScenarioFile(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\nwaitfile %1.1\n"
                                   "[libx264]\nprogress 2500000\noutput 300\nwaitfile %1.2\n"
                                   "exit 0\n")
                        .arg(inScenario(flag)));
    Compressor compressor;
    watch.attach(compressor, this);
    QCOMPARE(compressor.stopKeeps(), Compressor::StopKeeps::Nothing);
    compressor.start(request({Encoder::X264}));
    waitForRuns(1);
    QCOMPARE(compressor.stopKeeps(), Compressor::StopKeeps::Nothing);
    QCOMPARE(compressor.encodedSec(), 0.0);
    QFile(flag + QStringLiteral(".1")).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(compressor.encodedSec(), 2.5, JobTimeoutMs);
    QCOMPARE(compressor.stopKeeps(), Compressor::StopKeeps::Part);
    QFile(flag + QStringLiteral(".2")).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(watch.results.size(), 1, JobTimeoutMs);
    QCOMPARE(compressor.stopKeeps(), Compressor::StopKeeps::Nothing);
    QCOMPARE(compressor.encodedSec(), 0.0);
}

void TestCompressorFake::waitInsideTheReadingsStatus()
{
    // The receiver of the first status waits for the job: no reading may start after that.
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                               "[libx264]\nprogress 10000000\noutput 700\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    // The status comes from inside start(), so this slot stops the job before the inspection has
    // been launched. start() has to notice on its return from the signal that the job is over.
    connect(&compressor, &Compressor::statusChanged, this, [&compressor](const QString &text) {
        if (text == Inspecting)
            compressor.cancelAndWait(GracefulStopTimeoutMs);
    });
    RUN_JOB(compressor, request({Encoder::X264}));
    QCOMPARE(watch.events, (QStringList{"status", "finished"}));
    QCOMPARE(watch.results.first().status, int(Cancelled));
    // A reading started by then would be a child process now, whether or not it has logged
    // its run yet.
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QVERIFY(runs().isEmpty());
}

void TestCompressorFake::waitInsideTheStopsStatus()
{
    // The receiver of the stop's status waits for the job: the stop went out before it.
    // (Without it, ffmpeg would end by itself after twenty reports, never asked.)
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:10:00.00\n"
                               "[libx264]\nprogress 2000000\noutput 1000\nwaitq\nlogstdin\n"
                               "advance 2100000 1000 20 100\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    // Connected after the Watch, so the status is already recorded when the nested wait begins.
    // The wait runs inside cancel(), which is still on the call stack.
    connect(&compressor, &Compressor::statusChanged, this, [&compressor](const QString &text) {
        if (text == Stopping)
            compressor.cancelAndWait(GracefulStopTimeoutMs);
    });
    compressor.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 1000, JobTimeoutMs);
    compressor.cancel();
    // Checked without waiting: the nested call has handled the end of the job, so the result
    // exists when cancel() returns. The record "stdin:q" shows that "q" was sent before the status
    // and only once.
    QCOMPARE(watch.results.size(), 1);
    QCOMPARE(stdinRecords(), QStringList{"stdin:q"});
    QCOMPARE(watch.results.first().status, int(Cancelled));
    QVERIFY(watch.results.first().partialKept);
}

// Whatever stands at the temporary name belongs to someone else, even a hard link that leads to
// the input's own bytes. Writing to such a name would destroy another file, so the job has to go
// on to the next one.
void TestCompressorFake::takenTemporaryNameIsPassedOver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("another job's file") << "file";
    QTest::newRow("a file kept by an earlier job, and the next name too") << "two";
    QTest::newRow("a hard link to the input") << "hardlink";
    QTest::newRow("a folder") << "folder";
}

void TestCompressorFake::takenTemporaryNameIsPassedOver()
{
    QFETCH(QString, kind);
    const QString second = outputPath + QStringLiteral(".2.kirimo-part");
    if (kind == QLatin1String("hardlink")) {
        QVERIFY(TestSupport::hardLink(inputPath, partPath));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir->path()).mkdir(QFileInfo(partPath).fileName()));
    } else {
        for (const QString &path :
             kind == QLatin1String("two") ? QStringList{partPath, second} : QStringList{partPath}) {
            QFile taken(path);
            QVERIFY(taken.open(QIODevice::WriteOnly));
            taken.write("someone else's");
        }
    }
    // The names are tried in the order ".kirimo-part", ".2.kirimo-part", ".3.kirimo-part". With
    // the first taken the job uses the second, and with two taken the third.
    const QString own =
        kind == QLatin1String("two") ? outputPath + QStringLiteral(".3.kirimo-part") : second;
    // The first run fails and the second succeeds: neither touches a file of that name.
    setScenario(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                               "[h264_nvenc]\noutput 50\nexit 1\n"
                               "[libx264]\nprogress 10000000\noutput 700\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::Nvenc, Encoder::X264}));

    QCOMPARE(watch.results.first().status, int(Succeeded));
    QCOMPARE(QFileInfo(outputPath).size(), 700);
    QVERIFY(!QFile::exists(own));
    // The failing and the succeeding encode both have to write to the name chosen by this job. The
    // clean-up between them thus deletes the job's own file and not the one that was there before.
    for (const QStringList &args : runs()) {
        if (codecOf(args).isEmpty())
            continue;
        QVERIFY2(args.contains(QDir::toNativeSeparators(own)), qPrintable(args.join(u' ')));
    }
    if (kind == QLatin1String("folder")) {
        QVERIFY(QFileInfo(partPath).isDir());
    } else if (kind != QLatin1String("hardlink")) {
        for (const QString &path :
             kind == QLatin1String("two") ? QStringList{partPath, second} : QStringList{partPath}) {
            QFile taken(path);
            QVERIFY(taken.open(QIODevice::ReadOnly));
            QCOMPARE(taken.readAll(), QByteArray("someone else's"));
        }
    }
    // The hard link's bytes are the input's, checked in cleanup().
}

void TestCompressorFake::twoJobsOnOneResult()
{
    // Two jobs, as from two windows, on one result in one folder; both wait until the test has
    // seen each write its own file.
    const QString flag = dir->filePath(QStringLiteral("go on"));
    setScenarioFile(QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                                   "[libx264]\nprogress 10000000\noutput 700\nwaitfile %1\n"
                                   "output 1\nexit 0\n")
                        .arg(inScenario(flag)));
    const QString second = outputPath + QStringLiteral(".2.kirimo-part");
    Compressor first;
    Compressor other;
    // The results of both jobs go into one list, in the order in which they finish. The Watch is
    // not used, because it keeps no note of which Compressor a signal came from.
    QList<CompressResult> results;
    for (Compressor *compressor : {&first, &other})
        connect(compressor, &Compressor::finished, this,
                [&results](const CompressResult &result) { results.append(result); });
    first.start(request({Encoder::X264}));
    // The second job starts only when the first one's file is on disk, so it has to find the name
    // taken and move on to ".2.kirimo-part".
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partPath).size() == 700, JobTimeoutMs);
    other.start(request({Encoder::X264}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(second).size() == 700, JobTimeoutMs);
    QCOMPARE(QFileInfo(partPath).size(), 700);

    // One file releases both encodes. Which of them ends first is left open, and the checks below
    // hold for either order.
    QFile(flag).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, JobTimeoutMs);
    // Whichever finished first has the name; the other is kept beside it, and says why.
    const QString renamed = dir->filePath(QStringLiteral("休暇 clip_compressed (2).mp4"));
    QStringList paths;
    for (const CompressResult &result : std::as_const(results)) {
        QCOMPARE(result.status, int(Succeeded));
        paths.append(result.outputPath);
        // A reason has to be given exactly when the path is not the one asked for.
        QCOMPARE(result.renamedBecause == RenameReason::None, result.outputPath == outputPath);
    }
    QCOMPARE(paths.first(), outputPath);
    QCOMPARE(paths.last(), renamed);
    // The name was still free when the second job began, and the other job's result has appeared
    // since. It must not be overwritten, because the user never agreed to replace it. Each file
    // has 700 + 1 bytes.
    QCOMPARE(results.last().renamedBecause, RenameReason::CreatedMeanwhile);
    QCOMPARE(QFileInfo(outputPath).size(), 701);
    QCOMPARE(QFileInfo(renamed).size(), 701);
    QVERIFY(!QFile::exists(partPath));
    QVERIFY(!QFile::exists(second));
}

// A cover picture is listed by ffmpeg as a video stream with "(attached pic)" and must not count
// as video. Sound with or without a cover gives the message about sound only. A cover without
// sound is simply not a readable video.
void TestCompressorFake::noVideoIsRefused_data()
{
    QTest::addColumn<QString>("inspection");
    QTest::addColumn<QString>("message");

    const QString notVideo = QStringLiteral("動画として読めないファイルです。");
    const QString soundOnly =
        QStringLiteral("映像が入っていないファイルです（音声だけのファイルです）。");
    QTest::newRow("sound only")
        << "err Input #0, mp3, from 'a.mp3':\nerr   Duration: 00:03:00.00, start: 0.0\n"
           "err   Stream #0:0: Audio: mp3, 44100 Hz, stereo\nexit 1"
        << soundOnly;
    QTest::newRow("sound with its cover")
        << "err Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.m4a':\nerr   Duration: 00:03:00.00\n"
           "err   Stream #0:0: Audio: aac (LC), 44100 Hz\n"
           "err   Stream #0:1: Video: mjpeg (Baseline), yuvj420p, 600x600 (attached pic)\nexit 1"
        << soundOnly;
    QTest::newRow("a cover alone")
        << "err Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.m4a':\nerr   Duration: N/A\n"
           "err   Stream #0:0: Video: mjpeg (Baseline), yuvj420p, 600x600 (attached pic)\nexit 1"
        << notVideo;
    // The line starting with "#" is a remark inside the scenario. Without an "Input #0" line,
    // ffmpeg has not recognised the file at all.
    QTest::newRow("not opened") << "# ffmpeg prints no Input #0 line for it\n"
                                   "err a.mp4: Invalid data found when processing input\nexit 1"
                                << notVideo;
    // Told as a fact: the window says that the reading, not the file, failed.
    QTest::newRow("reading crashed")
        << "err Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\ncrash" << QString();
}

void TestCompressorFake::noVideoIsRefused()
{
    QFETCH(QString, inspection);
    QFETCH(QString, message);
    // The x264 section would produce a good file, so the job can fail only because it judges the
    // inspection before the first attempt.
    setScenario(QStringLiteral("[inspect]\n") + inspection +
                QStringLiteral("\n[libx264]\nprogress 10000000\noutput 700\nexit 0\n"));
    Compressor compressor;
    watch.attach(compressor, this);
    RUN_JOB(compressor, request({Encoder::Nvenc, Encoder::X264}));

    const CompressResult result = watch.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, message);
    // An empty message marks the row in which the reading crashed. The result then carries no
    // sentence, only the kind of failure and the way the reading ended. The other rows exit with
    // 1, or as normal, and count as a reading that finished.
    QCOMPARE(result.failure, message.isEmpty() ? FailureKind::InputNotRead : FailureKind::Other);
    QCOMPARE(result.readingEnd, message.isEmpty() ? ReadingEnd::Crashed : ReadingEnd::Finished);
    QVERIFY(!result.details.isEmpty());
    QVERIFY(!result.destinationProblem);
    QCOMPARE(codecsOf(runs()), QStringList{"inspect"});
    QVERIFY(!QFile::exists(outputPath));
}

void TestCompressorFake::windowsReadingIsReused()
{
    const QString scenario = QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n"
                                            "[libx264]\nprogress 10000000\noutput 700\nexit 0\n");
    setScenario(scenario);
    // Built from the lines ffmpeg would print, by the engine's own parser, so the reading has the
    // form that a real inspection produces.
    InputInfo reading = inspectionInfo(
        {QStringLiteral("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':"),
         QStringLiteral("  Duration: 00:00:10.00, start: 0.000000, bitrate: 900 kb/s"),
         QStringLiteral("  Stream #0:0: Video: h264 (High), yuv420p(progressive), 480x270")});
    // Ties the reading to the present state of the input file. A job compares it before it relies
    // on the reading, which the second half of the test puts to use.
    reading.stamp = fileStamp(inputPath);
    Compressor compressor;
    watch.attach(compressor, this);
    CompressRequest job = request({Encoder::X264});
    job.inputReading = reading;
    RUN_JOB(compressor, job);
    QCOMPARE(watch.results.first().status, int(Succeeded));
    // One start of ffmpeg fewer: the encode and the reading of its file.
    QCOMPARE(codecsOf(runs()), (QStringList{"libx264", "verify"}));
    // The 0 of the reset shows that the duration was known before the first attempt, here from the
    // reading that came with the request.
    QCOMPARE(watch.percents(), (QList<double>{0, 100}));

    // The file changed since it was read: the job reads it again.
    QFile::remove(logPath);
    // Without the old log, runs() returns the second job's runs alone. Without the old result, the
    // second job finds its name free.
    QFile::remove(outputPath);
    {
        QFile input(inputPath);
        // Appending changes the size of the file, so its stamp no longer fits the one in the job,
        // which is used again unchanged.
        QVERIFY(input.open(QIODevice::Append));
        input.write("more");
    }
    // The input was changed on purpose. With the old hash, the check in cleanup() would fail.
    inputHash = TestSupport::fileHash(inputPath);
    watch.clear();
    RUN_JOB(compressor, job);
    QCOMPARE(codecsOf(runs()), (QStringList{"inspect", "libx264", "verify"}));
}

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it has to
// be included after the class, as the next line does.
QTEST_MAIN(TestCompressorFake)
#include "tst_compressor_fake.moc"
