#include "engine/Compressor.h"
#include "engine/OutputFile.h"
#include "engine/SizeTarget.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Real encodes on a loaded machine can take a while; this only guards against a hang.
constexpr int JobTimeoutMs = 300000;

struct Job
{
    QStringList statuses;
    QList<double> percents;
    // Each report's remaining time, and how many status texts had come before it.
    QList<qlonglong> remaining;
    QList<int> statusesBefore;
    int frames = 0;
    QList<CompressResult> results;

    Job(Compressor &compressor, QObject *context)
    {
        QObject::connect(&compressor, &Compressor::statusChanged, context,
                         [this](const QString &text) { statuses.append(text); });
        QObject::connect(&compressor, &Compressor::progressChanged, context,
                         [this](double percent, qlonglong remainingSec) {
                             percents.append(percent);
                             remaining.append(remainingSec);
                             statusesBefore.append(int(statuses.size()));
                         });
        QObject::connect(&compressor, &Compressor::previewFrame, context, [this] { ++frames; });
        QObject::connect(&compressor, &Compressor::finished, context,
                         [this](const CompressResult &result) { results.append(result); });
    }
};

QString encoding(Encoder encoder)
{
    return QStringLiteral("%1 で圧縮中…").arg(encoderDisplayName(encoder));
}

const QString AtQuality = QStringLiteral("CPU (x264) で圧縮中…（選んだ画質で）");
const QString Analysis = QStringLiteral("CPU (x264) でサイズに収めるための下調べ（1/2）");
const QString Final = QStringLiteral("CPU (x264) でサイズに収めて圧縮中（2/2）");

} // namespace

// Jobs with a size limit or a resolution choice, with the real ffmpeg: the size reached, the
// picture's size, the refusals before anything is encoded, stopping in the first of two
// passes and the fallback from an encoder that fails.
class TestSizeJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void reachesTheLimit();
    void resolution_data();
    void resolution();
    void refusedBeforeStart_data();
    void refusedBeforeStart();
    void fitsAtTheQuality();
    void predictedFit_data();
    void predictedFit();
    void remainingFromThePrediction();
    void stopInFirstPass_data();
    void stopInFirstPass();
    void stopInAnalysis();
    void variableFrameRate_data();
    void variableFrameRate();
    void fallbackKeepsTheLimit();
    void statisticsCannotBeWritten();
    void attachmentsInTheBudget();

private:
    QString makeClip(const QString &name, const QStringList &args);
    CompressRequest request(const QString &input, const QString &output) const;
    // Runs the request to its end.
    void run(Job &job, Compressor &compressor, const CompressRequest &req);

    QTemporaryDir dir;
    // The system's temporary folder for this test: nothing of a job may go there.
    QString tempDir;
};

void TestSizeJob::initTestCase()
{
    TestSupport::watchProcessWarnings();
    QVERIFY(dir.isValid());
    tempDir = dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
#ifdef Q_OS_WIN
    qputenv("TMP", QDir::toNativeSeparators(tempDir).toLocal8Bit());
    qputenv("TEMP", QDir::toNativeSeparators(tempDir).toLocal8Bit());
#else
    qputenv("TMPDIR", QFile::encodeName(tempDir));
#endif
    QCOMPARE(QDir::cleanPath(QDir::tempPath()), QDir::cleanPath(tempDir));
}

void TestSizeJob::cleanup()
{
    TestSupport::verifyClean();
    // No statistics file, no part of a result left behind, whatever the ending.
    QVERIFY2(QDir(tempDir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             qPrintable(QDir(tempDir)
                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                            .join(QLatin1Char(' '))));
    const QStringList parts =
        QDir(dir.path())
            .entryList({QStringLiteral("*.kirimo-part"), QStringLiteral(".kirimo-pass-*")},
                       QDir::AllEntries | QDir::Hidden);
    QVERIFY2(parts.isEmpty(), qPrintable(parts.join(QLatin1Char(' '))));
}

QString TestSizeJob::makeClip(const QString &name, const QStringList &args)
{
    return TestSupport::makeInputFile(dir.filePath(name), args);
}

CompressRequest TestSizeJob::request(const QString &input, const QString &output) const
{
    CompressRequest job;
    job.ffmpegPath = TestSupport::ffmpeg();
    job.inputPath = input;
    job.outputPath = dir.filePath(output);
    job.encoders = {Encoder::X264};
    return job;
}

void TestSizeJob::run(Job &job, Compressor &compressor, const CompressRequest &req)
{
    compressor.start(req);
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);
}

