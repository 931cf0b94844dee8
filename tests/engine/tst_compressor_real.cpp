#include "engine/Compressor.h"
#include "engine/InputInfo.h"
#include "engine/OutputFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace {

// Real encodes on a loaded machine can take a while; this only guards against a hang.
constexpr int JobTimeoutMs = 120000;

QString encoding(Encoder encoder)
{
    return QStringLiteral("%1 で圧縮中…").arg(encoderDisplayName(encoder));
}

bool near(QRgb pixel, QRgb expected, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

struct Job
{
    QStringList statuses;
    QList<double> percents;
    QList<QImage> frames;
    QList<CompressResult> results;

    explicit Job(Compressor &compressor, QObject *context)
    {
        QObject::connect(&compressor, &Compressor::statusChanged, context,
                         [this](const QString &text) { statuses.append(text); });
        QObject::connect(&compressor, &Compressor::progressChanged, context,
                         [this](double percent, qlonglong) { percents.append(percent); });
        QObject::connect(&compressor, &Compressor::previewFrame, context,
                         [this](const QImage &image) { frames.append(image); });
        QObject::connect(&compressor, &Compressor::finished, context,
                         [this](const CompressResult &result) { results.append(result); });
    }
};

} // namespace

class TestCompressorReal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void compresses_data();
    void compresses();
    void previewShowsThePicture();
    void notAVideo();
    void inputReadError_data();
    void inputReadError();
    void readOnlyDestination();
    void gpuFailsAtStart_data();
    void gpuFailsAtStart();
    void cancelMidEncode();
    void stopAtTheEndKeepsTheResult();
    void soundOnlyIsToldAsSuch();
    void destinationFills_data();
    void destinationFills();
    void folderRemovedDuringJob();

private:
    // Makes a clip from lavfi sources; the arguments go between the inputs and the file name.
    void makeClip(const QString &name, const QStringList &args);
    CompressRequest request(const QString &input, const QString &output,
                            const QList<Encoder> &encoders) const;

    // The 20 s 720p clip that the stop and disk tests share, made on first use.
    QString longClip();

    QTemporaryDir dir;
    QHash<QString, QByteArray> inputHashes;
};

