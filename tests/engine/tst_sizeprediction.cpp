#include "engine/SamplePlan.h"
#include "engine/SizePrediction.h"

#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(SizeForecast)

namespace {

// A piece of sampledSec with x264's statistics: one key frame of keyBytes, then inter frames of
// interBytes each, at 30 frames a second; the file holds the video, audioKbps and headerBytes.
SampleMeasure piece(double sampledSec, double keyBytes, double interBytes, int audioKbps = 0,
                    qint64 headerBytes = PredictedHeaderBytes)
{
    SampleMeasure measure;
    measure.sampledSec = sampledSec;
    const int frames = int(std::lround(sampledSec * 30));
    measure.intra = {1, keyBytes};
    measure.inter = {frames - 1, interBytes};
    measure.fileBytes =
        qint64(keyBytes + (frames - 1) * interBytes + audioKbps * 1000.0 / 8 * sampledSec) +
        headerBytes;
    return measure;
}

// The piece as Matroska writes it: its streams with the container's share, per second and per
// byte, on top.
SampleMeasure inMatroska(SampleMeasure measure)
{
    const ContainerOverhead overhead = containerOverhead(QStringLiteral("mkv"));
    const double streams = double(measure.fileBytes - PredictedHeaderBytes);
    measure.fileBytes =
        qint64(streams * (1 + overhead.share) + overhead.kbps * 1000.0 / 8 * measure.sampledSec) +
        PredictedHeaderBytes;
    return measure;
}

// The same piece as an encoder that reports no frame types writes it.
SampleMeasure withoutStats(SampleMeasure measure)
{
    measure.intra = {};
    measure.inter = {};
    return measure;
}

PredictionInput input(double durationSec, const QList<SampleMeasure> &samples,
                      const QString &extension = QStringLiteral("mkv"))
{
    PredictionInput in;
    in.durationSec = durationSec;
    in.samples = samples;
    in.extension = extension;
    return in;
}

SizeForecast forecastOf(qint64 bytes, qint64 low, qint64 high)
{
    SizeForecast forecast;
    forecast.bytes = bytes;
    forecast.lowBytes = low;
    forecast.highBytes = high;
    return forecast;
}

} // namespace

// The pieces chosen, and the arithmetic that turns the pieces' bytes and times into a size,
// a range and a time, on tables worked out by hand.
class TestSizePrediction : public QObject
{
    Q_OBJECT

private slots:
    void samplePlan_data();
    void samplePlan();
    void variableFrameRate_data();
    void variableFrameRate();
    void statsLines();
    void videoBytes_data();
    void videoBytes();
    void audioAndKept_data();
    void audioAndKept();
    void containerOverhead();
    void range();
    void time();
    void steadySpeed_data();
    void steadySpeed();
    void fit_data();
    void fit();
    void twoPassTime();
    void remaining_data();
    void remaining();
};

void TestSizePrediction::samplePlan_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<double>("pieceSec");
    QTest::addColumn<bool>("whole");

    QTest::newRow("unknown length") << -1.0 << false << 0 << 0.0 << false;
    QTest::newRow("zero length") << 0.0 << false << 0 << 0.0 << false;
    QTest::newRow("infinite length") << double(INFINITY) << false << 0 << 0.0 << false;
    QTest::newRow("3 s: the whole clip") << 3.0 << false << 1 << 3.0 << true;
    QTest::newRow("15 s: the whole clip") << 15.0 << false << 1 << 15.0 << true;
    QTest::newRow("16 s: three of a second") << 16.0 << false << 3 << 1.0 << false;
    QTest::newRow("1 min: three of a second") << 60.0 << false << 3 << 1.0 << false;
    QTest::newRow("4 min: four of a second") << 240.0 << false << 4 << 1.0 << false;
    QTest::newRow("5 min: three of two") << 300.0 << false << 3 << 2.0 << false;
    QTest::newRow("10 min: six of two") << 600.0 << false << 6 << 2.0 << false;
    QTest::newRow("2 h: still six") << 7200.0 << false << 6 << 2.0 << false;
    QTest::newRow("1 min, variable rate: five") << 60.0 << true << 5 << 1.0 << false;
    QTest::newRow("2 h, variable rate: eight") << 7200.0 << true << 8 << 2.0 << false;
    QTest::newRow("10 s, variable rate: the whole") << 10.0 << true << 1 << 10.0 << true;
}

