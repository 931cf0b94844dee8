#include "engine/Compressor.h"
#include "engine/InputInspector.h"
#include "engine/OutputFile.h"
#include "engine/Predictor.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Real encodes on a loaded machine can take a while; this only guards against a hang.
constexpr int RunTimeoutMs = 300000;

// The length is appended to the end of the video description, so it goes to the last filter named
// there: "testsrc2=s=854x480:r=30" with 8 seconds becomes
// "testsrc2=s=854x480:r=30:d=8,noise=alls=8:allf=t". A description that ends in another filter
// than the source needs its own argument, as in variableFrameRate().
QStringList clipArguments(int seconds, const QString &video)
{
    // The noise differs from frame to frame, so the encoder has real work in every frame and the
    // sizes are not those of a nearly still picture.
    return {QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("%1:d=%2,noise=alls=8:allf=t").arg(video).arg(seconds),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=f=440:d=%1:sample_rate=48000").arg(seconds),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QStringLiteral("ultrafast"),
            QStringLiteral("-crf"),
            QStringLiteral("18"),
            QStringLiteral("-g"),
            QStringLiteral("60"),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-b:a"),
            QStringLiteral("128k")};
}

// The job a prediction is of.
CompressRequest jobOf(const PredictionRequest &request)
{
    // A choice that changes the job's size or arguments has to be copied here as well; otherwise
    // the tests would compare a prediction with a job of different settings.
    CompressRequest job;
    job.ffmpegPath = request.ffmpegPath;
    job.inputPath = request.inputPath;
    job.outputPath = request.outputPath;
    job.quality = request.quality;
    job.encoders = request.encoders;
    job.maxShortSide = request.maxShortSide;
    job.sizeLimitMb = request.sizeLimitMb;
    // The job gets the very reading the prediction was made from, so both start from the same
    // length and streams.
    job.inputReading = request.info;
    return job;
}

} // namespace

// Predictions with the real ffmpeg (under Wine the shipped ffmpeg.exe): against the job they
// predict, at low priority, ended by a newer choice without a piece left running, and falling
// back to the next encoder as the job does (the stand-in ffmpeg fails the first).
class TestPredictor : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these two by name: initTestCase() runs once before the tests, and no test runs
    // if it fails; cleanup() runs after each test and after each row of a test's table.
    void initTestCase();
    void cleanup();

    // A slot named like a test with _data added fills that test's table; the test then runs once
    // for each row.
    void matchesTheJob_data();
    void matchesTheJob();
    void lowPriority();
    void newChoiceEndsTheRun_data();
    void newChoiceEndsTheRun();
    void noLength();
    void fallsBack();
    void sampleIsTheJob_data();
    void sampleIsTheJob();
    void variableFrameRate();

private:
    // Tests share clips by name, such as clip40.mp4, so a name must stand for the same length and
    // video wherever it is used.
    QString clip(const QString &name, int seconds,
                 const QString &video = QStringLiteral("testsrc2=s=854x480:r=30"));
    InputInfo read(const QString &path);
    PredictionRequest request(const QString &input, const QString &output);
    Prediction predict(const PredictionRequest &request);

    // Lives as long as the test object, so files of earlier rows and tests are still there when a
    // later one runs.
    QTemporaryDir dir;
};

void TestPredictor::initTestCase()
{
    // The spies keep signal arguments as QVariant, which needs these types to be known before the
    // first spy is made.
    qRegisterMetaType<Prediction>();
    qRegisterMetaType<CompressResult>();
    TestSupport::watchProcessWarnings();
    QVERIFY(dir.isValid());
}

void TestPredictor::cleanup()
{
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    TestSupport::verifyClean();
}

QString TestPredictor::clip(const QString &name, int seconds, const QString &video)
{
    return TestSupport::makeInputFile(dir.filePath(name), clipArguments(seconds, video));
}

InputInfo TestPredictor::read(const QString &path)
{
    // The helpers that return a value cannot use QVERIFY, which expands to a plain return. A run
    // that never reports therefore gives a default value, and the checks of the calling test have
    // to notice it.
    InputInspector inspector;
    QSignalSpy spy(&inspector, &InputInspector::inspected);
    inspector.inspect(TestSupport::ffmpeg(), path);
    // The spy is looked at before waiting because the signal may already have come during the
    // call; waiting for another would then last the whole timeout. A wait that times out returns
    // false and ends the loop.
    while (spy.isEmpty() && spy.wait(RunTimeoutMs)) {
    }
    // The reading is the second argument of the signal.
    return spy.isEmpty() ? InputInfo() : spy.first().at(1).value<InputInfo>();
}