void TestCompressorReal::initTestCase()
{
    TestSupport::watchProcessWarnings();
    QVERIFY(dir.isValid());

    const QStringList video{"-f", "lavfi", "-i", "testsrc2=s=320x240:d=2:r=25"};
    const QStringList audio{"-f", "lavfi", "-i", "sine=f=440:d=2:sample_rate=44100"};
    makeClip("aac.mp4", video + audio + QStringList{"-c:v", "mpeg4", "-c:a", "aac"});
    makeClip("adpcm.flv", video + audio + QStringList{"-c:v", "flv1", "-c:a", "adpcm_swf"});
    makeClip("pcm.mkv", video + audio + QStringList{"-c:v", "mpeg4", "-c:a", "pcm_s16le"});
    makeClip("silent.mp4", video + QStringList{"-c:v", "mpeg4"});
    makeClip("color.mp4", {"-f", "lavfi", "-i", "color=c=0x3366CC:s=320x240:d=2:r=25", "-c:v",
                           "libx264", "-qp", "0", "-pix_fmt", "yuv444p"});
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("旅の 動画")));
    QVERIFY(QFile::copy(dir.filePath("aac.mp4"), dir.filePath("旅の 動画/夏 休み.mp4")));
    inputHashes.insert(dir.filePath("旅の 動画/夏 休み.mp4"),
                       TestSupport::fileHash(dir.filePath("旅の 動画/夏 休み.mp4")));

    QFile text(dir.filePath("notes.mp4"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("This is a shopping list, not a video.\n");
    text.close();
    inputHashes.insert(text.fileName(), TestSupport::fileHash(text.fileName()));
}

void TestCompressorReal::cleanup()
{
    TestSupport::verifyClean();
    // Whatever the ending, no input was written, moved or removed.
    for (auto it = inputHashes.cbegin(); it != inputHashes.cend(); ++it)
        QVERIFY2(TestSupport::fileHash(it.key()) == it.value(), qPrintable(it.key()));
}

void TestCompressorReal::makeClip(const QString &name, const QStringList &args)
{
    QString error;
    const QString path = dir.filePath(name);
    QVERIFY2(TestSupport::runFfmpeg(args + QStringList{path}, &error), qPrintable(error));
    inputHashes.insert(path, TestSupport::fileHash(path));
}

CompressRequest TestCompressorReal::request(const QString &input, const QString &output,
                                            const QList<Encoder> &encoders) const
{
    CompressRequest job;
    job.ffmpegPath = TestSupport::ffmpeg();
    job.inputPath = dir.filePath(input);
    job.outputPath = dir.filePath(output);
    job.quality = 1;
    job.encoders = encoders;
    return job;
}

void TestCompressorReal::compresses_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QList<Encoder>>("encoders");
    QTest::addColumn<QStringList>("audio");
    QTest::addColumn<bool>("converted");

    const QList<Encoder> x264{Encoder::X264};
    QTest::newRow("mp4 with aac is copied")
        << "aac.mp4"
        << "aac_compressed.mp4" << x264 << QStringList{"aac"} << false;
    QTest::newRow("flv refuses adpcm")
        << "adpcm.flv"
        << "adpcm_compressed.flv" << x264 << QStringList{"aac"} << true;
    QTest::newRow("mkv keeps pcm")
        << "pcm.mkv"
        << "pcm_compressed.mkv" << x264 << QStringList{"pcm_s16le"} << false;
    QTest::newRow("mkv pcm into mp4") << "pcm.mkv"
                                      << "pcm_compressed.mp4" << x264 << QStringList{"aac"} << true;
    QTest::newRow("no audio") << "silent.mp4"
                              << "silent_compressed.mp4" << x264 << QStringList() << false;
    QTest::newRow("spaces and Japanese")
        << "旅の 動画/夏 休み.mp4"
        << "旅の 動画/夏 休み_compressed.mp4" << x264 << QStringList{"aac"} << false;
    QTest::newRow("GPU first, then x264")
        << "aac.mp4"
        << "gpu_compressed.mp4" << QList<Encoder>{Encoder::Nvenc, Encoder::X264}
        << QStringList{"aac"} << false;
#ifdef Q_OS_WIN
    QTest::newRow("Media Foundation first, then x264")
        << "aac.mp4"
        << "mf_compressed.mp4" << QList<Encoder>{Encoder::MediaFoundation, Encoder::X264}
        << QStringList{"aac"} << false;
#endif
}

void TestCompressorReal::compresses()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QList<Encoder>, encoders);
    QFETCH(QStringList, audio);
    QFETCH(bool, converted);

    Compressor compressor;
    Job job(compressor, this);
    const CompressRequest req = request(input, output, encoders);
    compressor.start(req);
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Succeeded));
    QCOMPARE(result.outputPath, req.outputPath);
    QCOMPARE(result.audioConverted, converted);
    QVERIFY(result.message.isEmpty() && result.details.isEmpty());
    // The mp4 family ends with the index moved to the front, which the status names.
    QStringList statuses = job.statuses;
    const QString suffix = QFileInfo(output).suffix();
    if (suffix == QLatin1String("mp4") || suffix == QLatin1String("mov") ||
        suffix == QLatin1String("m4v"))
        QCOMPARE(statuses.takeLast(), QStringLiteral("仕上げています…"));
    // Where the GPU encoder works here it wins; otherwise x264 takes over after it.
    if (result.encoder == Encoder::X264)
        QCOMPARE(statuses.last(), encoding(Encoder::X264));
    else
        QCOMPARE(result.encoder, encoders.first());
    QCOMPARE(job.statuses.first(), QStringLiteral("動画を調べています…"));
    QCOMPARE(job.statuses.at(1), encoding(encoders.first()));

    QCOMPARE(TestSupport::probeCodecs(req.outputPath, "v"), QStringList{"h264"});
    QCOMPARE(TestSupport::probeCodecs(req.outputPath, "a"), audio);
    const double inputDuration = TestSupport::probeDuration(req.inputPath);
    QVERIFY(qAbs(TestSupport::probeDuration(req.outputPath) - inputDuration) < 0.5);

    QVERIFY(!job.percents.isEmpty());
    QCOMPARE(job.percents.last(), 100.0);
    for (const double percent : std::as_const(job.percents))
        QVERIFY(percent >= 0 && percent <= 100);
    QVERIFY(!job.frames.isEmpty());
    QCOMPARE(job.frames.last().size(), QSize(480, 270));
    QCOMPARE(job.frames.last().format(), QImage::Format_RGB888);
}

