#include "encoders/EncoderProbe.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using EncoderList = QList<Encoder>;

// The start-up probe: four test encodes at once, one report each, one result in catalogue
// order however the runs end.
class tst_EncoderProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void testArguments();
    void realFfmpeg();
    void scenarios_data();
    void scenarios();
    void hangingRunIsKilled();
    void cannotStart_data();
    void cannotStart();
    void destroyedWhileRunning();

private:
    EncoderList runProbe(const QString &program, int timeoutMs = 30000);
    QTemporaryDir work;
};

void tst_EncoderProbe::initTestCase()
{
    TestSupport::watchProcessWarnings();
    QVERIFY(work.isValid());
}

void tst_EncoderProbe::cleanup()
{
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    TestSupport::verifyClean();
}

EncoderList tst_EncoderProbe::runProbe(const QString &program, int timeoutMs)
{
    EncoderProbe probe(program, nullptr);
    QSignalSpy spy(&probe, &EncoderProbe::finished);
    probe.start();
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return {Encoder(-1)};
    // No late second report.
    QTest::qWait(100);
    if (spy.size() != 1)
        return {Encoder(-2)};
    return spy.at(0).at(0).value<EncoderList>();
}

void tst_EncoderProbe::testArguments()
{
    const QStringList expected{"-hide_banner",
                               "-loglevel",
                               "error",
                               "-nostdin",
                               "-f",
                               "lavfi",
                               "-i",
                               "color=c=gray:s=1280x720:r=30",
                               "-frames:v",
                               "5",
                               "-c:v",
                               "libx264",
                               "-preset",
                               "veryfast",
                               "-crf",
                               "23",
                               "-pix_fmt",
                               "yuv420p",
                               "-f",
                               "null",
                               "-"};
    QCOMPARE(EncoderProbe::testArguments(Encoder::X264), expected);
    QCOMPARE(EncoderProbe::testArguments(Encoder::Nvenc).size(), 10 + 14 + 3);
}

void tst_EncoderProbe::realFfmpeg()
{
    // This machine has no graphics hardware: only the software encoder passes its test.
    QCOMPARE(runProbe(TestSupport::ffmpeg()), EncoderList{Encoder::X264});
}

void tst_EncoderProbe::scenarios_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<EncoderList>("available");
    QTest::newRow("some work") << QStringLiteral("[probe]\nexit 1\n"
                                                 "[probe:h264_nvenc]\nexit 0\n"
                                                 "[probe:libx264]\nexit 0\n")
                               << EncoderList{Encoder::Nvenc, Encoder::X264};
    QTest::newRow("results out of order")
        << QStringLiteral("[probe:libx264]\nexit 0\n"
                          "[probe:h264_amf]\nsleep 300\nexit 0\n"
                          "[probe:h264_nvenc]\nsleep 600\nexit 0\n"
                          "[probe:h264_qsv]\nexit 1\n")
        << EncoderList{Encoder::Nvenc, Encoder::Amf, Encoder::X264};
    QTest::newRow("crash is not working")
        << QStringLiteral("[probe:h264_qsv]\ncrash\n[probe:h264_amf]\nabort\n")
        << EncoderList{Encoder::Nvenc, Encoder::X264};
    QTest::newRow("nothing works")
        << QStringLiteral("[probe]\nerr no device\nexit 187\n") << EncoderList{};
}

void tst_EncoderProbe::scenarios()
{
    QFETCH(QString, scenario);
    QFETCH(EncoderList, available);
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", scenario.toUtf8());
    QCOMPARE(runProbe(QStringLiteral(KIRIMO_FAKE_FFMPEG)), available);
}

void tst_EncoderProbe::hangingRunIsKilled()
{
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", "[probe:h264_nvenc]\nhang\n");
    QCOMPARE(runProbe(QStringLiteral(KIRIMO_FAKE_FFMPEG), ProbeTimeoutMs + 30000),
             (EncoderList{Encoder::Qsv, Encoder::Amf, Encoder::X264}));
}

void tst_EncoderProbe::cannotStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("missing") << work.filePath(QStringLiteral("no-ffmpeg-here"));
    QTest::newRow("folder") << work.path();
    QTest::newRow("not a program") << QStringLiteral("@text");
}

void tst_EncoderProbe::cannotStart()
{
    QFETCH(QString, program);
    if (program == QLatin1String("@text")) {
        program = work.filePath(QStringLiteral("ffmpeg.txt"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program\n");
    }
    QCOMPARE(runProbe(program), EncoderList{});
}

void tst_EncoderProbe::destroyedWhileRunning()
{
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", "[probe]\nhang\n");
    auto probe = std::make_unique<EncoderProbe>(QStringLiteral(KIRIMO_FAKE_FFMPEG), nullptr);
    QSignalSpy spy(probe.get(), &EncoderProbe::finished);
    probe->start();
    QTRY_COMPARE(TestSupport::livingChildren().size(), 4);
    probe.reset();
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QCOMPARE(spy.size(), 0);
}

QTEST_GUILESS_MAIN(tst_EncoderProbe)
#include "tst_encoderprobe.moc"