void TestSizePrediction::samplePlan()
{
    QFETCH(double, duration);
    QFETCH(bool, variable);
    QFETCH(int, pieces);
    QFETCH(double, pieceSec);
    QFETCH(bool, whole);

    const SamplePlan plan = planSamples(duration, variable);
    QCOMPARE(plan.pieces.size(), pieces);
    QCOMPARE(plan.wholeClip, whole);
    if (pieces == 0)
        return;
    if (whole) {
        QCOMPARE(plan.pieces.first(), (SamplePiece{0, duration}));
        return;
    }
    // Spread over the middle of the video, in order, without overlap.
    QVERIFY(plan.pieces.first().startSec >= duration * SamplesFrom - 0.001);
    QVERIFY(plan.pieces.last().startSec + pieceSec <= duration * SamplesTo + 0.001);
    for (qsizetype i = 0; i < plan.pieces.size(); ++i) {
        QCOMPARE(plan.pieces.at(i).lengthSec, pieceSec);
        if (i > 0)
            QVERIFY(plan.pieces.at(i).startSec >= plan.pieces.at(i - 1).startSec + pieceSec);
    }
    // A few percent of the length at most, once the length allows it.
    if (duration >= 240)
        QVERIFY2(plan.sampledSec() <= duration * 0.025 + 0.001,
                 qPrintable(QString::number(plan.sampledSec())));
}

void TestSizePrediction::variableFrameRate_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("tbr");
    QTest::addColumn<bool>("variable");
    QTest::newRow("30 at 30") << 30.0 << 30.0 << false;
    QTest::newRow("29.97 at 29.97") << 29.97 << 29.97 << false;
    QTest::newRow("a phone's 29.98 at 30") << 29.98 << 30.0 << false;
    QTest::newRow("15.89 at 30") << 15.89 << 30.0 << true;
    QTest::newRow("24.5 at 25") << 24.5 << 25.0 << true;
    QTest::newRow("unknown average") << -1.0 << 30.0 << false;
    QTest::newRow("unknown base") << 30.0 << -1.0 << false;
}

void TestSizePrediction::variableFrameRate()
{
    QFETCH(double, fps);
    QFETCH(double, tbr);
    QFETCH(bool, variable);
    QCOMPARE(looksVariableFrameRate(fps, tbr), variable);
}

void TestSizePrediction::statsLines()
{
    // As x264 in ffmpeg 5.1 and 7 writes them; P and B are pooled.
    SampleMeasure measure;
    QVERIFY(readSampleStatsLine(
        QStringLiteral("[libx264 @ 0x55df18a8a280] frame I:2     Avg QP:20.12  size: 45000"),
        measure));
    QVERIFY(readSampleStatsLine(
        QStringLiteral("[libx264 @ 0x55df18a8a280] frame P:30    Avg QP:23.01  size:  9000"),
        measure));
    QVERIFY(readSampleStatsLine(
        QStringLiteral("[libx264 @ 0x55df18a8a280] frame B:90    Avg QP:25.33  size:  1000"),
        measure));
    QVERIFY(!readSampleStatsLine(
        QStringLiteral("[libx264 @ 0x55df18a8a280] mb I  I16..4: 88.6%  2.2%  9.1%"), measure));
    QVERIFY(
        !readSampleStatsLine(QStringLiteral("frame=  120 fps= 22 q=-1.0 size= 10362kB"), measure));
    QCOMPARE(measure.intra.frames, 2);
    QCOMPARE(measure.intra.averageBytes, 45000.0);
    QCOMPARE(measure.inter.frames, 120);
    QCOMPARE(measure.inter.averageBytes, 3000.0);
    QCOMPARE(measure.videoBytes(), qint64(2 * 45000 + 30 * 9000 + 90 * 1000));
}

void TestSizePrediction::videoBytes_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<QList<SampleMeasure>>("samples");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<double>("videoBytes");

    // Two pieces of a second: 29 inter frames of 1000 bytes and a key frame of 20000 each. A
    // minute has 1800 frames, so 8 key frames (one each 250), the rest at the inter rate:
    // (29 × 1000 per second) × 60 + 8 × 20000.
    QTest::newRow("key frames counted for the length")
        << 60.0 << QList<SampleMeasure>{piece(1, 20000, 1000), piece(1, 20000, 1000)} << false
        << 29000.0 * 60 + 8 * 20000;
    QTest::newRow("ten minutes: 72 key frames")
        << 600.0 << QList<SampleMeasure>{piece(2, 20000, 1000)} << false
        << 59000.0 / 2 * 600 + 72 * 20000;
    // The whole clip: its own bytes, nothing scaled.
    QTest::newRow("the whole clip")
        << 10.0 << QList<SampleMeasure>{piece(10, 20000, 1000)} << true << 20000.0 + 299 * 1000;
    // No frame types: the file less its headers, over the length (its key frame included).
    QTest::newRow("no frame statistics")
        << 60.0 << QList<SampleMeasure>{withoutStats(piece(1, 20000, 1000))} << false
        << 49000.0 * 60;
    // A piece that wrote nothing does not count.
    SampleMeasure empty = piece(1, 0, 0, 0, 0);
    empty.fileBytes = 0;
    QTest::newRow("an empty piece left out")
        << 60.0 << QList<SampleMeasure>{piece(1, 20000, 1000), empty} << false
        << 29000.0 * 60 + 8 * 20000;
}

