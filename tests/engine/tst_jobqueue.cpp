#include "app/QueueTexts.h"
#include "engine/InputInspector.h"
#include "engine/JobQueue.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(QueueShareRow)
Q_DECLARE_METATYPE(ExistingResults)
Q_DECLARE_METATYPE(QueueRow)

namespace {

// Real encodes on a loaded machine can take a while; this only guards against a hang.
constexpr int RunTimeoutMs = 180000;

// Under Wine every start of ffmpeg.exe costs far more than here: the runs that check the queue's
// own logic on larger clips (stopping, scaling) are left to Linux, the Windows engine's stop
// being tested with the engine itself.
#ifdef Q_OS_WIN
#define SKIP_UNDER_WINE() QSKIP("Runs on Linux only: larger clips, platform-neutral logic")
#else
#define SKIP_UNDER_WINE() (void)0
#endif

// What a run shows of itself.
struct Watch
{
    QList<RowId> startedRows; // in the order they began
    QList<QueueSummary> summaries;
    QList<int> progressTotals;
    QList<double> queuePercents;

    Watch(JobQueue &queue, QObject *context)
    {
        QObject::connect(&queue, &JobQueue::rowChanged, context, [this, &queue](RowId id) {
            const QueueRow *row = queue.row(id);
            if (row && row->state == RowState::Running && !startedRows.contains(id))
                startedRows.append(id);
        });
        QObject::connect(&queue, &JobQueue::finished, context,
                         [this](const QueueSummary &summary) { summaries.append(summary); });
        QObject::connect(&queue, &JobQueue::queueProgressChanged, context,
                         [this](int, int total, double percent, qlonglong) {
                             progressTotals.append(total);
                             queuePercents.append(percent);
                         });
    }
};

RowState stateOf(const JobQueue &queue, RowId id)
{
    const QueueRow *row = queue.row(id);
    return row ? row->state : RowState::Waiting;
}

} // namespace

class TestJobQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void share_data();
    void share();
    void sameFileAddedOnce();
    void videoFilesOfAFolder();
    void waitingRowsFollowTheChoices();

    void failingRowInTheMiddle();
    void runsInListOrder();
    void refusedRowLeavesTheOthers();
    void stopCurrent_data();
    void stopCurrent();
    void choicesChangedMidRun();
    void existingResults_data();
    void existingResults();
    void sameResultNameTwice_data();
    void sameResultNameTwice();
    void resultFoundAtItsTurn_data();
    void resultFoundAtItsTurn();
    void inputGoneBeforeItsTurn();
    void heldThenRunAgain();
    void readingPassedToTheEngine_data();
    void readingPassedToTheEngine();
    void noVideoSkipped_data();
    void noVideoSkipped();
    void eachRowItsOwnPrediction();
    void hundredJobsStayLevel();

private:
    // A copy of one of the clips made in initTestCase, in a folder of its own per test.
    QString copy(const QString &clip, const QString &folder, const QString &name);
    void prepare(JobQueue &queue, const QueueChoices &choices = {}) const;
    // The 20 s 720p clip that the stop tests share, made on first use.
    QString longClip();
    // The reading of a file as the window makes it.
    InputInfo readingOf(const QString &path);

    QTemporaryDir dir;
};

void TestJobQueue::initTestCase()
{
    TestSupport::watchProcessWarnings();
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("clips")));
    const QString clips = dir.filePath(QStringLiteral("clips"));
    const auto make = [&](const QString &name, const QStringList &args) {
        return QFileInfo::exists(TestSupport::makeInputFile(QDir(clips).filePath(name), args));
    };
    QVERIFY(make("small.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:d=0.5:r=25", "-f", "lavfi",
                               "-i", "sine=d=0.5", "-c:v", "mpeg4", "-c:a", "aac"}));
    QVERIFY(
        make("wide.mp4", {"-f", "lavfi", "-i", "testsrc2=s=960x540:d=0.5:r=25", "-c:v", "mpeg4"}));
    // Already as small as H.264 makes it: compressed at the usual quality it grows.
    QVERIFY(make("starved.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:d=0.5:r=25", "-c:v",
                                 "libx264", "-crf", "51"}));
    QVERIFY(make("notes.mp4", {}));
    // Long enough at a picture small enough that one megabyte cannot hold it.
    QVERIFY(
        make("lengthy.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x64:d=200:r=2", "-c:v", "mpeg4"}));
    QVERIFY(
        make("tiny.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x64:d=0.2:r=10", "-c:v", "mpeg4"}));
}

void TestJobQueue::cleanup()
{
    TestSupport::verifyClean();
}

QString TestJobQueue::copy(const QString &clip, const QString &folder, const QString &name)
{
    QDir(dir.path()).mkpath(folder);
    const QString target = QDir(dir.filePath(folder)).filePath(name);
    QFile::copy(QDir(dir.filePath(QStringLiteral("clips"))).filePath(clip), target);
    return target;
}

void TestJobQueue::prepare(JobQueue &queue, const QueueChoices &choices) const
{
    queue.setFfmpegPath(TestSupport::ffmpeg());
    QueueChoices chosen = choices;
    if (chosen.encoders.isEmpty())
        chosen.encoders = {Encoder::X264};
    queue.setChoices(chosen);
}