PredictionRequest TestPredictor::request(const QString &input, const QString &output)
{
    PredictionRequest request;
    request.ffmpegPath = TestSupport::ffmpeg();
    request.inputPath = input;
    request.outputPath = dir.filePath(output);
    request.info = read(input);
    // With x264 as the only encoder the result does not depend on the hardware of the machine, and
    // there is nothing to fall back to.
    request.encoders = {Encoder::X264};
    return request;
}

Prediction TestPredictor::predict(const PredictionRequest &request)
{
    Predictor predictor;
    QSignalSpy spy(&predictor, &Predictor::predicted);
    predictor.predict(request);
    // Same wait as in read(): a report made inside the call is taken at once, and a timeout leaves
    // the spy empty.
    while (spy.isEmpty() && spy.wait(RunTimeoutMs)) {
    }
    return spy.isEmpty() ? Prediction() : spy.first().first().value<Prediction>();
}

void TestPredictor::matchesTheJob_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("resolution");
    // The largest share by which the prediction may miss the real size, in either direction: 0.03
    // is 3 percent.
    QTest::addColumn<double>("tolerance");

    // The whole clip is its own sample: nearly the job's own file.
    QTest::newRow("8 s, whole") << 8 << 1 << 0 << 0.03;
    // Pieces of a second of a longer clip, at two quality levels and a smaller picture.
    QTest::newRow("40 s, pieces") << 40 << 1 << 0 << 0.2;
    QTest::newRow("40 s, pieces, small quality, 360p") << 40 << 2 << 360 << 0.2;
}

// The prediction against the job with the same choices.
void TestPredictor::matchesTheJob()
{
    QFETCH(int, seconds);
    QFETCH(int, quality);
    QFETCH(int, resolution);
    QFETCH(double, tolerance);

    const QString input = clip(QStringLiteral("clip%1.mp4").arg(seconds), seconds);
    // The row's name goes into the output name, without its spaces, so that the two rows of 40 s
    // do not write to the same file: "8 s, whole" gives "row8s,whole_compressed.mp4".
    PredictionRequest req = request(
        input, QStringLiteral("row%1_compressed.mp4").arg(QTest::currentDataTag()).remove(' '));
    req.quality = quality;
    req.maxShortSide = resolution;
    // The prediction has to run before the job: both have the same output path, and the check
    // below that nothing exists there would fail once the job has written its file.
    const Prediction prediction = predict(req);
    QCOMPARE(int(prediction.end), int(PredictionEnd::Predicted));
    QCOMPARE(prediction.encoder, Encoder::X264);
    QVERIFY(prediction.failures.isEmpty());
    QCOMPARE(prediction.inputBytes, QFileInfo(input).size());
    QVERIFY(prediction.jobSec > 0);
    // The range may shrink to the forecast itself but must never leave it outside.
    QVERIFY(prediction.forecast.lowBytes <= prediction.forecast.bytes);
    QVERIFY(prediction.forecast.highBytes >= prediction.forecast.bytes);
    // Nothing of the pieces is left beside the result or in the temporary folder.
    QVERIFY(!QFileInfo::exists(req.outputPath));

    Compressor compressor;
    QSignalSpy finished(&compressor, &Compressor::finished);
    const CompressRequest job = jobOf(req);
    compressor.start(job);
    while (finished.isEmpty() && finished.wait(RunTimeoutMs)) {
    }
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<CompressResult>().status, int(Succeeded));
    const qint64 real = QFileInfo(job.outputPath).size();
    // Signed share of the miss: 1,030,000 bytes predicted for a real 1,000,000 gives 0.03, and
    // 970,000 gives -0.03. Both just reach the tolerance of the first row.
    const double error = double(prediction.forecast.bytes) / double(real) - 1;
    QVERIFY2(qAbs(error) <= tolerance,
             qPrintable(
                 QStringLiteral("%1 predicted, %2 real").arg(prediction.forecast.bytes).arg(real)));
}

