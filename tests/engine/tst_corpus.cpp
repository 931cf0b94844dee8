/*
 * Data-driven end-to-end test that builds a folder of small videos once, then runs one compression
 * job per table row. initTestCase makes the inputs and records a hash of each; compresses_data
 * supplies the expectations; compresses starts a job, waits for its result in the event loop and
 * probes the file it wrote. The temporary folder, the hashes and the report table are shared by
 * all rows, so the inputs must stay as they were made. The report is printed once, after the last
 * row.
 */
#include "engine/Compressor.h"
#include "engine/Containers.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Lets the type travel through the test table, where addColumn stores it and QFETCH reads it back.
Q_DECLARE_METATYPE(LeftOutStreams)

// Every file of the corpus (tests/engine/corpus/make_corpus.sh: the videos people bring from
// phones, cameras, the web and old PCs) compressed through the Compressor with the real
// ffmpeg, and the result read back with ffprobe: the streams the copy rules promise, the
// length, the picture as shown, and the input untouched.

namespace {

// Limit for one job, two minutes; a row whose result has not arrived by then fails instead of
// hanging.
constexpr int JobTimeoutMs = 120000;

} // namespace

class TestCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void compresses_data();
    void compresses();

private:
    // Inputs lie in its "in" subfolder and results directly in it, so a result never joins the
    // inputs. The folder is deleted with the test object.
    QTemporaryDir dir;
    // Full input path to the hash taken before the first job.
    QHash<QString, QByteArray> inputHashes;
    // Lines of a Markdown table. A row adds its line at the very end of compresses, so a row that
    // failed a check is absent.
    QStringList table;
};

void TestCorpus::initTestCase()
{
    TestSupport::watchProcessWarnings();
    QVERIFY(dir.isValid());

    QProcess make;
    // Puts the script's error output into the same stream, so the readAll below shows it when the
    // script fails.
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(QStringLiteral("bash"), {QStringLiteral(KIRIMO_CORPUS "/make_corpus.sh"),
                                        dir.filePath(QStringLiteral("in")), TestSupport::ffmpeg()});
    QVERIFY(make.waitForFinished(-1));
    QVERIFY2(make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0,
             make.readAll().constData());

    // Pictures of a few pixels, which no camera makes but cropping tools do.
    const QString in = dir.filePath(QStringLiteral("in"));
    // rgb24 keeps full colour for each pixel, so the picture can shrink to a single one, and ffv1
    // in Matroska stores it at that size.
    QVERIFY(TestSupport::runFfmpeg({"-f", "lavfi", "-i",
                                    "color=c=red:s=2x2:d=2:r=10,format=rgb24,scale=1:1", "-c:v",
                                    "ffv1", QDir(in).filePath("dot_1x1.mkv")}));
    // yuv444p is needed here: x264 refuses odd sides with 4:2:0, where two neighbouring pixels
    // share a colour sample.
    QVERIFY(TestSupport::runFfmpeg(
        {"-f", "lavfi", "-i", "color=c=red:s=4x4:d=2:r=10,format=rgb24,scale=3:3", "-c:v",
         "libx264", "-pix_fmt", "yuv444p", QDir(in).filePath("tiny_3x3.mp4")}));

    // Must come after both extra files are made, or they would go without a hash and cleanup would
    // not guard them.
    const QStringList files = QDir(in).entryList(QDir::Files);
    for (const QString &file : files)
        inputHashes.insert(QDir(in).filePath(file), TestSupport::fileHash(QDir(in).filePath(file)));
    table.append(QStringLiteral("| Input | Result | Time (s) | Size ratio |"));
    table.append(QStringLiteral("|---|---|---|---|"));
}

void TestCorpus::cleanup()
{
    TestSupport::verifyClean();
    // Runs after every row and hashes all inputs again, not only the row's own, so a job that
    // touched another file is caught at the row that did it.
    for (auto it = inputHashes.cbegin(); it != inputHashes.cend(); ++it)
        QVERIFY2(TestSupport::fileHash(it.key()) == it.value(), qPrintable(it.key()));
}