QString TestJobQueue::longClip()
{
    // Long and large enough that x264 is still busy when a stop request lands.
    const QString path = dir.filePath(QStringLiteral("clips/long.mp4"));
    return TestSupport::makeInputFile(path, {"-f", "lavfi", "-i", "testsrc2=s=1280x720:d=20:r=30",
                                             "-f", "lavfi", "-i", "sine=d=20", "-c:v", "mpeg4",
                                             "-q:v", "8", "-c:a", "aac"});
}

void TestJobQueue::share_data()
{
    QTest::addColumn<QList<QueueShareRow>>("rows");
    QTest::addColumn<double>("workedSec");
    QTest::addColumn<double>("percent");
    QTest::addColumn<qint64>("remaining");

    using Rows = QList<QueueShareRow>;
    QTest::newRow("no rows") << Rows{} << 0.0 << 100.0 << qint64(0);
    QTest::newRow("nothing begun") << Rows{{60, 0}, {60, 0}} << 0.0 << 0.0 << qint64(-1);
    QTest::newRow("begun, no time yet") << Rows{{60, 0.5}, {60, 0}} << 0.0 << 25.0 << qint64(-1);
    // A quarter of the length took 30 s: the other three quarters take 90 s.
    QTest::newRow("by length, not by count")
        << Rows{{30, 1}, {90, 0}} << 30.0 << 25.0 << qint64(90);
    QTest::newRow("current row half done")
        << Rows{{100, 1}, {100, 0.5}, {200, 0}} << 60.0 << 37.5 << qint64(100);
    // The unknown length counts as the average of the known ones (60 s): 40 of 180 s.
    QTest::newRow("one length unknown")
        << Rows{{40, 1}, {80, 0}, {-1, 0}} << 20.0 << (100.0 * 40 / 180) << qint64(70);
    QTest::newRow("no length known: rows count alike")
        << Rows{{-1, 1}, {-1, 0}, {-1, 0}, {-1, 0}} << 10.0 << 25.0 << qint64(30);
    QTest::newRow("all done") << Rows{{10, 1}, {20, 1}} << 12.0 << 100.0 << qint64(0);
    QTest::newRow("progress beyond the end is capped")
        << Rows{{10, 1.5}, {10, -0.5}} << 5.0 << 50.0 << qint64(5);
}

void TestJobQueue::share()
{
    QFETCH(QList<QueueShareRow>, rows);
    QFETCH(double, workedSec);
    QFETCH(double, percent);
    QFETCH(qint64, remaining);

    const QueueShare share = queueShare(rows, workedSec);
    QVERIFY2(qAbs(share.percent - percent) < 1e-9, qPrintable(QString::number(share.percent)));
    QCOMPARE(share.remainingSec, remaining);
}

void TestJobQueue::sameFileAddedOnce()
{
    const QString first = copy("small.mp4", "dup", "a.mp4");
    const QString other = copy("small.mp4", "dup", "b.mp4");
    JobQueue queue;
    prepare(queue);
    QSignalSpy added(&queue, &JobQueue::rowAdded);

    const RowId id = queue.add(first);
    QVERIFY(id != 0);
    QCOMPARE(queue.add(first), RowId(0));
    QCOMPARE(queue.add(dir.filePath("dup/./a.mp4")), RowId(0));
    QCOMPARE(queue.add(dir.filePath("dup/../dup/a.mp4")), RowId(0));
    QVERIFY(TestSupport::hardLink(first, dir.filePath("dup/hard.mp4")));
    QCOMPARE(queue.add(dir.filePath("dup/hard.mp4")), RowId(0));
    if (TestSupport::symbolicLink(first, dir.filePath("dup/link.mp4")))
        QCOMPARE(queue.add(dir.filePath("dup/link.mp4")), RowId(0));
    // The same bytes in another file are another video.
    const RowId second = queue.add(other);
    QVERIFY(second != 0 && second != id);
    // Neither a folder nor a missing file is a row.
    QCOMPARE(queue.add(dir.filePath("dup")), RowId(0));
    QCOMPARE(queue.add(dir.filePath("dup/missing.mp4")), RowId(0));
    QCOMPARE(queue.count(), 2);
    QCOMPARE(added.size(), 2);

    // A removed file can be added again, under a new id.
    QVERIFY(queue.remove(id));
    const RowId again = queue.add(dir.filePath("dup/hard.mp4"));
    QVERIFY(again != 0 && again != id && again != second);
    QCOMPARE(queue.indexOf(again), 1);
}

