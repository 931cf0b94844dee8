/*
 * Runs EncoderProbe against the real ffmpeg and against a fake one, and checks which encoders it
 * reports as working. The fake is steered by a scenario text in an environment variable that is
 * set before the probe starts its processes, and it can log each run's arguments to a file. Most
 * tests go through runProbe(), which turns the asynchronous finished signal into a return value
 * and leaves the per-encoder states in a member for further checks. Tests that must act while the
 * probe is still running build their own probe and signal spy. Cleanup removes the variables after
 * each test or data row, so no scenario reaches the next one.
 */
#include "encoders/EncoderProbe.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using EncoderList = QList<Encoder>;
using StateMap = QHash<Encoder, EncoderState>;
Q_DECLARE_METATYPE(StateMap)

namespace {

// The encoders of a list that this platform has (Media Foundation only on Windows).
EncoderList onThisPlatform(const EncoderList &encoders)
{
    // The order of the argument is kept, so expected lists must be written in table order. Where
    // Media Foundation is absent, {Nvenc, MediaFoundation, X264} becomes {Nvenc, X264}.
    EncoderList kept;
    for (const Encoder encoder : encoders) {
        if (allEncoders().contains(encoder))
            kept.append(encoder);
    }
    return kept;
}

// The fake's answer to "-encoders": these encoders' lines under the heading.
QString listing(const EncoderList &encoders)
{
    // The legend line is included so that the probe has to skip it here too. The text ends with a
    // line break, so a caller can append another section, or more commands that still belong to
    // [encoders].
    QString text = QStringLiteral("[encoders]\nout Encoders:\nout  V..... = Video\nout  ------\n");
    for (const Encoder encoder : encoders)
        text += QStringLiteral("out  V....D %1  some encoder\n").arg(encoderCodecName(encoder));
    return text;
}

} // namespace

// The start-up probe: ffmpeg's encoder list, then a test encode at once for each encoder in it,
// one report each, one result in table order however the runs end.
class tst_EncoderProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void testArguments();
    void realFfmpeg();
    void listLines();
    void scenarios_data();
    void scenarios();
    void listDecides_data();
    void listDecides();
    void hangingRunIsKilled();
    void slowTestIsTriedAgain();
    void cannotStart_data();
    void cannotStart();
    void destroyedWhileRunning();

private:
    EncoderList runProbe(const QString &program, int timeoutMs = 30000);
    QTemporaryDir work;
    // Written by runProbe() only after exactly one report; otherwise it still holds the states of
    // an earlier run.
    StateMap states;
};

void tst_EncoderProbe::initTestCase()
{
    TestSupport::watchProcessWarnings();
    QVERIFY(work.isValid());
}

void tst_EncoderProbe::cleanup()
{
    // Child processes inherit the environment, so a scenario left behind would steer the fake in
    // the next test.
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    qunsetenv("KIRIMO_FAKE_LOG");
    TestSupport::verifyClean();
}

// Failures come back as values no encoder has, because QVERIFY cannot be used in a function that
// returns something: -1 when no report came in time, -2 when there was not exactly one. Either
// makes the caller's comparison fail, even where an empty list is expected.
EncoderList tst_EncoderProbe::runProbe(const QString &program, int timeoutMs)
{
    EncoderProbe probe(program, nullptr);
    QSignalSpy spy(&probe, &EncoderProbe::finished);
    probe.start();
    // The report may already have come during start(); wait() only notices a signal emitted while
    // it waits, so the spy is looked at first.
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return {Encoder(-1)};
    // No late second report.
    QTest::qWait(100);
    if (spy.size() != 1)
        return {Encoder(-2)};
    states = probe.encoderStates();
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
    // Ten arguments up to the frame count, then NVENC's own seven options with their values, then
    // the three that send the output to the null muxer. The table test also relies on the
    // encoder's part beginning at index 10.
    QCOMPARE(EncoderProbe::testArguments(Encoder::Nvenc).size(), 10 + 14 + 3);
}