void TestCompressorReal::previewShowsThePicture()
{
    Compressor compressor;
    Job job(compressor, this);
    compressor.start(request("color.mp4", "color_compressed.mkv", {Encoder::X264}));
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);
    QCOMPARE(job.results.first().status, int(Succeeded));

    // 2 s at 5 preview pictures a second; the 320 x 240 picture fits as it is, so it keeps its
    // size (never enlarged), centred: 80 pixels of black at the sides, 15 above and below.
    QVERIFY(job.frames.size() >= 1);
    const QImage frame = job.frames.last();
    QCOMPARE(frame.size(), QSize(480, 270));
    const QRgb colour = qRgb(0x33, 0x66, 0xCC);
    for (const QPoint &inside : {QPoint(240, 135), QPoint(82, 17), QPoint(397, 252)})
        QVERIFY2(near(frame.pixel(inside), colour, 8),
                 qPrintable(QString::number(frame.pixel(inside), 16)));
    for (const QPoint &bar : {QPoint(0, 0), QPoint(77, 135), QPoint(402, 135), QPoint(240, 12),
                              QPoint(240, 257), QPoint(479, 269)})
        QVERIFY2(near(frame.pixel(bar), qRgb(0, 0, 0), 8),
                 qPrintable(QString::number(frame.pixel(bar), 16)));
}

void TestCompressorReal::notAVideo()
{
    Compressor compressor;
    Job job(compressor, this);
    const CompressRequest req =
        request("notes.mp4", "notes_compressed.mp4", {Encoder::Nvenc, Encoder::X264});
    compressor.start(req);
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);

    // Refused after the reading, before any encoder ran.
    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, QStringLiteral("動画として読めないファイルです。"));
    QVERIFY(!result.destinationProblem);
    QVERIFY(result.outputPath.isEmpty());
    // ffmpeg's own words, and no more than twelve lines.
    QVERIFY2(result.details.contains(QStringLiteral("Invalid data found when processing input")),
             qPrintable(result.details));
    QVERIFY(result.details.split(QLatin1Char('\n')).size() <= 12);
    QVERIFY(!QFile::exists(req.outputPath));
    QVERIFY(!QFile::exists(req.outputPath + QStringLiteral(".kirimo-part")));
    QCOMPARE(job.statuses, QStringList{QStringLiteral("動画を調べています…")});
}

void TestCompressorReal::inputReadError_data()
{
    QTest::addColumn<int>("readableBytes");
    QTest::newRow("after part of the video") << 150000;
    QTest::newRow("from the first byte") << 0;
}