void TestJobQueue::videoFilesOfAFolder()
{
    const QString folder = dir.filePath(QStringLiteral("dropped"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner.mp4")));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    for (const char *name :
         {"clip10.mkv", "B.MOV", "clip2.mkv", "a.mp4", "notes.txt", "trip.webm", "clip010b.mp4",
          "clip9.ts", "sub/deeper.mp4", ".hidden.mp4", "a_compressed.mp4.kirimo-part"})
        TestSupport::makeInputFile(QDir(folder).filePath(QString::fromLatin1(name)), {});
    const QStringList expected{"a.mp4",      "B.MOV",        "clip2.mkv", "clip9.ts",
                               "clip10.mkv", "clip010b.mp4", "trip.webm"};
    QStringList paths;
    for (const QString &name : expected)
        paths.append(QDir(folder).filePath(name));
    QCOMPARE(videoFilesIn(folder), paths);
    QVERIFY(videoFilesIn(QDir(folder).filePath(QStringLiteral("missing"))).isEmpty());
}

void TestJobQueue::waitingRowsFollowTheChoices()
{
    const QString input = copy("small.mp4", "follow", "clip.MOV");
    JobQueue queue;
    prepare(queue);
    const RowId id = queue.add(input);
    // The program's usual name, beside the input.
    QCOMPARE(queue.row(id)->outputPath, dir.filePath("follow/clip_compressed.mov"));
    QSignalSpy changed(&queue, &JobQueue::rowChanged);
    QueueChoices choices = queue.choices();
    choices.outputDir = dir.filePath("elsewhere");
    queue.setChoices(choices);
    QCOMPARE(queue.row(id)->outputPath, dir.filePath("elsewhere/clip_compressed.mov"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().value<RowId>(), id);

    // Moving: only within the list, and signalled.
    const RowId second = queue.add(copy("small.mp4", "follow", "second.mp4"));
    QSignalSpy moved(&queue, &JobQueue::rowMoved);
    QVERIFY(!queue.moveUp(id));
    QVERIFY(!queue.moveDown(second));
    QVERIFY(queue.moveUp(second));
    QCOMPARE(queue.rows().first().id, second);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first().at(1).toInt(), 1);
    QCOMPARE(moved.first().at(2).toInt(), 0);
    // Nothing runs without ffmpeg.
    queue.setFfmpegPath(QString());
    QVERIFY(!queue.start(ExistingResults::Overwrite));
    QVERIFY(!queue.isRunning());
}

void TestJobQueue::failingRowInTheMiddle()
{
    const QString good = copy("small.mp4", "middle", "first.mp4");
    const QString broken = copy("notes.mp4", "middle", "notes.mp4");
    const QString larger = copy("starved.mp4", "middle", "last.mp4");
    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const RowId a = queue.add(good);
    const RowId b = queue.add(broken);
    const RowId c = queue.add(larger);
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QVERIFY(queue.isRunning());
    // Not a second run while one goes on.
    QVERIFY(!queue.start(ExistingResults::Overwrite));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);
    QVERIFY(!queue.isRunning());
    QCOMPARE(queue.remaining(), 0);

    QCOMPARE(watch.startedRows, (QList<RowId>{a, b, c}));
    QCOMPARE(stateOf(queue, a), RowState::Done);
    QCOMPARE(stateOf(queue, b), RowState::Failed);
    QCOMPARE(stateOf(queue, c), RowState::Done);
    const QueueRow &failed = *queue.row(b);
    QVERIFY(!failed.reason.isEmpty());
    QVERIFY2(!failed.reason.contains(QLatin1Char('\n')), qPrintable(failed.reason));
    QVERIFY(failed.hasResult && !failed.result.details.isEmpty());
    QVERIFY(!QFileInfo::exists(failed.outputPath));
    for (const RowId id : {a, c}) {
        const QueueRow &row = *queue.row(id);
        QCOMPARE(TestSupport::probeCodecs(row.outputPath, "v"), QStringList{"h264"});
        QCOMPARE(row.outputBytes, QFileInfo(row.outputPath).size());
        QCOMPARE(row.inputBytes, QFileInfo(row.inputPath).size());
    }

    const QueueSummary summary = watch.summaries.first();
    QCOMPARE(summary.done, 2);
    QCOMPARE(summary.failed, 1);
    QCOMPARE(summary.stopped + summary.skipped, 0);
    QCOMPARE(summary.rows, (QList<RowId>{a, b, c}));
    QCOMPARE(summary.bytesBefore, queue.row(a)->inputBytes + queue.row(c)->inputBytes);
    QCOMPARE(summary.bytesAfter, queue.row(a)->outputBytes + queue.row(c)->outputBytes);
    QVERIFY2(queue.row(c)->outputBytes > queue.row(c)->inputBytes,
             "the starved clip was meant to grow");
    QCOMPARE(summary.larger, QList<RowId>{c});
    QVERIFY(!watch.queuePercents.isEmpty());
    QCOMPARE(watch.queuePercents.last(), 100.0);
}

void TestJobQueue::runsInListOrder()
{
    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const RowId a = queue.add(copy("small.mp4", "order", "a.mp4"));
    const RowId b = queue.add(copy("small.mp4", "order", "b.mp4"));
    const RowId c = queue.add(copy("small.mp4", "order", "c.mp4"));
    const RowId d = queue.add(copy("small.mp4", "order", "d.mp4"));
    QVERIFY(queue.moveUp(c));

    // While the first row runs: it stays where it is, a waiting row can go, and a file added
    // now joins the run at the end.
    RowId e = 0;
    bool checked = false;
    connect(&queue, &JobQueue::rowChanged, this, [&](RowId id) {
        if (checked || id != a || stateOf(queue, a) != RowState::Running)
            return;
        checked = true;
        QCOMPARE(queue.remaining(), 4);
        QVERIFY(!queue.remove(a));
        QVERIFY(!queue.moveDown(a));
        QVERIFY(queue.remove(d));
        e = queue.add(copy("small.mp4", "order", "e.mp4"));
        QCOMPARE(queue.remaining(), 4);
    });
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);
    QVERIFY(checked);

    QCOMPARE(watch.startedRows, (QList<RowId>{a, c, b, e}));
    QCOMPARE(watch.summaries.first().done, 4);
    QCOMPARE(watch.summaries.first().rows, (QList<RowId>{a, c, b, e}));
    QVERIFY(!QFileInfo::exists(dir.filePath("order/d_compressed.mp4")));
    QCOMPARE(watch.progressTotals.last(), 4);
    // The finished rows can be cleared; they leave the list, the files stay.
    queue.clearFinished();
    QCOMPARE(queue.count(), 0);
    QVERIFY(QFileInfo::exists(dir.filePath("order/e_compressed.mp4")));
}