void TestPredictor::lowPriority()
{
    // 40 s are enough for the clip to be sampled in pieces, which gives the test several processes
    // to catch.
    const QString input = clip(QStringLiteral("clip40.mp4"), 40);
    Predictor predictor;
    predictor.predict(request(input, QStringLiteral("low_compressed.mp4")));
    // Pieces follow one another; a living one is checked once (the checks are slow under
    // Wine, where a polled condition would take far longer than its nominal timeout).
    qint64 piece = 0;
    // Stores the process it finds in piece, so the checks after the wait look at that same process
    // even if the next piece has started meanwhile.
    const auto livingPiece = [&piece] {
        for (const qint64 pid : TestSupport::livingChildren()) {
            if (TestSupport::processName(pid).startsWith(QStringLiteral("ffmpeg")))
                piece = pid;
        }
        return piece > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(livingPiece(), 60000);
    const bool below = TestSupport::runsBelowNormal(piece);
    // It may have ended between the two looks.
    QVERIFY2(below || !TestSupport::isAlive(piece),
             qPrintable(QStringLiteral("%1 %2").arg(piece).arg(TestSupport::processName(piece))));
    // Cancelling has to end the piece before it returns: the next line looks for children without
    // giving the event loop a turn.
    predictor.cancel();
    QVERIFY(TestSupport::livingChildren().isEmpty());
}

void TestPredictor::newChoiceEndsTheRun_data()
{
    // The row names the one choice that changes; everything else stays as in the first request, so
    // a restart can only come from that choice.
    QTest::addColumn<QString>("change");
    QTest::newRow("another file") << QStringLiteral("file");
    QTest::newRow("another quality") << QStringLiteral("quality");
    QTest::newRow("another resolution") << QStringLiteral("resolution");
    QTest::newRow("cancelled") << QStringLiteral("cancel");
}

// A newer request ends the running piece at once, and only the newer prediction reports.
void TestPredictor::newChoiceEndsTheRun()
{
    QFETCH(QString, change);
    const QString first = clip(QStringLiteral("clip40.mp4"), 40);
    const QString second = clip(QStringLiteral("clip8.mp4"), 8);
    Predictor predictor;
    QSignalSpy spy(&predictor, &Predictor::predicted);
    PredictionRequest req = request(first, QStringLiteral("first_compressed.mp4"));
    predictor.predict(req);
    // A report also ends the wait. Should the prediction finish before a child is seen, the next
    // check fails at once instead of after the full timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!TestSupport::livingChildren().isEmpty() || !spy.isEmpty(),
                             RunTimeoutMs);
    QVERIFY(spy.isEmpty());
    // Remembered before the change, because the new request may start processes of its own and
    // only the earlier ones must be gone.
    const QList<qint64> running = TestSupport::livingChildren();

    PredictionRequest next = req;
    if (change == QLatin1String("file"))
        next = request(second, QStringLiteral("second_compressed.mp4"));
    else if (change == QLatin1String("quality"))
        next.quality = 2;
    else if (change == QLatin1String("resolution"))
        next.maxShortSide = 360;
    // For "cancel" next is still equal to req and is not used for a new run.
    if (change == QLatin1String("cancel"))
        predictor.cancel();
    else
        predictor.predict(next);
    // The earlier piece is gone before the call returns.
    for (const qint64 pid : running)
        QVERIFY(!TestSupport::isAlive(pid));
    // The ended run must not report from inside the call, neither as a failure nor as a result.
    QVERIFY(spy.isEmpty());
    if (change == QLatin1String("cancel")) {
        // After a cancel nothing new was started, so here no child at all may be left, not just
        // none of the earlier ones.
        QVERIFY(!predictor.isRunning());
        QVERIFY(TestSupport::livingChildren().isEmpty());
        return;
    }
    while (spy.isEmpty() && spy.wait(RunTimeoutMs)) {
    }
    // Exactly one report: a second one would be a late word from the request that was replaced.
    QCOMPARE(spy.size(), 1);
    const Prediction prediction = spy.first().first().value<Prediction>();
    QCOMPARE(int(prediction.end), int(PredictionEnd::Predicted));
    // The input size tells which file was predicted when the file changed; the two checks after it
    // do the same for quality and resolution.
    QCOMPARE(prediction.inputBytes, QFileInfo(next.inputPath).size());
    QCOMPARE(predictor.request().quality, next.quality);
    QCOMPARE(predictor.request().maxShortSide, next.maxShortSide);
    QVERIFY(TestSupport::livingChildren().isEmpty());
}