void TestSizePrediction::videoBytes()
{
    QFETCH(double, duration);
    QFETCH(QList<SampleMeasure>, samples);
    QFETCH(bool, whole);
    QFETCH(double, videoBytes);

    PredictionInput in = input(duration, samples);
    in.wholeClip = whole;
    const SizeForecast forecast = forecastJob(in);
    // Matroska: 6 kbps and 0.2 % on top, and the headers.
    const double expected = videoBytes * 1.002 + 6000.0 / 8 * duration + PredictedHeaderBytes;
    QVERIFY2(std::abs(double(forecast.bytes) - expected) <= 1,
             qPrintable(QStringLiteral("%1 against %2").arg(forecast.bytes).arg(expected)));
}

void TestSizePrediction::audioAndKept_data()
{
    QTest::addColumn<int>("audioKbps");
    QTest::addColumn<int>("keptKbps");
    QTest::addColumn<qint64>("keptBytes");
    QTest::addColumn<int>("piecesAudioKbps");
    QTest::addColumn<double>("streamBytes"); // besides the video, for 100 s

    // The stated rate counts, whatever the pieces hold (their audio may start late).
    QTest::newRow("copied, 128 kb/s") << 128 << 0 << qint64(0) << 100 << 128000.0 / 8 * 100;
    QTest::newRow("converted, two streams of 192")
        << 384 << 0 << qint64(0) << 384 << 384000.0 / 8 * 100;
    // A copied stream of unknown rate: what the pieces hold beyond their video.
    QTest::newRow("copied, rate unknown") << -1 << 0 << qint64(0) << 96 << 96000.0 / 8 * 100;
    QTest::newRow("no audio") << 0 << 0 << qint64(0) << 0 << 0.0;
    // Subtitles at their allowance, attachments as they are, whatever the length.
    QTest::newRow("subtitles and fonts")
        << 0 << 4 << qint64(300000) << 0 << 4000.0 / 8 * 100 + 300000;
}

void TestSizePrediction::audioAndKept()
{
    QFETCH(int, audioKbps);
    QFETCH(int, keptKbps);
    QFETCH(qint64, keptBytes);
    QFETCH(int, piecesAudioKbps);
    QFETCH(double, streamBytes);

    PredictionInput in = input(100, {inMatroska(piece(1, 20000, 1000, piecesAudioKbps)),
                                     inMatroska(piece(1, 20000, 1000, piecesAudioKbps))});
    in.audioKbps = audioKbps;
    in.keptKbps = keptKbps;
    in.keptBytes = keptBytes;
    PredictionInput videoOnly = input(100, {piece(1, 20000, 1000), piece(1, 20000, 1000)});
    const double difference = double(forecastJob(in).bytes - forecastJob(videoOnly).bytes);
    // The container's share grows with the streams.
    QVERIFY2(std::abs(difference - streamBytes * 1.002) <= streamBytes * 0.01 + 2,
             qPrintable(QStringLiteral("%1 against %2").arg(difference).arg(streamBytes)));
}

void TestSizePrediction::containerOverhead()
{
    // The same pieces into MPEG-TS and mp4: the transport stream's packets cost more, by what
    // the container table says.
    const QList<SampleMeasure> samples{piece(1, 20000, 10000), piece(1, 20000, 10000)};
    const qint64 mp4 = forecastJob(input(100, samples, QStringLiteral("mp4"))).bytes;
    const qint64 ts = forecastJob(input(100, samples, QStringLiteral("ts"))).bytes;
    const ContainerOverhead mp4Overhead = ::containerOverhead(QStringLiteral("mp4"));
    const ContainerOverhead tsOverhead = ::containerOverhead(QStringLiteral("ts"));
    const double video = 290000.0 * 100 + 12 * 20000;
    const double expected = video * (tsOverhead.share - mp4Overhead.share) +
                            (tsOverhead.kbps - mp4Overhead.kbps) * 1000.0 / 8 * 100;
    QVERIFY(ts > mp4);
    QVERIFY2(std::abs(double(ts - mp4) - expected) <= 2,
             qPrintable(QStringLiteral("%1 against %2").arg(ts - mp4).arg(expected)));
}