void TestJobQueue::refusedRowLeavesTheOthers()
{
    QueueChoices choices;
    choices.sizeLimitMb = 1;
    JobQueue queue;
    prepare(queue, choices);
    Watch watch(queue, this);
    const RowId refused = queue.add(copy("lengthy.mp4", "refused", "lengthy.mp4"));
    const RowId fits = queue.add(copy("small.mp4", "refused", "small.mp4"));
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);

    // Refused before anything ran: skipped with the reason, which is no failure of the run.
    const QueueRow &row = *queue.row(refused);
    QCOMPARE(row.state, RowState::Skipped);
    QCOMPARE(row.result.failure, FailureKind::LimitRefused);
    QCOMPARE(row.result.refusedLimitMb, 1);
    QVERIFY(row.result.refusedPlan.smallestMb > 1);
    QVERIFY(!QFileInfo::exists(row.outputPath));
    QCOMPARE(watch.startedRows, (QList<RowId>{refused, fits}));
    QCOMPARE(stateOf(queue, fits), RowState::Done);
    QVERIFY(queue.row(fits)->outputBytes <= BytesPerMb);
    QCOMPARE(watch.summaries.first().failed, 0);
    QCOMPARE(watch.summaries.first().skipped, 1);
    QCOMPARE(watch.summaries.first().done, 1);
}

void TestJobQueue::stopCurrent_data()
{
    QTest::addColumn<bool>("alsoRest");
    QTest::addColumn<bool>("waits");
    QTest::newRow("the next row goes on") << false << false;
    QTest::newRow("the rest stops too") << true << false;
    // As on closing the window: the current row has ended when the call returns.
    QTest::newRow("all, and wait") << true << true;
}