void tst_EncoderProbe::realFfmpeg()
{
    // This machine has no graphics hardware: only the software encoder passes its test. Debian's
    // ffmpeg and the Windows build have NVENC and Quick Sync, the Windows build also Media
    // Foundation (Wine has no H.264 encoder transform); neither has AMF.
    QCOMPARE(runProbe(TestSupport::ffmpeg()), EncoderList{Encoder::X264});
    StateMap expected{{Encoder::Nvenc, EncoderState::Failed},
                      {Encoder::Qsv, EncoderState::Failed},
                      {Encoder::Amf, EncoderState::NotInFfmpeg},
                      {Encoder::X264, EncoderState::Works}};
#ifdef Q_OS_WIN
    expected.insert(Encoder::MediaFoundation, EncoderState::Failed);
#endif
    // The whole map is compared, so an entry for an encoder this platform lacks fails as well.
    QCOMPARE(states, expected);
}

// The lines of the real list: every encoder's name and nothing of the heading or the legend.
void tst_EncoderProbe::listLines()
{
    QProcess list;
    list.start(TestSupport::ffmpeg(), EncoderProbe::listArguments());
    QVERIFY(list.waitForFinished(60000));
    QCOMPARE(list.exitCode(), 0);
    QStringList names;
    for (const QByteArray &line : list.readAllStandardOutput().split('\n')) {
        // Windows ends its lines with CR LF.
        const QString name = EncoderProbe::encoderNameOfLine(
            QString::fromLatin1(line.endsWith('\r') ? line.chopped(1) : line));
        if (!name.isEmpty())
            names.append(name);
    }
    QVERIFY(names.contains(QStringLiteral("libx264")));
    QVERIFY(names.contains(QStringLiteral("aac")));
    QVERIFY(names.contains(QStringLiteral("h264_nvenc")));
    // Guards against a parser that finds the few names above but drops much of the list; the
    // pattern below catches headings taken for names.
    QVERIFY(names.size() > 50);
    for (const QString &name : std::as_const(names))
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z0-9_-]+$")).match(name).hasMatch(),
                 qPrintable(name));
    // The legend has the same flag column as an encoder's line, with "=" where the name would be.
    QCOMPARE(EncoderProbe::encoderNameOfLine(QStringLiteral(" V..... = Video")), QString());
    QCOMPARE(EncoderProbe::encoderNameOfLine(QStringLiteral(" ------")), QString());
    QCOMPARE(EncoderProbe::encoderNameOfLine(QStringLiteral("Encoders:")), QString());
}

void tst_EncoderProbe::scenarios_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<EncoderList>("available");
    // The rows rely on a section for one encoder, such as [probe:libx264], taking precedence over
    // the plain [probe].
    QTest::newRow("some work") << QStringLiteral("[probe]\nexit 1\n"
                                                 "[probe:h264_nvenc]\nexit 0\n"
                                                 "[probe:libx264]\nexit 0\n")
                               << EncoderList{Encoder::Nvenc, Encoder::X264};
    // The runs end as X264, AMF, Media Foundation, NVENC, nearly the reverse of the expected list,
    // and the failed Quick Sync leaves a gap in the middle.
    QTest::newRow("results out of order")
        << QStringLiteral("[probe:libx264]\nexit 0\n"
                          "[probe:h264_amf]\nsleep 300\nexit 0\n"
                          "[probe:h264_mf]\nsleep 450\nexit 0\n"
                          "[probe:h264_nvenc]\nsleep 600\nexit 0\n"
                          "[probe:h264_qsv]\nexit 1\n")
        << EncoderList{Encoder::Nvenc, Encoder::Amf, Encoder::MediaFoundation, Encoder::X264};
    QTest::newRow("crash is not working")
        << QStringLiteral("[probe:h264_qsv]\ncrash\n[probe:h264_amf]\nabort\n")
        << EncoderList{Encoder::Nvenc, Encoder::MediaFoundation, Encoder::X264};
    QTest::newRow("nothing works")
        << QStringLiteral("[probe]\nerr no device\nexit 187\n") << EncoderList{};
}