void TestSizePrediction::range()
{
    // Pieces that agree: no range to show, the bounds close.
    const SizeForecast agreeing = forecastJob(
        input(120, {piece(1, 20000, 1000), piece(1, 20000, 1010), piece(1, 20000, 990)}));
    QVERIFY(!agreeing.showRange);
    QVERIFY(agreeing.lowBytes <= agreeing.bytes && agreeing.highBytes >= agreeing.bytes);
    QVERIFY(agreeing.highBytes - agreeing.lowBytes < agreeing.bytes / 20);

    // A calm scene and a busy one: the range spans the guess and is shown.
    const SizeForecast disagreeing = forecastJob(
        input(120, {piece(1, 20000, 1000), piece(1, 20000, 4000), piece(1, 20000, 1500)}));
    QVERIFY(disagreeing.showRange);
    QVERIFY(disagreeing.lowBytes < disagreeing.bytes);
    QVERIFY(disagreeing.highBytes > disagreeing.bytes);
    // Twice the standard error of three rates (29, 116 and 43.5 kB/s): ±86 % of the video,
    // which is nearly all of the file.
    const double half = double(disagreeing.highBytes - disagreeing.bytes);
    QVERIFY2(half > disagreeing.bytes * 0.82 && half < disagreeing.bytes * 0.86,
             qPrintable(QString::number(half / disagreeing.bytes)));

    // One piece has no spread to tell.
    const SizeForecast single = forecastJob(input(120, {piece(1, 20000, 4000)}));
    QCOMPARE(single.lowBytes, single.bytes);
    QCOMPARE(single.highBytes, single.bytes);
}

void TestSizePrediction::time()
{
    // Pieces of a second that each ran 1.5 s at ffmpeg's speed of 2: 0.5 s encoding, 1 s
    // starting. A minute: 30 s encoding, one start, one reading of the result.
    SampleMeasure a = piece(1, 20000, 1000);
    a.runSec = 1.5;
    a.speed = 2;
    SampleMeasure b = a;
    const SizeForecast mkv = forecastJob(input(60, {a, b}));
    QCOMPARE(mkv.seconds, 30.0 + 1 + 1);
    // mp4 moves its index to the front: one more pass over the file.
    const SizeForecast mp4 = forecastJob(input(60, {a, b}, QStringLiteral("mp4")));
    QCOMPARE(mp4.seconds, 32.0 + double(mp4.bytes) / IndexMoveBytesPerSec);
    // Without a speed the piece's whole run counts as its encode.
    a.speed = -1;
    QCOMPARE(forecastJob(input(60, {a})).seconds, 60 * 1.5 + 0 + 0);
    // The whole clip: its own time, and one more start for the reading.
    SampleMeasure whole = piece(10, 20000, 1000);
    whole.runSec = 4;
    whole.speed = 5;
    PredictionInput clip = input(10, {whole});
    clip.wholeClip = true;
    QCOMPARE(forecastJob(clip).seconds, 4.0 + 2);
    // No run time: no time.
    QCOMPARE(forecastJob(input(60, {piece(1, 20000, 1000)})).seconds, -1.0);
}

void TestSizePrediction::steadySpeed_data()
{
    QTest::addColumn<QList<ProgressMark>>("marks");
    QTest::addColumn<double>("seconds");

    // From 0.2 s of video at 400 ms to 1.0 s at 1200 ms: a second of video in a second.
    QTest::newRow("steady") << QList<ProgressMark>{{400, 0.2}, {800, 0.6}, {1200, 1.0}} << 1.0;
    // Half as fast: two seconds for the piece's one.
    QTest::newRow("half speed") << QList<ProgressMark>{{500, 0.1}, {1500, 0.6}} << 2.0;
    QTest::newRow("one report") << QList<ProgressMark>{{500, 0.5}} << -1.0;
    QTest::newRow("too short a span") << QList<ProgressMark>{{500, 0.1}, {700, 0.9}} << -1.0;
    QTest::newRow("no movement") << QList<ProgressMark>{{500, 0.5}, {1500, 0.5}} << -1.0;
}