void TestJobQueue::stopCurrent()
{
    SKIP_UNDER_WINE();
    QFETCH(bool, alsoRest);
    QFETCH(bool, waits);
    const QString folder = QStringLiteral("stop%1%2").arg(int(alsoRest)).arg(int(waits));
    QDir(dir.path()).mkpath(folder);
    const QString longInput = QDir(dir.filePath(folder)).filePath(QStringLiteral("long.mp4"));
    QVERIFY(QFile::copy(longClip(), longInput));

    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const RowId first = queue.add(longInput);
    const RowId second = queue.add(copy("small.mp4", folder, "second.mp4"));
    const RowId third = queue.add(copy("small.mp4", folder, "third.mp4"));
    double lastPercent = -1;
    connect(&queue, &JobQueue::currentProgressChanged, this,
            [&](RowId id, double percent, qlonglong) {
                if (id == first)
                    lastPercent = percent;
            });
    QCOMPARE(queue.stopKeeps(), StopKeeps::Nothing);
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QTRY_VERIFY_WITH_TIMEOUT(lastPercent >= 10, RunTimeoutMs);
    QCOMPARE(queue.remaining(), 3);
    // What the questions say of a stop now: the part encoded so far.
    QCOMPARE(queue.stopKeeps(), StopKeeps::Part);
    QVERIFY(queue.encodedSec() > 0);
    QVERIFY(!queue.inFirstPass());
    if (waits) {
        queue.stopAllAndWait(30000);
        QCOMPARE(stateOf(queue, first), RowState::Stopped);
        QVERIFY(TestSupport::livingChildren().isEmpty());
        QCOMPARE(queue.remaining(), 0);
    } else {
        queue.stopCurrent(alsoRest);
    }
    if (alsoRest && !waits) {
        // The rows not begun are marked at once; the current one ends by itself.
        QCOMPARE(stateOf(queue, second), RowState::Stopped);
        QCOMPARE(stateOf(queue, third), RowState::Stopped);
        QCOMPARE(queue.remaining(), 1);
    }
    // A file added now waits for the next run, or joins this one when it goes on.
    const RowId late = queue.add(copy("small.mp4", folder, "late.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);

    const QueueRow &stopped = *queue.row(first);
    QCOMPARE(stopped.state, RowState::Stopped);
    QVERIFY(stopped.result.partialKept);
    const double part = TestSupport::probeDuration(stopped.outputPath);
    QVERIFY2(part > 0 && part < 20, qPrintable(QString::number(part)));
    QCOMPARE(stopped.outputBytes, QFileInfo(stopped.outputPath).size());

    const QueueSummary summary = watch.summaries.first();
    if (alsoRest) {
        QCOMPARE(watch.startedRows, QList<RowId>{first});
        QCOMPARE(summary.stopped, 3);
        QCOMPARE(summary.done, 0);
        QCOMPARE(summary.rows, (QList<RowId>{first, second, third}));
        QCOMPARE(stateOf(queue, late), RowState::Waiting);
        for (const RowId id : {second, third}) {
            QVERIFY(!queue.row(id)->hasResult);
            QVERIFY(!QFileInfo::exists(queue.row(id)->outputPath));
        }
    } else {
        QCOMPARE(watch.startedRows, (QList<RowId>{first, second, third, late}));
        QCOMPARE(summary.stopped, 1);
        QCOMPARE(summary.done, 3);
        QCOMPARE(stateOf(queue, third), RowState::Done);
    }
}

void TestJobQueue::choicesChangedMidRun()
{
    SKIP_UNDER_WINE();
    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const RowId a = queue.add(copy("wide.mp4", "choices", "a.mp4"));
    const RowId b = queue.add(copy("wide.mp4", "choices", "b.mp4"));
    const RowId c = queue.add(copy("wide.mp4", "choices", "c.mp4"));
    const QString later = dir.filePath("choices/later");
    QVERIFY(QDir().mkpath(later));
    connect(&queue, &JobQueue::rowChanged, this, [&](RowId id) {
        if (id != a || stateOf(queue, a) != RowState::Running)
            return;
        QueueChoices choices = queue.choices();
        choices.maxShortSide = 480;
        choices.outputDir = later;
        queue.setChoices(choices);
    });
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);
    QCOMPARE(watch.summaries.first().done, 3);

    // The row that was running keeps what it began with.
    QCOMPARE(queue.row(a)->outputPath, dir.filePath("choices/a_compressed.mp4"));
    QCOMPARE(TestSupport::shownVideoSize(TestSupport::probeStreams(queue.row(a)->outputPath)),
             QSize(960, 540));
    for (const RowId id : {b, c}) {
        const QString output = queue.row(id)->outputPath;
        QCOMPARE(QFileInfo(output).absolutePath(), later);
        QCOMPARE(TestSupport::shownVideoSize(TestSupport::probeStreams(output)), QSize(854, 480));
    }
}

void TestJobQueue::existingResults_data()
{
    QTest::addColumn<ExistingResults>("policy");
    QTest::newRow("skip") << ExistingResults::Skip;
    QTest::newRow("overwrite") << ExistingResults::Overwrite;
}

void TestJobQueue::existingResults()
{
    QFETCH(ExistingResults, policy);
    const QString folder = QStringLiteral("existing%1").arg(int(policy));
    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const RowId a = queue.add(copy("small.mp4", folder, "a.mp4"));
    const RowId b = queue.add(copy("small.mp4", folder, "b.mp4"));
    const RowId c = queue.add(copy("small.mp4", folder, "c.mp4"));
    QVERIFY(queue.existingResults().isEmpty());
    // A file of the result's name, which is no video.
    const QString occupied = queue.row(b)->outputPath;
    TestSupport::makeInputFile(occupied, {});
    const QByteArray before = TestSupport::fileHash(occupied);
    QCOMPARE(queue.existingResults(), QList<RowId>{b});

    QVERIFY(queue.start(policy));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);
    const QueueSummary summary = watch.summaries.first();
    QCOMPARE(stateOf(queue, a), RowState::Done);
    QCOMPARE(stateOf(queue, c), RowState::Done);
    if (policy == ExistingResults::Skip) {
        QCOMPARE(stateOf(queue, b), RowState::Skipped);
        QCOMPARE(TestSupport::fileHash(occupied), before);
        QCOMPARE(summary.skipped, 1);
        QCOMPARE(summary.done, 2);
        QCOMPARE(watch.startedRows, (QList<RowId>{a, c}));
    } else {
        QCOMPARE(stateOf(queue, b), RowState::Done);
        QCOMPARE(TestSupport::probeCodecs(occupied, "v"), QStringList{"h264"});
        QCOMPARE(summary.done, 3);
    }
    // The finished rows wait no more: nothing is asked about them again.
    QVERIFY(queue.existingResults().isEmpty());
}

void TestJobQueue::sameResultNameTwice_data()
{
    existingResults_data();
}

void TestJobQueue::sameResultNameTwice()
{
    QFETCH(ExistingResults, policy);
    // Two videos of one name from two folders, both saved into a third one.
    const QString folder = QStringLiteral("twice%1").arg(int(policy));
    const QString first = copy("small.mp4", folder + "/one", "clip.mp4");
    const QString second = copy("wide.mp4", folder + "/two", "clip.mp4");
    QueueChoices choices;
    choices.outputDir = dir.filePath(folder + "/out");
    QVERIFY(QDir().mkpath(choices.outputDir));
    JobQueue queue;
    prepare(queue, choices);
    Watch watch(queue, this);
    const RowId a = queue.add(first);
    const RowId b = queue.add(second);
    QVERIFY(queue.start(policy));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);

    // The first result is not replaced by the second, and the row says why.
    QCOMPARE(stateOf(queue, a), RowState::Done);
    QCOMPARE(stateOf(queue, b), RowState::Failed);
    QCOMPARE(queue.row(b)->refusal, RowRefusal::SameNameAsEarlier);
    QCOMPARE(TestSupport::shownVideoSize(TestSupport::probeStreams(queue.row(a)->outputPath)),
             QSize(160, 120));
}

void TestJobQueue::resultFoundAtItsTurn_data()
{
    QTest::addColumn<bool>("asked"); // a receiver of resultExists() answers
    QTest::addColumn<bool>("moved"); // the folder changes during the run, rather than rows join
    QTest::addColumn<ExistingResults>("answer");
    QTest::addColumn<bool>("forRest");
    QTest::newRow("joined, skipped") << true << false << ExistingResults::Skip << false;
    QTest::newRow("joined, overwritten") << true << false << ExistingResults::Overwrite << false;
    QTest::newRow("joined, once for the rest") << true << false << ExistingResults::Skip << true;
    QTest::newRow("joined, nobody to ask") << false << false << ExistingResults::Skip << false;
    QTest::newRow("folder changed, skipped") << true << true << ExistingResults::Skip << false;
    QTest::newRow("folder changed, overwritten")
        << true << true << ExistingResults::Overwrite << false;
}