void TestCorpus::cleanupTestCase()
{
    // The figures for the notes, in the test's log.
    qInfo().noquote() << '\n' + table.join(QLatin1Char('\n'));
}

void TestCorpus::compresses_data()
{
    // The values of each row below follow the order of these columns, and the names must match the
    // QFETCH calls in compresses.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QSize>("shown");           // the result's picture as shown
    QTest::addColumn<double>("length");         // -1: the input's
    QTest::addColumn<QStringList>("audio");     // the result's audio codecs
    // False in every row, so each audio list names codecs expected without conversion.
    QTest::addColumn<bool>("converted");        // audio converted to AAC
    QTest::addColumn<QStringList>("subtitles"); // the result's subtitle codecs
    QTest::addColumn<int>("attachments");
    QTest::addColumn<int>("data");
    QTest::addColumn<LeftOutStreams>("leftOut");
    QTest::addColumn<bool>("hdr");
    QTest::addColumn<bool>("damaged"); // reported as not read whole

    const QStringList none;
    // Default counts, for rows that expect nothing to be left out; the name does not mean that all
    // streams are dropped.
    const LeftOutStreams all;
    QTest::newRow("phone: HEVC 10-bit HDR10, turned, timecode")
        << "phone_hdr10_portrait.mov" << QSize(360, 640) << -1.0 << QStringList{"aac"} << false
        << none << 0 << 1 << LeftOutStreams() << true << false;
    QTest::newRow("phone: HLG") << "phone_hlg.mp4" << QSize(480, 270) << -1.0 << QStringList{"aac"}
                                << false << none << 0 << 0 << all << true << false;
    QTest::newRow("camcorder: H.264 and AC-3 in mts")
        << "camera.mts" << QSize(640, 360) << -1.0 << QStringList{"ac3"} << false << none << 0 << 0
        << all << false << false;
    // mov_text is the text subtitle format of MP4, so the WebVTT track is expected in another
    // codec, while Opus stays as it is.
    QTest::newRow("web: VP9, Opus and WebVTT in webm")
        << "web.webm" << QSize(320, 240) << -1.0 << QStringList{"opus"} << false
        << QStringList{"mov_text"} << 0 << 0 << all << false << false;
    // The result is always yuv420p, which needs even sides, so 321 x 241 loses one column and one
    // row.
    QTest::newRow("screen capture of 321 x 241")
        << "screen_321x241.webm" << QSize(320, 240) << -1.0 << QStringList{"opus"} << false << none
        << 0 << 0 << all << false << false;
    QTest::newRow("old PC: Xvid and MP3 in avi")
        << "old.avi" << QSize(320, 240) << -1.0 << QStringList{"mp3"} << false << none << 0 << 0
        << all << false << false;
    QTest::newRow("Windows Media")
        << "windows.wmv" << QSize(320, 240) << -1.0 << QStringList{"wmav2"} << false << none << 0
        << 0 << all << false << false;
    QTest::newRow("Flash video") << "web.flv" << QSize(320, 240) << -1.0 << QStringList{"mp3"}
                                 << false << none << 0 << 0 << all << false << false;
    // The lists are compared in order, so both audio tracks and all four subtitle tracks must also
    // keep their sequence.
    QTest::newRow("mkv: two audio tracks, text and picture subtitles, a font")
        << "movie.mkv" << QSize(320, 240) << -1.0 << QStringList{"aac", "ac3"} << false
        << QStringList{"subrip", "ass", "hdmv_pgs_subtitle", "dvd_subtitle"} << 1 << 0 << all
        << false << false;
    QTest::newRow("variable frame rate")
        << "vfr.mp4" << QSize(320, 240) << -1.0 << QStringList{"aac"} << false << none << 0 << 0
        << all << false << false;
    QTest::newRow("4:4:4") << "yuv444.mp4" << QSize(320, 240) << -1.0 << QStringList{"aac"} << false
                           << none << 0 << 0 << all << false << false;
    QTest::newRow("60 fps") << "fps60.mp4" << QSize(640, 360) << -1.0 << QStringList{"aac"} << false
                            << none << 0 << 0 << all << false << false;
    QTest::newRow("no audio") << "silent.mp4" << QSize(320, 240) << -1.0 << none << false << none
                              << 0 << 0 << all << false << false;
    QTest::newRow("old camera: MJPEG and 8 kHz mono PCM")
        << "camera_8khz.avi" << QSize(320, 240) << -1.0 << QStringList{"pcm_u8"} << false << none
        << 0 << 0 << all << false << false;
    // The one row with a length of its own: about 2 seconds must be saved, however long the input
    // claims to be.
    QTest::newRow("truncated mp4: the readable half, reported")
        << "truncated.mp4" << QSize(320, 240) << 2.0 << QStringList{"aac"} << false << none << 0
        << 0 << all << false << true;
    QTest::newRow("Blu-ray saved as ts: its picture subtitles cannot stay")
        << "bluray.ts" << QSize(320, 240) << -1.0 << QStringList{"ac3"} << false << none << 0 << 0
        << LeftOutStreams{0, 1, 0, 0} << false << false;
    // A cover picture counts as a video stream, hence the 1 in the video count.
    QTest::newRow("music video: the cover picture stays out")
        << "music_video.mp4" << QSize(320, 240) << -1.0 << QStringList{"aac"} << false << none << 0
        << 0 << LeftOutStreams{1, 0, 0, 0} << false << false;
    // Sides become even but never zero: 1 goes up to 2, while 3 in the next row goes down to 2.
    QTest::newRow("1 x 1 picture") << "dot_1x1.mkv" << QSize(2, 2) << -1.0 << none << false << none
                                   << 0 << 0 << all << false << false;
    QTest::newRow("3 x 3 picture") << "tiny_3x3.mp4" << QSize(2, 2) << -1.0 << none << false << none
                                   << 0 << 0 << all << false << false;
}