void TestPredictor::noLength()
{
    PredictionRequest req;
    req.ffmpegPath = TestSupport::ffmpeg();
    req.inputPath = dir.filePath(QStringLiteral("stream.ts"));
    req.outputPath = dir.filePath(QStringLiteral("stream_compressed.ts"));
    req.encoders = {Encoder::X264};
    // The reading is filled in by hand: the input counts as opened and only its length is unknown,
    // so the missing length is what decides the end.
    req.info.opened = true;
    req.info.durationSec = -1;
    Predictor predictor;
    QSignalSpy spy(&predictor, &Predictor::predicted);
    predictor.predict(req);
    // No wait here on purpose: without a length there is nothing to run, and the report has to
    // come before predict() returns.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(int(spy.first().first().value<Prediction>().end), int(PredictionEnd::NoLength));
    QVERIFY(TestSupport::livingChildren().isEmpty());
}

// The stand-in fails NVENC's piece as a PC without its driver does; x264's pieces follow, and
// with x264 failing too the prediction says both.
void TestPredictor::fallsBack()
{
    PredictionRequest req;
    req.ffmpegPath = QStringLiteral(KIRIMO_FAKE_FFMPEG);
    req.inputPath = dir.filePath(QStringLiteral("any.mp4"));
    req.outputPath = dir.filePath(QStringLiteral("any_compressed.mp4"));
    req.encoders = {Encoder::Nvenc, Encoder::X264};
    // The length and the streams come from these lines of ffmpeg output, so the test needs no real
    // clip. 10 s at 30 fps are the 300 frames that the scenario below reports.
    req.info = inspectionInfo(
        {QStringLiteral("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'any.mp4':"),
         QStringLiteral("  Duration: 00:00:10.00, start: 0.000000, bitrate: 2000 kb/s"),
         QStringLiteral("  Stream #0:0(und): Video: h264 (High), yuv420p, 1280x720, 1800 kb/s, "
                        "30 fps, 30 tbr, 15360 tbn")});
    QVERIFY(req.info.durationSec > 0);
    const QByteArray x264 = "[encode:libx264]\n"
                            "err [libx264 @ 0x1] frame I:1     Avg QP:20.00  size: 30000\n"
                            "err [libx264 @ 0x1] frame P:299   Avg QP:23.00  size:  3000\n"
                            "output 929000\n";
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT",
            "[encode:h264_nvenc]\nerr Cannot load nvcuda.dll\nexit 1\n" + x264);
    Prediction prediction = predict(req);
    QCOMPARE(int(prediction.end), int(PredictionEnd::Predicted));
    QCOMPARE(prediction.encoder, Encoder::X264);
    // The failed encoder is kept in the list even though the prediction succeeded, with its
    // display name and ffmpeg's own message.
    QCOMPARE(prediction.failures.size(), 1);
    QVERIFY2(prediction.failures.first().contains(QStringLiteral("nvcuda.dll")) &&
                 prediction.failures.first().contains(encoderDisplayName(Encoder::Nvenc)),
             qPrintable(prediction.failures.first()));
    // The whole clip: x264's own bytes, with the container's share.
    QVERIFY(prediction.forecast.bytes > 929000 && prediction.forecast.bytes < 929000 * 1.02);

    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", "[encode:h264_nvenc]\nerr Cannot load nvcuda.dll\nexit 1\n"
                                         "[encode:libx264]\nerr broken\ncrash\n");
    // The same request again with a new scenario: both encoders fail now, so the list has an entry
    // for each and there is no forecast to show.
    prediction = predict(req);
    QCOMPARE(int(prediction.end), int(PredictionEnd::Failed));
    QCOMPARE(prediction.failures.size(), 2);
    QVERIFY(!prediction.forecast.isValid());
}