void TestJobQueue::resultFoundAtItsTurn()
{
    QFETCH(bool, asked);
    QFETCH(bool, moved);
    QFETCH(ExistingResults, answer);
    QFETCH(bool, forRest);
    const QString folder = QStringLiteral("turn_%1").arg(QTest::currentDataTag()).replace(' ', '_');
    const QString out = dir.filePath(folder + QStringLiteral("/out"));
    QVERIFY(QDir().mkpath(out));
    const QString c = copy("small.mp4", folder, "c.mp4");
    const QString d = copy("small.mp4", folder, "d.mp4");
    // Files of the results' names that are nobody's result: text, no video.
    const QString theirs[] = {
        TestSupport::makeInputFile((moved ? out : dir.filePath(folder)) + "/c_compressed.mp4", {}),
        TestSupport::makeInputFile((moved ? out : dir.filePath(folder)) + "/d_compressed.mp4", {}),
    };
    const QByteArray before = TestSupport::fileHash(theirs[0]);

    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const RowId a = queue.add(copy("small.mp4", folder, "a.mp4"));
    RowId rowC = 0;
    RowId rowD = 0;
    if (moved) {
        rowC = queue.add(c);
        rowD = queue.add(d);
    }
    // While the first row runs, the rows join (or the folder changes) and their results exist.
    bool changed = false;
    connect(&queue, &JobQueue::rowChanged, this, [&](RowId id) {
        if (changed || id != a || stateOf(queue, a) != RowState::Running)
            return;
        changed = true;
        if (moved) {
            QueueChoices choices = queue.choices();
            choices.outputDir = out;
            queue.setChoices(choices);
        } else {
            rowC = queue.add(c);
            rowD = queue.add(d);
        }
    });
    QList<RowId> questions;
    if (asked) {
        connect(&queue, &JobQueue::resultExists, this, [&](RowId id) {
            questions.append(id);
            // As a modal question would, the event loop runs while it is open: nothing starts.
            const int startedBefore = int(watch.startedRows.size());
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QCOMPARE(int(watch.startedRows.size()), startedBefore);
            QCOMPARE(queue.currentRow(), RowId(0));
            QCOMPARE(queue.askingRow(), id);
            QVERIFY(TestSupport::livingChildren().isEmpty());
            queue.answerExisting(id, answer, forRest);
        });
    }
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);
    QVERIFY(changed);

    QCOMPARE(stateOf(queue, a), RowState::Done);
    if (asked)
        QCOMPARE(questions, forRest ? QList<RowId>{rowC} : (QList<RowId>{rowC, rowD}));
    const bool overwritten = asked && answer == ExistingResults::Overwrite;
    for (const RowId id : {rowC, rowD}) {
        QCOMPARE(stateOf(queue, id), overwritten ? RowState::Done : RowState::Skipped);
        QCOMPARE(QFileInfo(queue.row(id)->outputPath).absolutePath(),
                 moved ? out : dir.filePath(folder));
    }
    if (overwritten) {
        QCOMPARE(TestSupport::probeCodecs(theirs[0], "v"), QStringList{"h264"});
    } else {
        QCOMPARE(TestSupport::fileHash(theirs[0]), before);
        QCOMPARE(TestSupport::fileHash(theirs[1]), before);
        QCOMPARE(watch.startedRows, QList<RowId>{a});
    }
}

void TestJobQueue::inputGoneBeforeItsTurn()
{
    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const RowId a = queue.add(copy("small.mp4", "gone", "a.mp4"));
    const QString goneInput = copy("small.mp4", "gone", "b.mp4");
    const RowId b = queue.add(goneInput);
    const RowId c = queue.add(copy("small.mp4", "gone", "c.mp4"));
    connect(&queue, &JobQueue::rowChanged, this, [&](RowId id) {
        if (id == a && stateOf(queue, a) == RowState::Running)
            QFile::remove(goneInput);
    });
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);

    // Said as for one file chosen and gone, not as a file that is no video; the run goes on.
    const QueueRow &row = *queue.row(b);
    QCOMPARE(row.state, RowState::Failed);
    QCOMPARE(row.reason, QStringLiteral("動画が見つかりません。"));
    QVERIFY(row.hasResult);
    QCOMPARE(row.result.message, QStringLiteral("動画が見つかりません。"));
    QVERIFY(row.result.details.contains(QStringLiteral("b.mp4")));
    QVERIFY(!QFileInfo::exists(row.outputPath));
    QCOMPARE(watch.startedRows, (QList<RowId>{a, c}));
    QCOMPARE(stateOf(queue, c), RowState::Done);
}