// The case of the window's own promise: a minute of noisy 720p into 5 MB.
void TestSizeJob::reachesTheLimit()
{
    const QString input = makeClip(
        QStringLiteral("noisy720.mp4"),
        {"-f",   "lavfi",   "-i",      "testsrc2=s=1280x720:r=30:d=60,noise=alls=20:allf=t+u",
         "-f",   "lavfi",   "-i",      "sine=f=440:d=60:sample_rate=48000",
         "-c:v", "libx264", "-preset", "ultrafast",
         "-crf", "30",      "-c:a",    "aac",
         "-b:a", "128k",    "-ac",     "2"});
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(input, QStringLiteral("noisy720_compressed.mp4"));
    req.sizeLimitMb = 5;
    run(job, compressor, req);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Succeeded));
    QVERIFY(!result.audioConverted); // 128 kb/s AAC fits in 5 MB beside the video
    const qint64 size = QFileInfo(req.outputPath).size();
    QVERIFY2(size <= 5 * BytesPerMb && size >= qint64(4.25 * BytesPerMb),
             qPrintable(QString::number(size)));
    const QList<TestSupport::ProbedStream> streams = TestSupport::probeStreams(req.outputPath);
    QCOMPARE(TestSupport::codecsOfType(streams, QStringLiteral("video")), QStringList{"h264"});
    QCOMPARE(TestSupport::codecsOfType(streams, QStringLiteral("audio")), QStringList{"aac"});
    QCOMPARE(TestSupport::shownVideoSize(streams), QSize(1280, 720));
    QVERIFY(qAbs(TestSupport::probeDuration(req.outputPath) - 60) < 0.5);

    // Both passes make one bar: it never goes back and arrives at 100 % once, at the end.
    QVERIFY(job.percents.size() > 10);
    int arrivals = 0;
    for (qsizetype i = 1; i < job.percents.size(); ++i) {
        QVERIFY2(
            job.percents.at(i) >= job.percents.at(i - 1),
            qPrintable(
                QStringLiteral("%1 after %2").arg(job.percents.at(i)).arg(job.percents.at(i - 1))));
        arrivals += job.percents.at(i) >= 100 && job.percents.at(i - 1) < 100 ? 1 : 0;
    }
    QCOMPARE(arrivals, 1);
    QCOMPARE(job.percents.constLast(), 100.0);
    // At the quality level the file would be about 35 MB: seen a fifth of the way in, the run
    // gives way to the two passes.
    QCOMPARE(job.statuses, (QStringList{QStringLiteral("動画を調べています…"), AtQuality, Analysis,
                                        Final, QStringLiteral("仕上げています…")}));
    // Each run moves the bar; the run at the quality level stops at about a fifth.
    for (const int run : {2, 3, 4})
        QVERIFY2(job.statusesBefore.count(run) > 2, qPrintable(QString::number(run)));
    const double atSwitch = job.percents.at(job.statusesBefore.indexOf(3) - 1);
    QVERIFY2(atSwitch > 10 && atSwitch < 40, qPrintable(QString::number(atSwitch)));
    // The remaining time is known from the switch to the two passes on: every estimate of the
    // analysis, its first included, has a value.
    const qsizetype analysisAt = job.statusesBefore.indexOf(3);
    QVERIFY(analysisAt > 0);
    for (qsizetype i = analysisAt; i < job.remaining.size() && job.statusesBefore.at(i) == 3; ++i)
        QVERIFY2(job.remaining.at(i) >= 0, qPrintable(QString::number(i - analysisAt)));
    // The final pass goes on from the analysis with a known remaining time. How the two join
    // up is arithmetic, checked on fixed times in the size-target tests: here the times are
    // those of a machine that may be busy with anything.
    const qsizetype secondAt = job.statusesBefore.indexOf(4);
    QVERIFY(secondAt > 1);
    for (qsizetype i = secondAt; i < std::min(secondAt + 10, job.remaining.size()); ++i)
        QVERIFY2(job.remaining.at(i) >= 0, qPrintable(QString::number(i - secondAt)));
    // The preview runs through both passes, five pictures a second of video each.
    QVERIFY2(job.frames > 300, qPrintable(QString::number(job.frames)));
}