void tst_EncoderProbe::scenarios()
{
    QFETCH(QString, scenario);
    QFETCH(EncoderList, available);
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", scenario.toUtf8());
    QCOMPARE(runProbe(QStringLiteral(KIRIMO_FAKE_FFMPEG)), onThisPlatform(available));
}

// Only the encoders that ffmpeg lists get a test encode; the others are not in it. A list that
// cannot be read, or names no encoder at all, decides nothing.
void tst_EncoderProbe::listDecides_data()
{
    // An encoder in neither list is one that is tested and fails, such as AMF in "two of them, one
    // fails".
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<EncoderList>("absent");
    QTest::addColumn<EncoderList>("available");
    const EncoderList all{Encoder::Nvenc, Encoder::Qsv, Encoder::Amf, Encoder::MediaFoundation,
                          Encoder::X264};
    QTest::newRow("x264 alone") << listing({Encoder::X264}) + QStringLiteral("[probe]\nexit 0\n")
                                << EncoderList{Encoder::Nvenc, Encoder::Qsv, Encoder::Amf,
                                               Encoder::MediaFoundation}
                                << EncoderList{Encoder::X264};
    QTest::newRow("two of them, one fails")
        << listing({Encoder::Amf, Encoder::X264}) +
               QStringLiteral("[probe]\nexit 0\n[probe:h264_amf]\nexit 1\n")
        << EncoderList{Encoder::Nvenc, Encoder::Qsv, Encoder::MediaFoundation}
        << EncoderList{Encoder::X264};
    // This list does name an encoder, mpeg4, so it counts as read: all of the table's encoders are
    // absent and no test encode runs.
    QTest::newRow("none of them") << QStringLiteral("[encoders]\nout  V....D mpeg4  x\n") << all
                                  << EncoderList{};
    // The libx264 line is valid, but the exit code 1 discards the list, so all encoders are tested
    // and not just X264.
    QTest::newRow("list fails") << QStringLiteral("[encoders]\nout  V....D libx264  x\nexit 1\n")
                                << EncoderList{} << all;
    QTest::newRow("list is empty")
        << QStringLiteral("[encoders]\nexit 0\n") << EncoderList{} << all;
    // A good line at the start does not save a list that is followed by this much output. The
    // smaller amount of noise in the next row is tolerated, and the line after it still counts.
    QTest::newRow("list followed by a flood")
        << listing({Encoder::X264}) + QStringLiteral("stdout 3000000\n") << EncoderList{} << all;
    QTest::newRow("list is noise")
        << QStringLiteral("[encoders]\nstdout 300000\nout\nout  V....D h264_nvenc  x\nexit 0\n")
        << EncoderList{Encoder::Qsv, Encoder::Amf, Encoder::MediaFoundation, Encoder::X264}
        << EncoderList{Encoder::Nvenc};
}

void tst_EncoderProbe::listDecides()
{
    QFETCH(QString, scenario);
    QFETCH(EncoderList, absent);
    QFETCH(EncoderList, available);
    // One log per row, since the fake adds a line for each run and lines from an earlier row would
    // upset the count below.
    const QString log = work.filePath(QStringLiteral("runs-%1.log").arg(QTest::currentDataTag()));
    qputenv("KIRIMO_FAKE_LOG", log.toLocal8Bit());
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", scenario.toUtf8());
    const EncoderList result = runProbe(QStringLiteral(KIRIMO_FAKE_FFMPEG));
    qunsetenv("KIRIMO_FAKE_LOG");
    QCOMPARE(result, onThisPlatform(available));

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList runs =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The list first, alone, then one test for each encoder that may be in ffmpeg.
    QCOMPARE(runs.first(), EncoderProbe::listArguments().join(QLatin1Char('\t')));
    // For "two of them, one fails" this gives 3: the list, AMF and X264. It also shows that a test
    // which fails by its exit code is not tried again.
    QCOMPARE(runs.size(), 1 + allEncoders().size() - onThisPlatform(absent).size());
    for (const Encoder encoder : allEncoders()) {
        const bool tested =
            runs.contains(EncoderProbe::testArguments(encoder).join(QLatin1Char('\t')));
        QCOMPARE(tested, !absent.contains(encoder));
        QCOMPARE(states.value(encoder), absent.contains(encoder)      ? EncoderState::NotInFfmpeg
                                        : available.contains(encoder) ? EncoderState::Works
                                                                      : EncoderState::Failed);
    }
}