void TestJobQueue::heldThenRunAgain()
{
    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const RowId a = queue.add(copy("small.mp4", "held", "a.mp4"));
    const RowId b = queue.add(copy("small.mp4", "held", "b.mp4"));
    // Held while the first row runs: it ends, and the next one waits.
    connect(&queue, &JobQueue::rowChanged, this, [&](RowId id) {
        if (id == a && stateOf(queue, a) == RowState::Running)
            queue.setHeld(true);
    });
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(queue, a), RowState::Done, RunTimeoutMs);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QVERIFY(queue.isRunning());
    QCOMPARE(stateOf(queue, b), RowState::Waiting);
    QCOMPARE(watch.startedRows, QList<RowId>{a});
    QVERIFY(TestSupport::livingChildren().isEmpty());
    queue.setHeld(false);
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);
    QCOMPARE(watch.summaries.first().done, 2);

    // After the run: a finished row can go, the others run again, replacing their own results
    // without a question.
    QVERIFY(queue.remove(a));
    QCOMPARE(queue.count(), 1);
    QCOMPARE(queue.resetFinished(), 1);
    QCOMPARE(stateOf(queue, b), RowState::Waiting);
    QVERIFY(QFileInfo::exists(queue.row(b)->outputPath));
    QVERIFY(queue.existingResults().isEmpty());
    QVERIFY(queue.start(ExistingResults::Skip));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 2, RunTimeoutMs);
    QCOMPARE(stateOf(queue, b), RowState::Done);
    QCOMPARE(watch.summaries.last().done, 1);
    // Emptied, the list holds nothing.
    queue.clear();
    QCOMPARE(queue.count(), 0);
}

InputInfo TestJobQueue::readingOf(const QString &path)
{
    InputInspector inspector;
    QSignalSpy inspected(&inspector, &InputInspector::inspected);
    inspector.inspect(TestSupport::ffmpeg(), path);
    if (!inspected.wait(RunTimeoutMs) && inspected.isEmpty())
        return {};
    return inspected.first().at(1).value<InputInfo>();
}

void TestJobQueue::readingPassedToTheEngine_data()
{
    QTest::addColumn<bool>("withReading");
    QTest::newRow("the window's reading") << true;
    QTest::newRow("none: the engine reads") << false;
}

void TestJobQueue::readingPassedToTheEngine()
{
    QFETCH(bool, withReading);
    const QString input =
        copy("small.mp4", "reading", QStringLiteral("clip%1.mp4").arg(withReading));
    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const RowId id = queue.add(input);
    if (withReading) {
        const InputInfo reading = readingOf(input);
        queue.setReading(id, reading);
        QVERIFY(queue.row(id)->durationSec > 0);
        QCOMPARE(queue.row(id)->durationSec, reading.durationSec);
    }
    QStringList statuses;
    connect(&queue, &JobQueue::currentStatusChanged, this,
            [&](RowId, const QString &text) { statuses.append(text); });
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);
    QCOMPARE(stateOf(queue, id), RowState::Done);
    // The engine reads the file itself only without a reading of it.
    QCOMPARE(statuses.contains(QStringLiteral("動画を調べています…")), !withReading);
}

void TestJobQueue::noVideoSkipped_data()
{
    QTest::addColumn<bool>("changedSince");
    QTest::newRow("as read") << false;
    QTest::newRow("replaced by a video since") << true;
}

// A row its reading found no video in is skipped at its turn, without an encode and without
// counting as a failure; a reading of an earlier version of the file says nothing of it.
void TestJobQueue::noVideoSkipped()
{
    QFETCH(bool, changedSince);
    const QString folder = QStringLiteral("novideo%1").arg(changedSince);
    const QString notes = copy("notes.mp4", folder, "notes.mp4");
    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const RowId a = queue.add(copy("small.mp4", folder, "a.mp4"));
    const RowId b = queue.add(notes);
    const InputInfo reading = readingOf(notes);
    QCOMPARE(reading.readingEnd, ReadingEnd::Finished);
    QVERIFY(!reading.hasVideo());
    queue.setReading(b, reading);
    if (changedSince) {
        QVERIFY(QFile::remove(notes));
        QVERIFY(QFile::copy(dir.filePath(QStringLiteral("clips/small.mp4")), notes));
    }
    // A result already there is asked about only where something may replace it.
    QVERIFY(TestSupport::writeFile(queue.row(b)->outputPath, "keep me"));
    QCOMPARE(queue.existingResults(), changedSince ? QList<RowId>{b} : QList<RowId>{});
    // How far the run said it was while the row without a video still waited.
    double shareBeforeItsTurn = -1;
    connect(&queue, &JobQueue::queueProgressChanged, this, [&](int, int, double percent) {
        if (stateOf(queue, b) == RowState::Waiting)
            shareBeforeItsTurn = std::max(shareBeforeItsTurn, percent);
    });
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);

    const QueueRow &row = *queue.row(b);
    const QueueSummary &summary = watch.summaries.first();
    if (changedSince) {
        QCOMPARE(row.state, RowState::Done);
        QCOMPARE(watch.startedRows, (QList<RowId>{a, b}));
        QCOMPARE(summary.done, 2);
        return;
    }
    QCOMPARE(row.state, RowState::Skipped);
    QCOMPARE(row.refusal, RowRefusal::NoVideo);
    QCOMPARE(reportNoteText(row),
             QStringLiteral("動画として読めないファイルのため、圧縮しませんでした"));
    QCOMPARE(watch.startedRows, QList<RowId>{a});
    QCOMPARE(TestSupport::readFile(row.outputPath), QByteArray("keep me"));
    QCOMPARE(summary.done, 1);
    QCOMPARE(summary.failed, 0);
    QCOMPARE(summary.skipped, 1);
    // The row to be skipped was no work left: with the other row done, the run was at its end.
    QCOMPARE(shareBeforeItsTurn, 100.0);
}