void TestSizeJob::resolution_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("limitMb");
    QTest::addColumn<QSize>("shown");

    QTest::newRow("1080p to 720p")
        << "testsrc2=s=1920x1080:r=25:d=2" << QStringList() << 720 << 0 << QSize(1280, 720);
    QTest::newRow("480p stays at 1080p")
        << "testsrc2=s=854x480:r=25:d=2" << QStringList() << 1080 << 0 << QSize(854, 480);
    QTest::newRow("1080p to 480p under a size limit, in two passes")
        << "testsrc2=s=1920x1080:r=25:d=2" << QStringList() << 480 << 1 << QSize(854, 480);
    QTest::newRow("portrait phone video: the short side")
        << "testsrc2=s=1920x1080:r=25:d=2" << QStringList{"rotate"} << 720 << 0 << QSize(720, 1280);
    QTest::newRow("odd 4:3, even result") << "testsrc2=s=1441x1081:r=25:d=2,format=yuv444p"
                                          << QStringList() << 720 << 0 << QSize(960, 720);
}

void TestSizeJob::resolution()
{
    QFETCH(QString, source);
    QFETCH(QStringList, extra);
    QFETCH(int, choice);
    QFETCH(int, limitMb);
    QFETCH(QSize, shown);

    QString input = makeClip(
        QStringLiteral("%1.mkv").arg(QTest::currentDataTag()),
        {"-f", "lavfi", "-i", source, "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18"});
    if (extra.contains(QStringLiteral("rotate"))) {
        // A phone's portrait video: landscape frames with a display rotation.
        const QString rotated = dir.filePath(QStringLiteral("portrait.mov"));
        QVERIFY(TestSupport::runFfmpeg(
            {"-i", input, "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated}));
        QCOMPARE(TestSupport::shownVideoSize(TestSupport::probeStreams(rotated)),
                 QSize(1080, 1920));
        input = rotated;
    }
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req =
        request(input, QFileInfo(input).completeBaseName() + QStringLiteral("_compressed.mp4"));
    req.maxShortSide = choice;
    req.sizeLimitMb = limitMb;
    run(job, compressor, req);
    QCOMPARE(job.results.first().status, int(Succeeded));
    const QList<TestSupport::ProbedStream> streams = TestSupport::probeStreams(req.outputPath);
    QCOMPARE(TestSupport::shownVideoSize(streams), shown);
    // The preview still comes, whatever the result's size. How many pictures arrive depends on
    // how the pipe's reads are grouped, which differs under Wine; one is enough here.
    QVERIFY(job.frames >= 1);
}

void TestSizeJob::refusedBeforeStart_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("limitMb");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("smallestMb"); // the least limit the refusal names

    QTest::newRow("the audio alone is larger")
        << "long-audio.mp4" << 1 << int(SizeVerdict::AudioTooLarge) << 5;
    QTest::newRow("no length to work with")
        << "no-length.h264" << 5 << int(SizeVerdict::NoDuration) << 0;
}

void TestSizeJob::refusedBeforeStart()
{
    QFETCH(QString, input);
    QFETCH(int, limitMb);
    QFETCH(int, verdict);
    QFETCH(int, smallestMb);
    // Five minutes of 128 kb/s audio (4.6 MB) beside a tiny picture; a raw H.264 stream,
    // whose length nothing states.
    makeClip(QStringLiteral("long-audio.mp4"),
             {"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=5:d=300", "-f", "lavfi", "-i",
              "sine=f=440:d=300:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast",
              "-c:a", "aac", "-b:a", "128k", "-ac", "2"});
    makeClip(QStringLiteral("no-length.h264"), {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2",
                                                "-c:v", "libx264", "-preset", "ultrafast"});

    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(dir.filePath(input), QStringLiteral("refused_compressed.mp4"));
    req.sizeLimitMb = limitMb;
    run(job, compressor, req);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.failure, FailureKind::LimitRefused);
    QCOMPARE(int(result.refusedPlan.verdict), verdict);
    QCOMPARE(result.refusedPlan.smallestMb, smallestMb);
    QCOMPARE(result.refusedLimitMb, limitMb);
    QVERIFY(result.message.isEmpty());
    QVERIFY(result.details.isEmpty());
    // Only the reading of the input ran: no encode, no file.
    QCOMPARE(job.statuses, QStringList{QStringLiteral("動画を調べています…")});
    QVERIFY(job.percents.isEmpty());
    QVERIFY(!QFileInfo::exists(req.outputPath));
}

// A clip that fits at the chosen quality: one pass, and the same file as without the limit.
void TestSizeJob::fitsAtTheQuality()
{
    const QString input =
        makeClip(QStringLiteral("calm.mp4"),
                 {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=10", "-f", "lavfi", "-i",
                  "sine=f=440:d=10:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast",
                  "-crf", "18", "-c:a", "aac"});
    Compressor unlimited;
    Job plain(unlimited, this);
    CompressRequest req = request(input, QStringLiteral("calm_plain.mp4"));
    run(plain, unlimited, req);
    QCOMPARE(plain.results.first().status, int(Succeeded));
    const qint64 plainSize = QFileInfo(req.outputPath).size();

    Compressor limited;
    Job job(limited, this);
    req.outputPath = dir.filePath(QStringLiteral("calm_compressed.mp4"));
    req.sizeLimitMb = int(plainSize / BytesPerMb) + 2;
    run(job, limited, req);
    QCOMPARE(job.results.first().status, int(Succeeded));
    const qint64 size = QFileInfo(req.outputPath).size();
    QVERIFY2(qAbs(size - plainSize) <= plainSize / 50,
             qPrintable(QStringLiteral("%1 against %2").arg(size).arg(plainSize)));
    QVERIFY(!job.statuses.contains(Analysis));
    QCOMPARE(job.statuses.at(1), AtQuality);
    QCOMPARE(job.percents.constLast(), 100.0);
    QVERIFY(qAbs(TestSupport::probeDuration(req.outputPath) - 10) < 0.5);
}

void TestSizeJob::predictedFit_data()
{
    QTest::addColumn<int>("fit");
    QTest::addColumn<QStringList>("statuses");
    const QString reading = QStringLiteral("動画を調べています…");
    const QString finishing = QStringLiteral("仕上げています…");
    // Clearly over: no run at the quality first.
    QTest::newRow("over") << int(PredictedFit::Over)
                          << QStringList{reading, Analysis, Final, finishing};
    // Too close to tell, or wrongly under: the run at the quality finds out itself.
    QTest::newRow("near") << int(PredictedFit::Near)
                          << QStringList{reading, AtQuality, Analysis, Final, finishing};
    QTest::newRow("under, wrongly")
        << int(PredictedFit::Under) << QStringList{reading, AtQuality, Analysis, Final, finishing};
}

// The path under a limit that the quality does not fit, by what the prediction says of it: the
// file is within the limit on each.
void TestSizeJob::predictedFit()
{
    QFETCH(int, fit);
    QFETCH(QStringList, statuses);
    const QString input = makeClip(
        QStringLiteral("noisy720-20.mp4"),
        {"-f",   "lavfi",   "-i",      "testsrc2=s=1280x720:r=30:d=20,noise=alls=20:allf=t+u",
         "-f",   "lavfi",   "-i",      "sine=f=440:d=20:sample_rate=48000",
         "-c:v", "libx264", "-preset", "ultrafast",
         "-crf", "30",      "-c:a",    "aac",
         "-b:a", "128k",    "-ac",     "2"});
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(input, QStringLiteral("noisy720-20_compressed.mp4"));
    req.sizeLimitMb = 2;
    req.predictedFit = PredictedFit(fit);
    run(job, compressor, req);

    QCOMPARE(job.results.first().status, int(Succeeded));
    QCOMPARE(job.statuses, statuses);
    const qint64 size = QFileInfo(req.outputPath).size();
    QVERIFY2(size <= 2 * BytesPerMb && size >= qint64(1.7 * BytesPerMb),
             qPrintable(QString::number(size)));
    QCOMPARE(job.percents.constLast(), 100.0);
}

// A predicted time is the remaining time from the job's first report on; the job's own speed
// takes over within the first tenth.
void TestSizeJob::remainingFromThePrediction()
{
    const QString input =
        makeClip(QStringLiteral("calm30.mp4"),
                 {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=30", "-f", "lavfi", "-i",
                  "sine=f=440:d=30:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast",
                  "-crf", "18", "-c:a", "aac"});
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(input, QStringLiteral("calm_predicted.mp4"));
    // Far off on purpose, so that what comes from it is told apart from the job's own count.
    req.predictedSec = 3600;
    run(job, compressor, req);
    QCOMPARE(job.results.first().status, int(Succeeded));

    QVERIFY(job.percents.size() > 2);
    QCOMPARE(job.percents.first(), 0.0);
    QCOMPARE(job.remaining.first(), qlonglong(3600));
    for (qsizetype i = 0; i < job.percents.size(); ++i) {
        const double percent = job.percents.at(i);
        const qlonglong remaining = job.remaining.at(i);
        // At first the prediction's remaining part; once the job has its own estimate (it needs a
        // second of encoding), from a tenth on, that alone, which a 30 s clip keeps far below an
        // hour.
        if (percent < 5)
            QVERIFY2(remaining >= 1700,
                     qPrintable(QStringLiteral("%1 s at %2 %").arg(remaining).arg(percent)));
        if (percent >= 50)
            QVERIFY2(remaining < 600,
                     qPrintable(QStringLiteral("%1 s at %2 %").arg(remaining).arg(percent)));
    }
}

void TestSizeJob::stopInFirstPass_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("limitMb");
    QTest::addColumn<bool>("kept");
    // Calm 720p writes about 20 MB a minute at the quality: what was done is within 30 MB and
    // is kept.
    QTest::newRow("within the limit: kept")
        << QStringLiteral("testsrc2=s=1280x720:r=30:d=60") << 30 << true;
    // Grain in every frame (about 4.6 Mb/s at the quality): the part passes 4 MB at about 7 s,
    // before the run would give way to the two passes at 12 s, and is not kept.
    QTest::newRow("already over the limit: removed")
        << QStringLiteral("testsrc2=s=1280x720:r=30:d=60,noise=alls=20:allf=t+u") << 4 << false;
}