void TestCorpus::compresses()
{
    QFETCH(QString, input);
    QFETCH(QSize, shown);
    QFETCH(double, length);
    QFETCH(QStringList, audio);
    QFETCH(bool, converted);
    QFETCH(QStringList, subtitles);
    QFETCH(int, attachments);
    QFETCH(int, data);
    QFETCH(LeftOutStreams, leftOut);
    QFETCH(bool, hdr);
    QFETCH(bool, damaged);

    const QFileInfo in(dir.filePath(QStringLiteral("in/") + input));
    QVERIFY(in.exists());
    const QString output =
        dir.filePath(QStringLiteral("%1_compressed.%2")
                         .arg(in.completeBaseName(), outputExtension(in.suffix())));

    // Both signals are connected before start, so no result or preview can be missed.
    Compressor compressor;
    QList<CompressResult> results;
    connect(&compressor, &Compressor::finished, this,
            [&results](const CompressResult &result) { results.append(result); });
    QList<QImage> previews;
    connect(&compressor, &Compressor::previewFrame, this,
            [&previews](const QImage &image) { previews.append(image); });
    CompressRequest request;
    request.ffmpegPath = TestSupport::ffmpeg();
    request.inputPath = in.filePath();
    request.outputPath = output;
    // With x264 as the only encoder listed, every row can expect h264 whatever hardware the
    // machine has.
    request.encoders = {Encoder::X264};
    QElapsedTimer clock;
    clock.start();
    compressor.start(request);
    // Runs the event loop while waiting, which lets the job's signals arrive. On a timeout it
    // leaves the function, so results.first() below never meets an empty list.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, JobTimeoutMs);
    const qint64 ms = clock.elapsed();

    const CompressResult result = results.first();
    QVERIFY2(result.status == Succeeded, qPrintable(result.details));
    QCOMPARE(result.audioConverted, converted);
    QCOMPARE(result.leftOut.video, leftOut.video);
    QCOMPARE(result.leftOut.subtitles, leftOut.subtitles);
    QCOMPARE(result.leftOut.data, leftOut.data);
    QCOMPARE(result.leftOut.attachments, leftOut.attachments);
    QCOMPARE(result.inputDamaged, damaged);
    // The reported input length must equal what ffprobe reads from the cut file, while the saved
    // length must be near the row's own figure: for 2.0, between 1.7 and 2.3.
    if (damaged) {
        QCOMPARE(result.inputSec, TestSupport::probeDuration(in.filePath()));
        QVERIFY2(qAbs(result.savedSec - length) < 0.3,
                 qPrintable(QString::number(result.savedSec)));
    }

    // The last preview has one fixed size for every row, including 4:3 and upright pictures.
    QVERIFY(!previews.isEmpty());
    QCOMPARE(previews.last().size(), QSize(480, 270));

    const QList<TestSupport::ProbedStream> streams = TestSupport::probeStreams(output);
    // The list must hold exactly one entry, so a cover picture carried along as a second video
    // stream would fail here.
    QCOMPARE(TestSupport::codecsOfType(streams, QStringLiteral("video")), QStringList{"h264"});
    QCOMPARE(TestSupport::shownVideoSize(streams), shown);
    QCOMPARE(TestSupport::codecsOfType(streams, QStringLiteral("audio")), audio);
    QCOMPARE(TestSupport::codecsOfType(streams, QStringLiteral("subtitle")), subtitles);
    QCOMPARE(TestSupport::codecsOfType(streams, QStringLiteral("attachment")).size(),
             qsizetype(attachments));
    QCOMPARE(TestSupport::codecsOfType(streams, QStringLiteral("data")).size(), qsizetype(data));

    // The picture must be the first stream of the result; the pixel format, colour and frame rate
    // checks below all read it from there.
    const TestSupport::ProbedStream &video = streams.first();
    QCOMPARE(video.type, QStringLiteral("video"));
    QCOMPARE(video.pixelFormat, QStringLiteral("yuv420p"));
    const QList<TestSupport::ProbedStream> original = TestSupport::probeStreams(in.filePath());
    // An HDR input must come out tagged as ordinary bt709, any other with its transfer tag
    // unchanged. The tag is read from the input's first stream, so a new non-HDR input needs its
    // video first.
    if (hdr)
        QCOMPARE(video.colorTransfer, QStringLiteral("bt709"));
    else
        QCOMPARE(video.colorTransfer, original.first().colorTransfer);
    // Cover pictures and streams without a rate are skipped. A 60 fps input must give more than
    // 59.5 and less than 60.5; the variable-rate input is exempt, having no single rate to keep.
    for (const TestSupport::ProbedStream &stream : original) {
        if (stream.type == QLatin1String("video") && !stream.attachedPicture && stream.fps > 0)
            QVERIFY2(qAbs(video.fps - stream.fps) < 0.5 || input.startsWith("vfr"),
                     qPrintable(QString::number(video.fps)));
    }

    // The -1 in the table selects the input's probed length. Like the damaged case, the result may
    // differ by less than 0.3 seconds.
    const double expected = length > 0 ? length : TestSupport::probeDuration(in.filePath());
    const double got = TestSupport::probeDuration(output);
    QVERIFY2(qAbs(got - expected) < 0.3,
             qPrintable(QStringLiteral("%1 s, not %2 s").arg(got).arg(expected)));

    // The first arg call fills %1 and %2 together; each later call fills the lowest marker left,
    // so their order must follow the text. The last figure is output size over input size: 0.25
    // means a quarter of the input.
    table.append(QStringLiteral("| %1 | %2, %3 s, %4x%5, audio %6%7 | %8 | %9 |")
                     .arg(input, QFileInfo(output).fileName())
                     .arg(got, 0, 'f', 2)
                     .arg(shown.width())
                     .arg(shown.height())
                     .arg(audio.isEmpty() ? QStringLiteral("none") : audio.join(QLatin1Char('+')))
                     .arg(subtitles.isEmpty()
                              ? QString()
                              : QStringLiteral(", subtitles ") + subtitles.join(QLatin1Char('+')))
                     .arg(ms / 1000.0, 0, 'f', 2)
                     .arg(double(QFileInfo(output).size()) / double(in.size()), 0, 'f', 2));
}

// Supplies main with the application object that the event loop needs. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestCorpus)
#include "tst_corpus.moc"
