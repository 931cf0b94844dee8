// Output that no real ffmpeg writes on purpose but a broken build or a damaged file can make it
// write: gigantic lines, no line end at all, a flood from a probe run. The engine must keep its
// memory bounded and the event loop turning.
#include "encoders/EncoderProbe.h"
#include "engine/Compressor.h"
#include "tests/support/TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

constexpr int JobTimeoutMs = 120000;
// Growth of the peak resident memory over a normal job that a hostile run may cause.
constexpr qint64 MemoryMarginKiB = 100 * 1024;
// The longest the event loop may be kept from running a 10 ms timer. Wine's pipes cost more a
// read: with the probe's five test encodes flooding at once, stalls of 220 ms are measured
// there (seconds before standard error was read in bounded pieces).
#ifdef Q_OS_WIN
constexpr qint64 StallLimitMs = 500;
#else
constexpr qint64 StallLimitMs = 200;
#endif

// The process's peak resident memory so far, in KiB.
qint64 peakKiB()
{
    return TestSupport::peakMemoryKiB();
}

// Measures the longest gap between the ticks of a 10 ms timer while it lives, less the time the
// loop spent waiting where that can be told apart.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, &StallMeter::tick);
#ifdef Q_OS_WIN
        // Under Wine the timer also comes late while the loop waits for it, when the wineserver
        // that delivers it is slow on a loaded machine: that is not the loop being held up, so
        // the time spent waiting is left out. (Glib's loop on Linux signals before and after a
        // whole iteration, its work included, so there the waits cannot be told apart.)
        const auto *dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { waitClock.start(); });
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            if (waitClock.isValid())
                waitedMs += waitClock.elapsed();
            waitClock.invalidate();
        });
#endif
        sinceTick.start();
        timer.start();
    }
    qint64 longestMs() const
    {
        return longest;
    }

private:
    void tick()
    {
        longest = qMax(longest, sinceTick.restart() - waitedMs);
        waitedMs = 0;
    }

    QTimer timer;
    QElapsedTimer sinceTick;
    QElapsedTimer waitClock;
    qint64 waitedMs = 0;
    qint64 longest = 0;
};

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void hostileJobOutput_data();
    void hostileJobOutput();
    void floodingProbe_data();
    void floodingProbe();

private:
    CompressResult runJob(const QString &scenario);

    QTemporaryDir dir;
    qint64 normalPeakKiB = -1;
};

void TestHostile::initTestCase()
{
    TestSupport::watchProcessWarnings();
    QVERIFY(dir.isValid());
    QFile input(dir.filePath(QStringLiteral("input.mp4")));
    QVERIFY(input.open(QIODevice::WriteOnly));
    input.write(QByteArray(4096, 'v'));
    input.close();
    // The yardstick: a normal job with progress and preview pictures.
    QString normal = QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n[libx264]\n");
    for (int i = 1; i <= 50; ++i)
        normal += QStringLiteral("progress %1\nframes 1 0 128 255\n").arg(i * 200000);
    normal += QStringLiteral("output 5000\nexit 0\n");
    QCOMPARE(runJob(normal).status, int(Succeeded));
    normalPeakKiB = peakKiB();
    QVERIFY(normalPeakKiB > 0);
}

void TestHostile::cleanup()
{
    TestSupport::verifyClean();
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
}

CompressResult TestHostile::runJob(const QString &scenario)
{
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", TestSupport::withFakeReading(scenario).toUtf8());
    CompressRequest request;
    request.ffmpegPath = QStringLiteral(KIRIMO_FAKE_FFMPEG);
    request.inputPath = dir.filePath(QStringLiteral("input.mp4"));
    request.outputPath = dir.filePath(QStringLiteral("input_compressed.mp4"));
    request.encoders = {Encoder::X264};
    Compressor compressor;
    QSignalSpy finished(&compressor, &Compressor::finished);
    compressor.start(request);
    if (!finished.wait(JobTimeoutMs) || finished.size() != 1)
        return {};
    return finished.first().first().value<CompressResult>();
}

void TestHostile::hostileJobOutput_data()
{
    QTest::addColumn<QString>("actions");
    QTest::newRow("200 MB without a line end") << "flood 209715200\nraw \\n";
    QTest::newRow("fifty 10 MB lines") << "longlines 50 10485760";
    QTest::newRow("a million short lines") << "lines 1000000 [h264 @ 0x1] concealing errors in";
}

void TestHostile::hostileJobOutput()
{
    QFETCH(QString, actions);
    StallMeter stalls;
    const CompressResult result = runJob(
        QStringLiteral("[inspect]\nerr Duration: 00:00:10.00\n[libx264]\nprogress 1000000\n") +
        actions + QStringLiteral("\nerr Conversion failed!\nexit 1\n"));

    QCOMPARE(result.status, int(Failed));
    // The details stay readable: a heading and at most twelve lines of bounded length.
    const QStringList lines = result.details.split(QLatin1Char('\n'));
    QVERIFY(lines.size() <= 13);
    for (const QString &line : lines)
        QVERIFY(line.size() <= LogLineChars + 1);
    QCOMPARE(lines.last(), QStringLiteral("Conversion failed!"));

    const qint64 growth = peakKiB() - normalPeakKiB;
    qInfo("peak memory over a normal job: %lld KiB; longest stall: %lld ms", growth,
          stalls.longestMs());
    QVERIFY2(growth < MemoryMarginKiB, qPrintable(QString::number(growth)));
    QVERIFY2(stalls.longestMs() < StallLimitMs, qPrintable(QString::number(stalls.longestMs())));
}

void TestHostile::floodingProbe_data()
{
    QTest::addColumn<QByteArray>("scenario");
    // Every test encode of the probe writes 64 MB to standard error and to standard output: the
    // five of them, kept, would be far over the margin, and they end well inside the probe's
    // time limit also under Wine on a busy machine.
    QTest::newRow("test encodes") << QByteArray(
        "[probe]\nflood 67108864\nstdout 67108864\nexit 0\n");
    // The list of encoders, which the probe reads, is 200 MB of standard output: the run is
    // ended after a megabyte and every encoder is then tried.
    QTest::newRow("encoder list") << QByteArray("[encoders]\nstdout 209715200\n");
}

void TestHostile::floodingProbe()
{
    QFETCH(QByteArray, scenario);
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", scenario);
    StallMeter stalls;
    EncoderProbe probe(QStringLiteral(KIRIMO_FAKE_FFMPEG), nullptr);
    QSignalSpy finished(&probe, &EncoderProbe::finished);
    probe.start();
    QVERIFY(finished.wait(JobTimeoutMs));
    QCOMPARE(finished.first().first().value<QList<Encoder>>(), allEncoders());

    const qint64 growth = peakKiB() - normalPeakKiB;
    qInfo("peak memory over a normal job: %lld KiB; longest stall: %lld ms", growth,
          stalls.longestMs());
    QVERIFY2(growth < MemoryMarginKiB, qPrintable(QString::number(growth)));
    QVERIFY2(stalls.longestMs() < StallLimitMs, qPrintable(QString::number(stalls.longestMs())));
}

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