// A stop in the first pass keeps what was encoded at the quality, when that is within the limit.
void TestSizeJob::stopInFirstPass()
{
    QFETCH(QString, source);
    QFETCH(int, limitMb);
    QFETCH(bool, kept);
    // Each row its own files: the first row keeps its part under the result's name.
    const QString name = kept ? QStringLiteral("stop_kept") : QStringLiteral("stop_over");
    const QString input =
        makeClip(name + QStringLiteral(".mp4"), {"-f", "lavfi", "-i", source, "-c:v", "libx264",
                                                 "-preset", "ultrafast", "-crf", "23"});
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(input, name + QStringLiteral("_compressed.mp4"));
    req.sizeLimitMb = limitMb;
    compressor.start(req);
    const QString part = req.outputPath + QStringLiteral(".kirimo-part");
    const qint64 limitBytes = limitMb * BytesPerMb;
    if (kept)
        QTRY_VERIFY_WITH_TIMEOUT(!job.percents.isEmpty() && job.percents.constLast() > 2 &&
                                     QFileInfo(part).size() > 0,
                                 JobTimeoutMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() > limitBytes || !job.results.isEmpty(),
                                 JobTimeoutMs);
    QVERIFY(job.results.isEmpty());
    QVERIFY(compressor.inQualityPass());
    QCOMPARE(compressor.stopKeeps(), Compressor::StopKeeps::PartWithinLimit);
    QVERIFY(!job.statuses.contains(Analysis));
    compressor.cancel();
    QCOMPARE(job.statuses.constLast(),
             QStringLiteral("中止しています…（上限に収まれば、ここまでの動画を保存します）"));
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, 60000);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QCOMPARE(result.partialKept, kept);
    QCOMPARE(result.partOverLimit, !kept);
    QVERIFY(!QFileInfo::exists(req.outputPath));
    QCOMPARE(QFileInfo::exists(partResultPath(req.outputPath)), kept);
    if (kept) {
        QCOMPARE(result.outputPath, partResultPath(req.outputPath));
        QVERIFY(QFileInfo(result.outputPath).size() <= limitBytes);
        QVERIFY(result.savedSec > 0 && result.savedSec < 60);
    }
}