void TestSizePrediction::steadySpeed()
{
    QFETCH(QList<ProgressMark>, marks);
    QFETCH(double, seconds);
    QCOMPARE(steadyEncodeSec(marks, 1.0), seconds);
    // The steady time stands for the piece's encode in the forecast.
    if (seconds > 0) {
        SampleMeasure measure = piece(1, 20000, 1000);
        measure.runSec = 5;
        measure.speed = 0.5;
        measure.steadySec = seconds;
        QCOMPARE(forecastJob(input(60, {measure})).seconds, 60 * seconds + 2 * (5 - seconds));
    }
}

void TestSizePrediction::fit_data()
{
    QTest::addColumn<SizeForecast>("forecast");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("fit");

    const qint64 mb = BytesPerMb;
    QTest::newRow("no prediction") << SizeForecast() << 25 * mb << int(PredictedFit::Unknown);
    QTest::newRow("no limit") << forecastOf(40 * mb, 40 * mb, 40 * mb) << qint64(0)
                              << int(PredictedFit::Unknown);
    QTest::newRow("40 MB against 25: over")
        << forecastOf(40 * mb, 38 * mb, 42 * mb) << 25 * mb << int(PredictedFit::Over);
    QTest::newRow("18 MB against 25: under")
        << forecastOf(18 * mb, 17 * mb, 19 * mb) << 25 * mb << int(PredictedFit::Under);
    QTest::newRow("28 MB against 25: near")
        << forecastOf(28 * mb, 27 * mb, 29 * mb) << 25 * mb << int(PredictedFit::Near);
    QTest::newRow("22 MB against 25: near")
        << forecastOf(22 * mb, 21 * mb, 23 * mb) << 25 * mb << int(PredictedFit::Near);
    // Within the least error, but the pieces disagree more than that.
    QTest::newRow("40 MB, range 15 to 65, against 25: near")
        << forecastOf(40 * mb, 15 * mb, 65 * mb) << 25 * mb << int(PredictedFit::Near);
    QTest::newRow("just within the error: near")
        << forecastOf(33 * mb, 33 * mb, 33 * mb) << 25 * mb << int(PredictedFit::Near);
    QTest::newRow("just past the error: over")
        << forecastOf(34 * mb, 34 * mb, 34 * mb) << 25 * mb << int(PredictedFit::Over);
}

void TestSizePrediction::fit()
{
    QFETCH(SizeForecast, forecast);
    QFETCH(qint64, limit);
    QFETCH(int, fit);
    QCOMPARE(int(predictedFit(forecast, limit)), fit);
}

void TestSizePrediction::twoPassTime()
{
    SizeForecast forecast = forecastOf(40, 40, 40);
    forecast.seconds = 60;
    const QSize hd(1920, 1080);
    QCOMPARE(predictedJobSec(forecast, PredictedFit::Near, true, hd), 60.0);
    QCOMPARE(predictedJobSec(forecast, PredictedFit::Over, false, hd), 60.0);
    // The second pass at about the quality's speed, the analysis its share of both.
    QCOMPARE(predictedJobSec(forecast, PredictedFit::Over, true, hd),
             60.0 / (1 - FirstPassShare1080));
    forecast.seconds = -1;
    QCOMPARE(predictedJobSec(forecast, PredictedFit::Over, true, hd), -1.0);
}

void TestSizePrediction::remaining_data()
{
    QTest::addColumn<double>("predicted");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("own");
    QTest::addColumn<int>("remaining");

    QTest::newRow("the start: the prediction") << 300.0 << 0.0 << -1 << 300;
    QTest::newRow("no own estimate yet") << 300.0 << 0.02 << -1 << 294;
    QTest::newRow("a twentieth: half and half") << 300.0 << 0.05 << 100 << 193;
    QTest::newRow("a tenth: the job's own") << 300.0 << 0.1 << 100 << 100;
    QTest::newRow("later: the job's own") << 300.0 << 0.6 << 40 << 40;
    QTest::newRow("no prediction") << -1.0 << 0.05 << 100 << 100;
    QTest::newRow("no prediction, no estimate") << 0.0 << 0.05 << -1 << -1;
}

void TestSizePrediction::remaining()
{
    QFETCH(double, predicted);
    QFETCH(double, fraction);
    QFETCH(int, own);
    QFETCH(int, remaining);
    QCOMPARE(remainingFromPrediction(predicted, fraction, own), qlonglong(remaining));
}

QTEST_GUILESS_MAIN(TestSizePrediction)
#include "tst_sizeprediction.moc"
