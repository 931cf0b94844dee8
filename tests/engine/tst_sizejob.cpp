#include "engine/Compressor.h"
#include "engine/SizeTarget.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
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
    int frames = 0;
    QList<CompressResult> results;

    Job(Compressor &compressor, QObject *context)
    {
        QObject::connect(&compressor, &Compressor::statusChanged, context,
                         [this](const QString &text) { statuses.append(text); });
        QObject::connect(&compressor, &Compressor::progressChanged, context,
                         [this](double percent, qlonglong) { percents.append(percent); });
        QObject::connect(&compressor, &Compressor::previewFrame, context, [this] { ++frames; });
        QObject::connect(&compressor, &Compressor::finished, context,
                         [this](const CompressResult &result) { results.append(result); });
    }
};

QString encoding(Encoder encoder)
{
    return QStringLiteral("圧縮中…（%1）").arg(encoderDisplayName(encoder));
}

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
    void stopInFirstPass();
    void fallbackKeepsTheLimit();
    void attachmentsInTheBudget();
    void statisticsCannotBeWritten();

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
    // The first pass fills the bar up to its share of the time, the second the rest.
    const double split = 100 * FirstPassShare;
    QVERIFY(std::any_of(job.percents.cbegin(), job.percents.cend(),
                        [split](double p) { return p > 1 && p < split - 1; }));
    QVERIFY(std::any_of(job.percents.cbegin(), job.percents.cend(),
                        [split](double p) { return p > split + 1 && p < 99; }));
    QCOMPARE(job.statuses,
             (QStringList{QStringLiteral("動画を調べています…"), encoding(Encoder::X264),
                          QStringLiteral("仕上げています…")}));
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
    QTest::addColumn<QString>("message");

    QTest::newRow("the audio alone is larger")
        << "long-audio.mp4" << 1
        << "音声だけで上限の 1 MB を超えてしまいます。上限を 5 MB 以上にしてください。";
    QTest::newRow("no length to work with")
        << "no-length.h264" << 5
        << "動画の長さが分からないため、サイズの上限に合わせられません。"
           "上限を使わずに圧縮してください。";
}

void TestSizeJob::refusedBeforeStart()
{
    QFETCH(QString, input);
    QFETCH(int, limitMb);
    QFETCH(QString, message);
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
    QVERIFY(result.limitRefused);
    QCOMPARE(result.message, message);
    QVERIFY(result.details.isEmpty());
    // Only the reading of the input ran: no encode, no file.
    QCOMPARE(job.statuses, QStringList{QStringLiteral("動画を調べています…")});
    QVERIFY(job.percents.isEmpty());
    QVERIFY(!QFileInfo::exists(req.outputPath));
}

void TestSizeJob::stopInFirstPass()
{
    const QString input = makeClip(QStringLiteral("stop.mp4"),
                                   {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=120", "-c:v",
                                    "libx264", "-preset", "ultrafast", "-crf", "23"});
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(input, QStringLiteral("stop_compressed.mp4"));
    req.sizeLimitMb = 20;
    compressor.start(req);
    // Some of the first pass has been done.
    QTRY_VERIFY_WITH_TIMEOUT(!job.percents.isEmpty() && job.percents.constLast() > 2, JobTimeoutMs);
    QVERIFY(job.percents.constLast() < 100 * FirstPassShare);
    compressor.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, 20000);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QVERIFY(result.stoppedInFirstPass);
    QVERIFY(!result.partialKept);
    QCOMPARE(job.statuses.constLast(), QStringLiteral("中止しています…"));
    QVERIFY(!QFileInfo::exists(req.outputPath));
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
        QVERIFY(job.statuses.contains(encoding(Encoder::X264)));
    }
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
    QVERIFY(refused.limitRefused);
    QVERIFY2(refused.message.contains(QStringLiteral("添付ファイル")), qPrintable(refused.message));
    QVERIFY(!QFileInfo::exists(req.outputPath));
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral("上限を (\\d+) MB 以上")).match(refused.message);
    QVERIFY(named.hasMatch());

    Compressor second;
    Job job(second, this);
    req.sizeLimitMb = named.captured(1).toInt();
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

void TestSizeJob::statisticsCannotBeWritten()
{
#ifndef KIRIMO_IO_SHIM
    QSKIP("the full disk is a library preloaded into the Linux ffmpeg");
#else
    // The statistics of the first pass go beside the result; that disk refuses every write
    // into their folder with ENOSPC, as a full disk does.
    const QString input = makeClip(QStringLiteral("stats.mp4"),
                                   {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=20", "-c:v",
                                    "libx264", "-preset", "ultrafast", "-crf", "23"});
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
    QCOMPARE(result.message,
             QStringLiteral("保存先に作業用のファイルを書き込めませんでした。保存先の"
                            "空き容量が足りない可能性があります。"));
    QVERIFY2(result.details.contains(QStringLiteral("stats file could not be written")),
             qPrintable(result.details));
    QVERIFY(!QFileInfo::exists(req.outputPath));
#endif
}

QTEST_GUILESS_MAIN(TestSizeJob)
#include "tst_sizejob.moc"