// A stop in the analysis pass keeps nothing: there is no video yet.
void TestSizeJob::stopInAnalysis()
{
    const QString input =
        makeClip(QStringLiteral("analysis.mp4"),
                 {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=120,noise=alls=20:allf=t+u",
                  "-c:v", "libx264", "-preset", "ultrafast", "-crf", "23"});
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(input, QStringLiteral("analysis_compressed.mp4"));
    req.sizeLimitMb = 3;
    compressor.start(req);
    QTRY_VERIFY_WITH_TIMEOUT(compressor.inFirstPass() && job.statusesBefore.constLast() == 3,
                             JobTimeoutMs);
    // The run at the quality level's file has gone; the job keeps its temporary name.
    QCOMPARE(QFileInfo(req.outputPath + QStringLiteral(".kirimo-part")).size(), 0);
    QCOMPARE(compressor.stopKeeps(), Compressor::StopKeeps::Nothing);
    QCOMPARE(compressor.encodedSec(), 0.0);
    compressor.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, 20000);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QVERIFY(result.stoppedInFirstPass);
    QVERIFY(!result.partialKept);
    QCOMPARE(job.statuses.constLast(), QStringLiteral("中止しています…"));
    QVERIFY(!QFileInfo::exists(req.outputPath));
}

void TestSizeJob::variableFrameRate_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("mp4") << QStringLiteral("mp4");
    QTest::newRow("mov") << QStringLiteral("mov");
}

