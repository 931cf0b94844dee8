#include "engine/Compressor.h"
#include "engine/OutputFile.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

constexpr int JobCount = 30;
// Jobs before this one may still be warming up caches, pools and lazily built tables.
constexpr int FirstSteadyJob = 10;
constexpr int JobTimeoutMs = 60000;
// One preview frame is 388800 bytes. A leak of one frame, one QImage or one process buffer per
// job would add at least 20 x 380 KiB = 7.4 MiB over the steady jobs; the allocator's own
// slack (arenas, trimmed heap tops) stays well below 4 MiB.
constexpr qint64 RssGrowthLimitKiB = 4 * 1024;

// Where a job is stopped. Cancels other than the one during inspection go through the event
// loop, as a click on the cancel button would.
enum class StopAt
{
    Never,
    Inspection,    // right after start(), while ffmpeg reads the input's description
    FirstProgress, // right after the first progress report of the encode attempt
    Late,          // at the first report of 60 % or the 10th of the 15 preview frames
    FirstPreview,  // right after the first preview frame
};

const QList<StopAt> Plan{StopAt::Never, StopAt::Inspection, StopAt::FirstProgress, StopAt::Late,
                         StopAt::FirstPreview};

const char *stopName(StopAt stop)
{
    switch (stop) {
    case StopAt::Never:
        return "never";
    case StopAt::Inspection:
        return "inspection";
    case StopAt::FirstProgress:
        return "first progress";
    case StopAt::Late:
        return "late";
    case StopAt::FirstPreview:
        return "first preview";
    }
    return "?";
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void thirtyJobsInOneProcess();

private:
    // The signals of the job in progress, and the stop it was given.
    struct Job
    {
        StopAt stopAt = StopAt::Never;
        QStringList events;
        QList<CompressResult> results;
        bool cancelSent = false;
        bool cancelQueued = false;
        bool encodeStarted = false;
        int frames = 0;
    };

    void attach();
    // Stops the job from the event loop, unless it has ended by then.
    void queueCancel();

    QTemporaryDir dir;
    QString clipPath;
    QString outputPath;
    Compressor compressor;
    Job job;
    QPixmap shownPreview;
};

void TestSoak::initTestCase()
{
    TestSupport::watchProcessWarnings();
    QVERIFY(dir.isValid());
    clipPath = dir.filePath(QStringLiteral("soak clip.mp4"));
    outputPath = dir.filePath(QStringLiteral("soak clip_compressed.mp4"));
    QString errorText;
    QVERIFY2(
        TestSupport::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc2=s=320x240:r=30:d=3"), QStringLiteral("-f"),
                                QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=440:duration=3"),
                                QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                QStringLiteral("-c:a"), QStringLiteral("aac"), clipPath},
                               &errorText),
        qPrintable(errorText));
    attach();
}

void TestSoak::cleanup()
{
    TestSupport::verifyClean();
}

void TestSoak::attach()
{
    connect(&compressor, &Compressor::statusChanged, this, [this](const QString &text) {
        job.events.append(QStringLiteral("status"));
        if (text.startsWith(QStringLiteral("圧縮中")))
            job.encodeStarted = true;
    });
    connect(&compressor, &Compressor::progressChanged, this, [this](double percent, qlonglong) {
        job.events.append(QStringLiteral("progress"));
        if (job.stopAt == StopAt::FirstProgress || (job.stopAt == StopAt::Late && percent >= 60))
            queueCancel();
    });
    connect(&compressor, &Compressor::previewFrame, this, [this](const QImage &image) {
        job.events.append(QStringLiteral("frame"));
        // As the window shows it.
        shownPreview = QPixmap::fromImage(image);
        ++job.frames;
        if (job.stopAt == StopAt::FirstPreview || (job.stopAt == StopAt::Late && job.frames >= 10))
            queueCancel();
    });
    connect(&compressor, &Compressor::finished, this, [this](const CompressResult &result) {
        job.events.append(QStringLiteral("finished"));
        job.results.append(result);
    });
}

void TestSoak::queueCancel()
{
    if (job.cancelQueued)
        return;
    job.cancelQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (!compressor.isRunning())
            return;
        job.cancelSent = true;
        compressor.cancel();
    });
}