void TestPredictor::sampleIsTheJob_data()
{
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("audio");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("encoder");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("limitMb");
    QTest::addColumn<QString>("audioCodec"); // what the job does with the audio

    const QString hd = QStringLiteral("h264 (High), yuv420p, 1920x1080, 8000 kb/s, 30 fps, 30 tbr");
    const QString aac = QStringLiteral("aac (LC), 48000 Hz, stereo, fltp, 128 kb/s");
    const QString pcm = QStringLiteral("pcm_s16le, 48000 Hz, stereo, s16, 1536 kb/s");
    const QString loudAac = QStringLiteral("aac (LC), 48000 Hz, stereo, fltp, 320 kb/s");
    const int x264 = int(Encoder::X264);
    QTest::newRow("x264, audio copied") << hd << aac << "mp4" << x264 << 0 << 0 << "copy";
    QTest::newRow("x264, 480p") << hd << aac << "mp4" << x264 << 480 << 0 << "copy";
    QTest::newRow("x264, audio converted for the container")
        << hd << pcm << "mp4" << x264 << 0 << 0 << "aac";
    // 8 MB over the 60 s of the reading leave about 1.1 Mbit/s for everything, and copied audio of
    // 320 kb/s would take nearly a third of it.
    QTest::newRow("x264, limit, 720p, audio converted for it")
        << hd << loudAac << "mp4" << x264 << 720 << 8 << "aac";
    QTest::newRow("NVENC, limit, 720p")
        << hd << aac << "mkv" << int(Encoder::Nvenc) << 720 << 20 << "copy";
    // Its quality level is a bitrate of the picture, which the limit may not raise.
    QTest::newRow("Media Foundation, limit, 480p")
        << hd << aac << "mp4" << int(Encoder::MediaFoundation) << 480 << 200 << "copy";
}

// A piece is encoded with the job's own first run: the same arguments apart from the piece's
// seek and length on the input and the throwaway file in place of the job's temporary one.
void TestPredictor::sampleIsTheJob()
{
    QFETCH(QString, video);
    QFETCH(QString, audio);
    QFETCH(QString, extension);
    QFETCH(int, encoder);
    QFETCH(int, resolution);
    QFETCH(int, limitMb);
    QFETCH(QString, audioCodec);

    const QString input = dir.filePath(QStringLiteral("same.mov"));
    QVERIFY(TestSupport::writeFile(input, QByteArray(4096, 'v')));
    const QStringList reading{
        QStringLiteral("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'same.mov':"),
        QStringLiteral("  Duration: 00:01:00.00, start: 0.000000, bitrate: 9000 kb/s"),
        QStringLiteral("  Stream #0:0(und): Video: ") + video,
        QStringLiteral("  Stream #0:1(und): Audio: ") + audio};
    PredictionRequest req;
    req.ffmpegPath = QStringLiteral(KIRIMO_FAKE_FFMPEG);
    req.inputPath = input;
    req.outputPath = dir.filePath(QStringLiteral("same_compressed.") + extension);
    req.info = inspectionInfo(reading);
    // Taken after the file is written, so the stamp describes the file as the job finds it.
    req.info.stamp = fileStamp(input);
    req.quality = 1;
    req.encoders = {Encoder(encoder)};
    req.maxShortSide = resolution;
    req.sizeLimitMb = limitMb;
    // The rows with a limit are meant for a job that fits; another verdict would make the
    // comparison below test something else.
    if (limitMb > 0)
        QCOMPARE(int(planPredictedJob(req).size.verdict), int(SizeVerdict::Fits));

    // The job's arguments as the stand-in ffmpeg gets them; its encode fails at once.
    const QString log = dir.filePath(QStringLiteral("same.log"));
    // The rows share one log name, and the search below takes the first matching line, which could
    // otherwise be left over from the row before.
    QFile::remove(log);
    qputenv("KIRIMO_FAKE_LOG", QFile::encodeName(log));
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT",
            TestSupport::withFakeReading(QStringLiteral("[encode]\nexit 1\n")).toUtf8());
    Compressor compressor;
    QSignalSpy finished(&compressor, &Compressor::finished);
    compressor.start(jobOf(req));
    while (finished.isEmpty() && finished.wait(RunTimeoutMs)) {
    }
    // Unset as soon as the job has ended; cleanup() does not do it.
    qunsetenv("KIRIMO_FAKE_LOG");
    QCOMPARE(finished.size(), 1);
    QStringList jobArgs;
    // Each line holds the arguments of one run, split by tabs. Only an encode has both -progress
    // and -c:v, and the first such line is the job's first run; later attempts are passed over.
    for (const QByteArray &line : TestSupport::readFile(log).split('\n')) {
        const QStringList args = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (args.contains(QStringLiteral("-progress")) && args.contains(QStringLiteral("-c:v"))) {
            jobArgs = args;
            break;
        }
    }
    QVERIFY2(!jobArgs.isEmpty(), TestSupport::readFile(log).constData());

    const SamplePlan plan = planSamples(req.info.durationSec);
    // A clip of 60 s has to be cut into pieces, or there would be no seek to compare.
    QVERIFY(!plan.wholeClip);
    const SamplePiece piece = plan.pieces.first();
    const QString throwaway = dir.filePath(QStringLiteral("piece.") + extension);
    QStringList sample = sampleArguments(req, Encoder(encoder), piece, false, throwaway);
    const qsizetype seek = sample.indexOf(QStringLiteral("-ss"));
    QVERIFY(seek >= 0);
    // Seek and length have to stand directly before -i, where ffmpeg applies them to the input and
    // not to the output.
    QCOMPARE(sample.mid(seek, 5),
             (QStringList{QStringLiteral("-ss"), QString::number(piece.startSec, 'f', 3),
                          QStringLiteral("-t"), QString::number(piece.lengthSec, 'f', 3),
                          QStringLiteral("-i")}));
    // Takes out -ss, -t and their two values and leaves -i, so from here on both lists have the
    // same positions.
    sample.remove(seek, 4);
    const qsizetype output = sample.indexOf(QDir::toNativeSeparators(throwaway));
    QVERIFY(output > 0 && output < jobArgs.size());
    QVERIFY2(isTemporaryOutputPath(jobArgs.at(output)), qPrintable(jobArgs.at(output)));
    // The job's temporary name cannot be known beforehand, so its form is checked and it is then
    // put in place of the throwaway file. The lists must be equal in everything else.
    sample[output] = jobArgs.at(output);
    QCOMPARE(sample, jobArgs);
    QCOMPARE(jobArgs.at(jobArgs.indexOf(QStringLiteral("-c:a")) + 1), audioCodec);
}