// Frames that come at a varying rate, as a screen recording's do: 30 a second in the first and
// last thirds, 10 in the middle one. Into containers that want a constant rate, with a limit
// small enough for the second pass to run; both passes must see the same frames.
void TestSizeJob::variableFrameRate()
{
    QFETCH(QString, extension);
    const QString input =
        makeClip(QStringLiteral("vfr.mkv"),
                 {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=12,noise=alls=12:allf=t+u", "-vf",
                  "select=lt(t\\,4)+gte(t\\,8)+not(mod(n\\,3))", "-fps_mode", "vfr", "-c:v",
                  "libx264", "-preset", "ultrafast", "-crf", "20"});
    const QList<TestSupport::ProbedStream> source = TestSupport::probeStreams(input);
    QVERIFY(!source.isEmpty());

    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(input, QStringLiteral("vfr_compressed.") + extension);
    req.sizeLimitMb = 1;
    run(job, compressor, req);
    const CompressResult result = job.results.first();
    QVERIFY2(result.status == Succeeded, qPrintable(result.message + result.details));
    QVERIFY(job.statuses.contains(Final));
    const qint64 size = QFileInfo(req.outputPath).size();
    QVERIFY2(size <= BytesPerMb && size >= qint64(0.85 * BytesPerMb),
             qPrintable(QString::number(size)));
    QVERIFY(qAbs(TestSupport::probeDuration(req.outputPath) - 12) < 0.5);
}

void TestSizeJob::fallbackKeepsTheLimit()
{
    const QString input =
        makeClip(QStringLiteral("fallback.mp4"),
                 {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=10,noise=alls=20:allf=t+u", "-f",
                  "lavfi", "-i", "sine=f=440:d=10:sample_rate=48000", "-c:v", "libx264", "-preset",
                  "ultrafast", "-crf", "20", "-c:a", "aac"});
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(input, QStringLiteral("fallback_compressed.mp4"));
    // NVENC fails here (no NVIDIA driver); x264 follows in two passes, with the same limit.
    req.encoders = {Encoder::Nvenc, Encoder::X264};
    req.sizeLimitMb = 1;
    run(job, compressor, req);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Succeeded));
    const qint64 size = QFileInfo(req.outputPath).size();
    QVERIFY2(size <= BytesPerMb && size >= qint64(0.85 * BytesPerMb),
             qPrintable(QString::number(size)));
    if (result.encoder == Encoder::X264) {
        QVERIFY(job.statuses.contains(encoding(Encoder::Nvenc)));
        QVERIFY(job.statuses.contains(AtQuality));
    }
}