void TestCompressorReal::inputReadError()
{
#ifndef KIRIMO_IO_SHIM
    QSKIP("the failing disk is a library preloaded into the Linux ffmpeg");
#else
    // ffmpeg reads an input on a failing disk (an SD card, a network share): read() fails with
    // EIO from some byte on; ffmpeg 5.1 then ends with 0 and what it had encoded.
    QFETCH(int, readableBytes);
    const QString name = QStringLiteral("sd card.mp4");
    if (!QFile::exists(dir.filePath(name)))
        makeClip(name, {"-f", "lavfi", "-i", "testsrc2=s=320x240:d=20:r=25", "-f", "lavfi", "-i",
                        "sine=d=20", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac"});
    CompressRequest req = request(name, "sd card_compressed.mp4", {Encoder::X264});
    QFile::remove(req.outputPath);
    // The job's own reading would fail on that disk as well; the window's was made before.
    QProcess reading;
    reading.start(TestSupport::ffmpeg(), {"-hide_banner", "-nostdin", "-i", req.inputPath});
    QVERIFY(reading.waitForFinished(JobTimeoutMs));
    InputInfo info =
        inspectionInfo(QString::fromUtf8(reading.readAllStandardError()).split(QLatin1Char('\n')));
    QVERIFY(info.hasVideo());
    info.stamp = fileStamp(req.inputPath);
    req.inputReading = info;

    qputenv("LD_PRELOAD", KIRIMO_IO_SHIM);
    qputenv("KIRIMO_SHIM_READ_PATH", QFile::encodeName(req.inputPath));
    qputenv("KIRIMO_SHIM_READ_AFTER", QByteArray::number(readableBytes));
    Compressor compressor;
    Job job(compressor, this);
    compressor.start(req);
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);
    qunsetenv("LD_PRELOAD");
    qunsetenv("KIRIMO_SHIM_READ_PATH");
    qunsetenv("KIRIMO_SHIM_READ_AFTER");

    const CompressResult result = job.results.first();
    QVERIFY(!result.destinationProblem);
    if (readableBytes > 0) {
        // What was read is a video: a success that says how much of the input it holds.
        QCOMPARE(result.status, int(Succeeded));
        QVERIFY(result.inputDamaged);
        QVERIFY2(result.savedSec > 0 && result.savedSec < 10,
                 qPrintable(QString::number(result.savedSec)));
        QCOMPARE(result.inputSec, 20.0);
        QVERIFY(TestSupport::decodesCleanly(req.outputPath));
    } else {
        // Nothing was read: the input's failure, not the destination's, and no other encoder.
        QVERIFY2(result.status == Failed, qPrintable(result.message + result.details));
        QVERIFY2(result.message.startsWith(QStringLiteral("元の動画を読み込めませんでした。")),
                 qPrintable(result.message));
        QVERIFY2(result.details.contains(QDir::toNativeSeparators(req.inputPath)),
                 qPrintable(result.details));
        QVERIFY(!QFile::exists(req.outputPath));
    }
    QVERIFY(!QFile::exists(req.outputPath + QStringLiteral(".kirimo-part")));
#endif
}

void TestCompressorReal::gpuFailsAtStart_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<QString>("cause");
#ifdef Q_OS_WIN
    QTest::newRow("NVENC") << Encoder::Nvenc << QStringLiteral("Cannot load nvcuda.dll");
    // Wine has no H.264 encoder transform, and hardware ones only come with a GPU's driver.
    QTest::newRow("Media Foundation")
        << Encoder::MediaFoundation
        << QStringLiteral("could not find any MFT for the given media type");
#else
    QTest::newRow("NVENC") << Encoder::Nvenc << QStringLiteral("Cannot load libcuda.so.1");
#endif
    // Intel's dispatcher finds no runtime (Windows) or device (Linux).
    QTest::newRow("Quick Sync") << Encoder::Qsv
                                << QStringLiteral("Error initializing an internal MFX session");
}

void TestCompressorReal::gpuFailsAtStart()
{
    // Without the GPU's driver, the hardware encoders exit at once; the failure block carries
    // their words. With x264 behind them the job succeeds (compresses).
    QFETCH(Encoder, encoder);
    QFETCH(QString, cause);
    Compressor compressor;
    Job job(compressor, this);
    const CompressRequest req = request("aac.mp4", "gpu_failed_compressed.mp4", {encoder});
    compressor.start(req);
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);

    const CompressResult result = job.results.first();
    if (result.status == int(Succeeded))
        QSKIP("this encoder works on this machine");
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, QStringLiteral("使えるすべての方式で圧縮に失敗しました。"));
    QVERIFY2(result.details.startsWith(
                 QStringLiteral("■ %1（終了コード 1）\n").arg(encoderDisplayName(encoder))),
             qPrintable(result.details));
    QVERIFY2(result.details.contains(cause), qPrintable(result.details));
    QVERIFY(!result.details.contains(QStringLiteral("■ CPU (x264)")));
    QVERIFY(!QFile::exists(req.outputPath));
}

void TestCompressorReal::cancelMidEncode()
{
    const CompressRequest req = request(longClip(), "long_compressed.mp4", {Encoder::X264});

    Compressor compressor;
    Job job(compressor, this);
    compressor.start(req);
    QTRY_VERIFY_WITH_TIMEOUT(!job.percents.isEmpty() && job.percents.last() >= 10, JobTimeoutMs);
    QVERIFY(job.results.isEmpty());
    compressor.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Cancelled));
    QCOMPARE(result.encoder, Encoder::X264);
    // A part has a name that says so, beside where the result would have gone.
    const QString part = partResultPath(req.outputPath);
    QCOMPARE(result.outputPath, part);
    QVERIFY(!QFile::exists(req.outputPath));
    QVERIFY(result.partialKept);
    QVERIFY(
        job.statuses.contains(QStringLiteral("中止しています…（ここまでの動画を保存しています）")));

    // ffmpeg closed the file properly: it is readable and holds only the part encoded so far.
    const double partial = TestSupport::probeDuration(part);
    QVERIFY2(partial > 0 && partial < TestSupport::probeDuration(req.inputPath),
             qPrintable(QString::number(partial)));
    QCOMPARE(TestSupport::probeCodecs(part, "v"), QStringList{"h264"});
    QCOMPARE(TestSupport::probeCodecs(part, "a"), QStringList{"aac"});
    QVERIFY(TestSupport::decodesCleanly(part));
    // The result says how much of the video the part holds.
    QVERIFY2(qAbs(result.savedSec - partial) < 0.5, qPrintable(QString::number(result.savedSec)));
    QCOMPARE(result.inputSec, 20.0);
}