// A clip whose frames come unevenly reads as such, and gets more pieces.
void TestPredictor::variableFrameRate()
{
    QStringList args =
        clipArguments(40, QStringLiteral("testsrc2=s=640x360:r=30,select='gt(random(0)\\,0.4)'"));
    // Index 3 is the video source. clipArguments() has put the length behind select, which is not
    // the source, so the text is replaced with one that gives testsrc2 its 40 s. The select drops
    // frames at random and keeps about 60 percent, some 18 of 30 a second.
    args.replace(3, QStringLiteral("testsrc2=s=640x360:r=30:d=40,select='gt(random(0)\\,0.4)'"));
    // Keeps the remaining frames at their own times instead of repeating some to fill the gaps.
    args += {QStringLiteral("-vsync"), QStringLiteral("vfr")};
    const QString input = TestSupport::makeInputFile(dir.filePath(QStringLiteral("vfr.mp4")), args);
    const InputInfo variable = read(input);
    const StreamInfo *video = variable.mainVideo();
    QVERIFY(video);
    QVERIFY2(looksVariableFrameRate(video->fps, video->baseFps),
             qPrintable(QStringLiteral("%1 fps, %2 tbr").arg(video->fps).arg(video->baseFps)));
    // The same length both times, so the extra pieces come from the flag alone.
    QVERIFY(planSamples(variable.durationSec, true).pieces.size() >
            planSamples(variable.durationSec, false).pieces.size());
    // The counterpart: an even clip must not be taken for an uneven one.
    const InputInfo constant = read(clip(QStringLiteral("clip40.mp4"), 40));
    QVERIFY(!looksVariableFrameRate(constant.mainVideo()->fps, constant.mainVideo()->baseFps));

    PredictionRequest req = request(input, QStringLiteral("vfr_compressed.mp4"));
    // Only that a forecast comes out is checked; its size is not compared with a job here.
    const Prediction prediction = predict(req);
    QCOMPARE(int(prediction.end), int(PredictionEnd::Predicted));
    QVERIFY(prediction.forecast.isValid());
}

// The moc file has to be included at the end because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_MAIN(TestPredictor)
#include "tst_predictor.moc"