void tst_EncoderProbe::hangingRunIsKilled()
{
    // The scenario holds for both tries, so the wait below allows two full time limits and some
    // slack.
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", "[probe:h264_nvenc]\nhang\n");
    // Killed at the time limit, then once more on its second try.
    QCOMPARE(runProbe(QStringLiteral(KIRIMO_FAKE_FFMPEG), 2 * ProbeTimeoutMs + 30000),
             onThisPlatform({Encoder::Qsv, Encoder::Amf, Encoder::MediaFoundation, Encoder::X264}));
    QCOMPARE(states.value(Encoder::Nvenc), EncoderState::Failed);
}

void tst_EncoderProbe::slowTestIsTriedAgain()
{
    // The first NVENC test waits past the time limit; the gate opens once its second try has
    // started, as for an encoder that was only slow among the others.
    const QString gate = work.filePath(QStringLiteral("gate"));
    const QString log = work.filePath(QStringLiteral("runs.log"));
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT",
            QStringLiteral("[probe:h264_nvenc]\nwaitfile %1\nexit 0\n").arg(gate).toUtf8());
    qputenv("KIRIMO_FAKE_LOG", QFile::encodeName(log));
    const QString nvencTest = EncoderProbe::testArguments(Encoder::Nvenc).join(QLatin1Char('\t'));
    const auto nvencRuns = [&log, &nvencTest] {
        QFile file(log);
        // The log does not exist until the fake's first run; 0 keeps the polling below going.
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(QString::fromUtf8(file.readAll())
                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       .count(nvencTest));
    };

    // runProbe() would block until the report, but here the gate has to be opened in the middle of
    // the run.
    EncoderProbe probe(QStringLiteral(KIRIMO_FAKE_FFMPEG), nullptr);
    QSignalSpy spy(&probe, &EncoderProbe::finished);
    probe.start();
    QTRY_COMPARE_WITH_TIMEOUT(nvencRuns(), 2, ProbeTimeoutMs + 30000);
    // The first try has already timed out, yet nothing may be reported while the second is
    // pending.
    QVERIFY(spy.isEmpty());
    // Opening for writing creates the file, which is all the fake waits for.
    QVERIFY(QFile(gate).open(QIODevice::WriteOnly));
    QVERIFY(spy.wait(30000));
    QCOMPARE(spy.at(0).at(0).value<EncoderList>(), onThisPlatform(allEncoders()));
    QCOMPARE(probe.encoderStates().value(Encoder::Nvenc), EncoderState::Works);
    QCOMPARE(nvencRuns(), 2);
}

void tst_EncoderProbe::cannotStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("missing") << work.filePath(QStringLiteral("no-ffmpeg-here"));
    QTest::newRow("folder") << work.path();
    // A marker, not a path: the test writes the file itself.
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
    // A program that cannot start must still lead to one report with an empty list; silence would
    // give {Encoder(-1)} and fail.
    QCOMPARE(runProbe(program), EncoderList{});
}

void tst_EncoderProbe::destroyedWhileRunning()
{
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", "[probe]\nhang\n");
    auto probe = std::make_unique<EncoderProbe>(QStringLiteral(KIRIMO_FAKE_FFMPEG), nullptr);
    QSignalSpy spy(probe.get(), &EncoderProbe::finished);
    probe->start();
    // Waits until the test encodes of all the platform's encoders are alive at the same time, so
    // the list run is over and the destructor has several children to deal with.
    QTRY_COMPARE(TestSupport::livingChildren().size(), allEncoders().size());
    probe.reset();
    // Checked without waiting: the children must be gone by the time the destructor returns.
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QCOMPARE(spy.size(), 0);
}

// The probe's processes and signals need an event loop but no display, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(tst_EncoderProbe)
#include "tst_encoderprobe.moc"