void TestCompressorReal::stopAtTheEndKeepsTheResult()
{
    // The receiver of the last reports stops the job and waits for it: ffmpeg has encoded the
    // whole clip by then, and is exiting or has exited.
    const CompressRequest req = request("aac.mp4", "late_stop_compressed.mp4", {Encoder::X264});
    Compressor compressor;
    Job job(compressor, this);
    bool waited = false;
    connect(&compressor, &Compressor::progressChanged, this,
            [&compressor, &waited](double percent, qlonglong) {
                if (percent < 95 || waited)
                    return;
                waited = true;
                compressor.cancelAndWait(GracefulStopTimeoutMs);
            });
    compressor.start(req);
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);

    QVERIFY(waited);
    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Succeeded));
    QVERIFY(!result.partialKept);
    QCOMPARE(result.outputPath, req.outputPath);
    QVERIFY(!QFile::exists(partResultPath(req.outputPath)));
    const double whole = TestSupport::probeDuration(req.inputPath);
    QVERIFY(qAbs(TestSupport::probeDuration(req.outputPath) - whole) < 0.2);
    QVERIFY(TestSupport::decodesCleanly(req.outputPath));
}

void TestCompressorReal::soundOnlyIsToldAsSuch()
{
    makeClip("song.m4a", {"-f", "lavfi", "-i", "sine=d=2", "-c:a", "aac"});
    Compressor compressor;
    Job job(compressor, this);
    const CompressRequest req = request("song.m4a", "song_compressed.m4a", {Encoder::X264});
    compressor.start(req);
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);
    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message,
             QStringLiteral("映像が入っていないファイルです（音声だけのファイルです）。"));
    QVERIFY(!QFile::exists(req.outputPath));
}

QString TestCompressorReal::longClip()
{
    // Long and large enough that x264 is still busy when a stop request lands.
    const QString name = QStringLiteral("long.mp4");
    if (!QFile::exists(dir.filePath(name)))
        makeClip(name, {"-f", "lavfi", "-i", "testsrc2=s=1280x720:d=20:r=30", "-f", "lavfi", "-i",
                        "sine=d=20", "-c:v", "mpeg4", "-q:v", "8", "-c:a", "aac"});
    return name;
}

namespace {

// Size of the first top-level box of this type in an mp4 file; -1 when there is none.
qint64 mp4BoxSize(const QString &path, const QByteArray &type)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    while (!file.atEnd()) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return -1;
        const qint64 size = (qint64(uchar(head[0])) << 24) | (uchar(head[1]) << 16) |
                            (uchar(head[2]) << 8) | uchar(head[3]);
        if (head.mid(4) == type)
            return size;
        if (size < 8 || !file.seek(file.pos() + size - 8))
            return -1;
    }
    return -1;
}

// A tmpfs of this many bytes mounted on a new folder; unmounted when it goes.
class SmallDisk
{
public:
    SmallDisk(const QString &path, qint64 bytes)
        : path(path)
    {
        QDir().mkpath(path);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(bytes), "tmpfs", path});
        mounted = mount.waitForFinished() && mount.exitStatus() == QProcess::NormalExit &&
                  mount.exitCode() == 0;
        error = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
    }
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {path});
    }

    QString path;
    bool mounted = false;
    QString error;
};

} // namespace

void TestCompressorReal::destinationFills_data()
{
    QTest::addColumn<bool>("atTheEnd");
    QTest::newRow("during the encode") << false;
    QTest::newRow("while the index is written") << true;
}