void TestSoak::thirtyJobsInOneProcess()
{
    CompressRequest request;
    request.ffmpegPath = TestSupport::ffmpeg();
    request.inputPath = clipPath;
    request.outputPath = outputPath;
    request.encoders = {Encoder::X264};

    QList<qint64> fds;
    QList<qint64> rss;
    QMap<StopAt, int> landed;

    for (int index = 0; index < JobCount; ++index) {
        const StopAt stopAt = Plan.at(index % Plan.size());
        job = Job();
        job.stopAt = stopAt;
        const QByteArray what =
            QStringLiteral("job %1, stopped at %2").arg(index + 1).arg(stopName(stopAt)).toUtf8();

        compressor.start(request);
        if (stopAt == StopAt::Inspection) {
            QVERIFY2(compressor.isRunning(), what.constData());
            job.cancelSent = true;
            compressor.cancel();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!job.results.isEmpty(), what.constData(), JobTimeoutMs);
        // Queued cancels and deferred deletions run here; nothing of the job may follow.
        QTest::qWait(20);

        // start() speaks first, with the inspection status: nothing of the last job came late.
        QVERIFY2(job.events.constFirst() == QLatin1String("status"), what.constData());
        QVERIFY2(job.results.size() == 1, what.constData());
        QVERIFY2(job.events.constLast() == QLatin1String("finished"), what.constData());
        QVERIFY2(!compressor.isRunning(), what.constData());
        QVERIFY2(TestSupport::livingChildren().isEmpty(), what.constData());

        const CompressResult &result = job.results.constFirst();
        const QFileInfo output(outputPath);
        const QFileInfo part(partResultPath(outputPath));
        if (job.cancelSent)
            ++landed[stopAt];
        if (job.cancelSent && result.status == Succeeded) {
            // The stop came when the whole video was encoded (its queue emptied to the end of
            // the short clip): it changed nothing.
            QVERIFY2(result.stopCameTooLate, what.constData());
            QVERIFY2(output.size() > 0 && !part.exists(), what.constData());
        } else if (job.cancelSent) {
            QVERIFY2(result.status == Cancelled, what.constData());
            QVERIFY2(result.encoder == Encoder::X264, what.constData());
            // What stays on disk is exactly what the result says was kept, under the part's
            // own name.
            QVERIFY2(result.partialKept == (part.exists() && part.size() > 0), what.constData());
            QVERIFY2(!output.exists(), what.constData());
        } else {
            QVERIFY2(result.status == Succeeded, what.constData());
            QVERIFY2(output.size() > 0, what.constData());
        }
        if (stopAt == StopAt::Inspection) {
            QVERIFY2(!job.encodeStarted, what.constData());
            QVERIFY2(!job.events.contains(QLatin1String("progress")), what.constData());
            QVERIFY2(!result.partialKept && !output.exists(), what.constData());
        }
        QFile::remove(outputPath);
        QFile::remove(partResultPath(outputPath));

        fds.append(TestSupport::openHandleCount());
        rss.append(TestSupport::residentMemoryKiB());
        qInfo("job %2d (%s): %s, %lld open fds, %lld KiB resident", index + 1, stopName(stopAt),
              result.status == Succeeded ? "succeeded"
              : result.partialKept       ? "cancelled, part kept"
                                         : "cancelled, nothing kept",
              fds.constLast(), rss.constLast());
    }

    // Every kind of stop must have hit a running job at least once, or the soak tested less
    // than it claims.
    for (const StopAt stopAt : Plan) {
        if (stopAt != StopAt::Never)
            QVERIFY2(landed.value(stopAt) > 0, stopName(stopAt));
    }

    const qint64 steadyFds = fds.at(FirstSteadyJob - 1);
    const qint64 steadyRss = rss.at(FirstSteadyJob - 1);
    const qint64 peakRss = *std::max_element(rss.cbegin() + FirstSteadyJob - 1, rss.cend());
    qInfo("from job %d to job %d: fds %lld -> %lld, resident %lld -> %lld KiB (peak %lld)",
          FirstSteadyJob, JobCount, steadyFds, fds.constLast(), steadyRss, rss.constLast(),
          peakRss);
    for (int index = FirstSteadyJob - 1; index < JobCount; ++index)
        QCOMPARE(fds.at(index), steadyFds);
    QVERIFY2(
        rss.constLast() - steadyRss < RssGrowthLimitKiB,
        qPrintable(
            QStringLiteral("resident memory grew by %1 KiB").arg(rss.constLast() - steadyRss)));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