void TestSizeJob::statisticsCannotBeWritten()
{
#ifndef KIRIMO_IO_SHIM
    QSKIP("the full disk is a library preloaded into the Linux ffmpeg");
#else
    // The statistics of the analysis pass go beside the result; that disk refuses every write
    // into their folder with ENOSPC, as a full disk does. Grain makes the file at the quality
    // too large, so that the analysis runs.
    const QString input =
        makeClip(QStringLiteral("stats.mp4"),
                 {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=20,noise=alls=20:allf=t+u",
                  "-c:v", "libx264", "-preset", "ultrafast", "-crf", "23"});
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(input, QStringLiteral("stats_compressed.mp4"));
    req.sizeLimitMb = 2;
    qputenv("LD_PRELOAD", KIRIMO_IO_SHIM);
    qputenv("KIRIMO_SHIM_FULL_PATH", "/.kirimo-pass-");
    run(job, compressor, req);
    qunsetenv("LD_PRELOAD");
    qunsetenv("KIRIMO_SHIM_FULL_PATH");

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Failed));
    QVERIFY(result.destinationProblem);
    // The analysis's throwaway file in that folder meets the full disk too, which ffmpeg names.
    QCOMPARE(result.message, QStringLiteral("保存先の空き容量が足りません。"));
    QVERIFY2(result.details.contains(QStringLiteral(
                 "サイズを合わせるための 1 回目の処理の記録を書き込めませんでした。")),
             qPrintable(result.details));
    QVERIFY2(result.details.contains(QStringLiteral("No space left on device")),
             qPrintable(result.details));
    QVERIFY(job.statuses.contains(Analysis));
    QVERIFY(!QFileInfo::exists(req.outputPath));
#endif
}

// A 10 s Matroska video with a 3 MB font, into Matroska, which keeps the font: 2 MB are refused
// before anything is encoded, and the limit that the refusal names is met with the font inside.
void TestSizeJob::attachmentsInTheBudget()
{
    const QString font =
        TestSupport::writeRandomFile(dir.filePath(QStringLiteral("font.ttf")), 3000000);
    QVERIFY(!font.isEmpty());
    const QString input = makeClip(QStringLiteral("fonts.mkv"),
                                   {"-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc2=s=640x360:r=30:d=10,noise=alls=20:allf=t+u",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=d=10:sample_rate=48000",
                                    "-c:v",
                                    "libx264",
                                    "-preset",
                                    "ultrafast",
                                    "-crf",
                                    "18",
                                    "-c:a",
                                    "aac",
                                    "-attach",
                                    font,
                                    "-metadata:s:t",
                                    "mimetype=font/ttf"});
    QVERIFY(QFileInfo(input).size() > 5000000);

    Compressor compressor;
    Job refusedJob(compressor, this);
    CompressRequest req = request(input, QStringLiteral("fonts_compressed.mkv"));
    req.sizeLimitMb = 2;
    run(refusedJob, compressor, req);
    const CompressResult refused = refusedJob.results.first();
    QCOMPARE(refused.status, int(Failed));
    QCOMPARE(refused.failure, FailureKind::LimitRefused);
    QCOMPARE(refused.refusedPlan.verdict, SizeVerdict::KeptTooLarge);
    QVERIFY(!QFileInfo::exists(req.outputPath));

    // The limit the refusal names is enough.
    Compressor second;
    Job job(second, this);
    req.sizeLimitMb = refused.refusedPlan.smallestMb;
    QVERIFY(req.sizeLimitMb >= 4 && req.sizeLimitMb <= 5);
    run(job, second, req);
    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Succeeded));
    const qint64 size = QFileInfo(req.outputPath).size();
    QVERIFY2(size <= req.sizeLimitMb * BytesPerMb && size > 3000000,
             qPrintable(QString::number(size)));
    QCOMPARE(TestSupport::codecsOfType(TestSupport::probeStreams(req.outputPath),
                                       QStringLiteral("attachment"))
                 .size(),
             1);
}

QTEST_GUILESS_MAIN(TestSizeJob)
#include "tst_sizejob.moc"