void TestCompressorReal::destinationFills()
{
#ifdef Q_OS_WIN
    QSKIP("the small disk is a tmpfs mounted on the Linux side");
#endif
    QFETCH(bool, atTheEnd);
    const QString clip = longClip();
    qint64 diskBytes = 300 * 1024;
    if (atTheEnd) {
        // x264 gives the same bytes for the same input and options, so a first encode tells
        // how large the file is without its index; the disk then holds that but not the index.
        Compressor compressor;
        Job job(compressor, this);
        const CompressRequest reference = request(clip, "reference.mp4", {Encoder::X264});
        compressor.start(reference);
        QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);
        QCOMPARE(job.results.first().status, int(Succeeded));
        const qint64 index = mp4BoxSize(reference.outputPath, "moov");
        QVERIFY2(index > 16 * 1024, qPrintable(QString::number(index)));
        diskBytes = QFileInfo(reference.outputPath).size() - index / 2;
        QFile::remove(reference.outputPath);
    }
    SmallDisk disk(dir.filePath(QStringLiteral("small disk")), diskBytes);
    if (!disk.mounted)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk.error));

    // An earlier result on that disk, which the user agreed to replace.
    const QString output = QDir(disk.path).filePath(QStringLiteral("long_compressed.mp4"));
    QFile earlier(output);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier result");
    earlier.close();

    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(clip, QString(), {Encoder::Nvenc, Encoder::X264});
    req.outputPath = output;
    compressor.start(req);
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(result.message, QStringLiteral("保存先の空き容量が足りません。"));
    QVERIFY(result.destinationProblem);
    QVERIFY2(result.details.contains(QStringLiteral("No space left on device")),
             qPrintable(result.details));
    QFile kept(output);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier result"));
    kept.close();
    QVERIFY(!QFile::exists(output + QStringLiteral(".kirimo-part")));
}

void TestCompressorReal::readOnlyDestination()
{
#ifdef Q_OS_WIN
    QSKIP("the read-only disk is a tmpfs mounted on the Linux side");
#endif
    SmallDisk disk(dir.filePath(QStringLiteral("read-only disk")), 1024 * 1024);
    if (!disk.mounted)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk.error));
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {"-o", "remount,ro", disk.path}), 0);

    // A size-limited job would otherwise run its whole first pass before it wrote anything.
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(longClip(), QString(), {Encoder::X264});
    req.outputPath = QDir(disk.path).filePath(QStringLiteral("long_compressed.mp4"));
    req.sizeLimitMb = 10;
    compressor.start(req);
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Failed));
    QCOMPARE(
        result.message,
        QStringLiteral("保存先のフォルダー「%1」に書き込めません。別のフォルダーを選んでください。")
            .arg(QDir::toNativeSeparators(disk.path)));
    QVERIFY(result.destinationProblem);
    QVERIFY2(result.details.contains(QStringLiteral("kirimo-part")), qPrintable(result.details));
    QCOMPARE(job.statuses, QStringList{QStringLiteral("動画を調べています…")});
    QVERIFY(job.percents.isEmpty());
}

void TestCompressorReal::folderRemovedDuringJob()
{
    const QString folder = dir.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(folder));
    Compressor compressor;
    Job job(compressor, this);
    CompressRequest req = request(longClip(), QString(), {Encoder::X264});
    req.outputPath = QDir(folder).filePath(QStringLiteral("long_compressed.mkv"));
    compressor.start(req);
    QTRY_VERIFY_WITH_TIMEOUT(!job.percents.isEmpty() && job.percents.last() >= 10, JobTimeoutMs);
    QVERIFY(job.results.isEmpty());
#ifdef Q_OS_WIN
    // Windows keeps a folder while ffmpeg has a file open in it: the removal is refused and
    // the job ends as usual.
    QVERIFY(!QDir(folder).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);
    QCOMPARE(job.results.first().status, int(Succeeded));
    QVERIFY(TestSupport::decodesCleanly(req.outputPath));
    return;
#endif
    // ffmpeg keeps writing to a file that no longer has a name, and exits 0.
    QVERIFY(QDir(folder).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(job.results.size(), 1, JobTimeoutMs);

    const CompressResult result = job.results.first();
    QCOMPARE(result.status, int(Failed));
    QVERIFY(result.destinationProblem);
    QVERIFY2(result.message.contains(QStringLiteral("見つかりません")), qPrintable(result.message));
    QVERIFY(!QFile::exists(req.outputPath));
}

QTEST_MAIN(TestCompressorReal)
#include "tst_compressor_real.moc"