// A row's prediction holds for the encoding it was made with, and its row's job takes it: the
// path under a limit and the remaining time at the start are the row's own.
void TestJobQueue::eachRowItsOwnPrediction()
{
    JobQueue queue;
    QueueChoices choices;
    choices.encoders = {Encoder::X264};
    choices.sizeLimitMb = 1;
    prepare(queue, choices);
    Watch watch(queue, this);
    const RowId over = queue.add(copy("small.mp4", "predicted", "over.mp4"));
    const RowId plain = queue.add(copy("small.mp4", "predicted", "plain.mp4"));
    Prediction prediction;
    prediction.end = PredictionEnd::Predicted;
    prediction.forecast.bytes = 3 * BytesPerMb;
    prediction.fit = PredictedFit::Over;
    // Far off on purpose, so that the remaining time is told to come from it.
    prediction.jobSec = 3600;

    QSignalSpy changed(&queue, &JobQueue::rowChanged);
    queue.setPrediction(over, prediction);
    queue.setPrediction(plain, prediction);
    QCOMPARE(changed.size(), 2);
    // Where the result goes is no part of it.
    choices.outputDir = dir.filePath("predicted");
    QDir().mkpath(choices.outputDir + QStringLiteral("/out"));
    choices.outputDir += QStringLiteral("/out");
    queue.setChoices(choices);
    QVERIFY(queue.row(over)->prediction && queue.row(plain)->prediction);
    // Another quality is another job: both forget theirs, and say so.
    changed.clear();
    choices.quality = 0;
    queue.setChoices(choices);
    QVERIFY(!queue.row(over)->prediction && !queue.row(plain)->prediction);
    QCOMPARE(changed.size(), 2);
    queue.setPrediction(over, prediction);

    QHash<RowId, QStringList> statuses;
    QHash<RowId, qlonglong> firstRemaining;
    connect(&queue, &JobQueue::currentStatusChanged, this,
            [&](RowId id, const QString &text) { statuses[id].append(text); });
    connect(&queue, &JobQueue::currentProgressChanged, this,
            [&](RowId id, double, qlonglong remaining) {
                if (!firstRemaining.contains(id))
                    firstRemaining.insert(id, remaining);
            });
    QVERIFY(queue.start(ExistingResults::Overwrite));
    QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), 1, RunTimeoutMs);
    QCOMPARE(watch.summaries.first().done, 2);
    const QString atQuality = QStringLiteral("CPU (x264) で圧縮中…（選んだ画質で）");
    const QString analysis = QStringLiteral("CPU (x264) でサイズに収めるための下調べ（1/2）");
    // Predicted over: the two passes at once, though the quality would have fitted.
    QVERIFY2(!statuses.value(over).contains(atQuality) && statuses.value(over).contains(analysis),
             qPrintable(statuses.value(over).join(QLatin1Char('|'))));
    QCOMPARE(firstRemaining.value(over), qlonglong(3600));
    // Without one: the run at the quality, which fits.
    QVERIFY2(statuses.value(plain).contains(atQuality) && !statuses.value(plain).contains(analysis),
             qPrintable(statuses.value(plain).join(QLatin1Char('|'))));
    QVERIFY(firstRemaining.value(plain) != 3600);

    // A finished row takes none; made to wait again, it has none from before.
    queue.setPrediction(plain, prediction);
    QVERIFY(!queue.row(plain)->prediction);
    QCOMPARE(queue.resetFinished(), 2);
    QVERIFY(!queue.row(over)->prediction);
}

void TestJobQueue::hundredJobsStayLevel()
{
#ifdef Q_OS_WIN
    QSKIP("Reads its handles and memory from /proc");
#else
    constexpr int WarmUp = 10;
    constexpr int Jobs = 100;
    JobQueue queue;
    prepare(queue);
    Watch watch(queue, this);
    const auto run = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            QVERIFY(queue.add(copy("tiny.mp4", "hundred", QStringLiteral("clip%1.mp4").arg(i))));
        const int before = watch.summaries.size();
        QVERIFY(queue.start(ExistingResults::Overwrite));
        QTRY_COMPARE_WITH_TIMEOUT(watch.summaries.size(), before + 1, RunTimeoutMs * 2);
        QCOMPARE(watch.summaries.last().done, count);
        queue.clearFinished();
        // The engines of the run are gone once the event loop has run.
        QTRY_VERIFY(queue.findChildren<Compressor *>().isEmpty());
    };

    // The first jobs load what every job uses once (libraries, caches, Qt's own tables).
    run(0, WarmUp);
    if (QTest::currentTestFailed())
        return;
    const int handles = TestSupport::openHandleCount();
    const qint64 memory = TestSupport::residentMemoryKiB();
    QVERIFY(handles > 0 && memory > 0);

    run(WarmUp, Jobs);
    if (QTest::currentTestFailed())
        return;
    const int handlesAfter = TestSupport::openHandleCount();
    const qint64 memoryAfter = TestSupport::residentMemoryKiB();
    qInfo("open handles %d -> %d, resident memory %lld KiB -> %lld KiB over %d jobs", handles,
          handlesAfter, memory, memoryAfter, Jobs);
    // One handle or one engine kept per job would show as a hundred.
    QVERIFY2(handlesAfter <= handles + 2, qPrintable(QString::number(handlesAfter)));
    QVERIFY2(memoryAfter - memory < 4096, qPrintable(QString::number(memoryAfter - memory)));
#endif
}

QTEST_MAIN(TestJobQueue)
#include "tst_jobqueue.moc"
