#include "app/Display.h"
#include "app/InfoTexts.h"
#include "engine/InputInspector.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Needed to take an InputInfo out of the QVariant in which the spy keeps the signal's arguments.
Q_DECLARE_METATYPE(InputInfo)

// The background reading of a chosen file: what it finds with the real ffmpeg, and that a
// newer choice, a cancel or the inspector's end leave no ffmpeg behind and no late report.
class TestInputInspector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void reads_data();
    void reads();
    void newerChoiceReplacesTheReading();
    void cancelEndsTheReading();
    void endsWithTheInspector();
    void ffmpegThatCannotStart();
    void readingThatCrashed();

private:
    QString makeFile(const QString &name, const QStringList &args);
    // A stand-in ffmpeg whose reading of any file takes a minute.
    void useSlowReading();

    QTemporaryDir dir;
};

void TestInputInspector::initTestCase()
{
    // QSignalSpy copies arguments by their type's registration at run time, so this has to happen
    // before the first spy is made.
    qRegisterMetaType<InputInfo>();
    TestSupport::watchProcessWarnings();
    QVERIFY(dir.isValid());
}

void TestInputInspector::cleanup()
{
    // Runs after each test and each table row, also a failed one, so that no script reaches the
    // next reading.
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    TestSupport::verifyClean();
}

QString TestInputInspector::makeFile(const QString &name, const QStringList &args)
{
    return TestSupport::makeInputFile(dir.filePath(name), args);
}

void TestInputInspector::useSlowReading()
{
    // A child inherits the environment as it is when it starts, so this must come before inspect.
    // The 60 seconds are longer than any wait in these tests: a reading that is not ended cannot
    // finish by itself unnoticed.
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", "[inspect]\nsleep 60000\n");
}

void TestInputInspector::reads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line"); // %1: the file's size

    QTest::newRow("mp4") << "clip.mp4" << QStringList{"-f",      "lavfi",
                                                      "-i",      "testsrc2=s=320x240:r=25:d=12",
                                                      "-f",      "lavfi",
                                                      "-i",      "sine=d=12",
                                                      "-c:v",    "libx264",
                                                      "-preset", "ultrafast",
                                                      "-c:a",    "aac"}
                         << "320 × 240・25 fps・12秒・H.264 / AAC・%1";
    // The rate 30000/1001 is shown rounded as 29.97, and 75 seconds as 1 minute 15.
    QTest::newRow("mkv, over a minute, NTSC rate")
        << "clip.mkv"
        << QStringList{"-f",   "lavfi",   "-i",      "testsrc2=s=640x360:r=30000/1001:d=75",
                       "-f",   "lavfi",   "-i",      "sine=d=75",
                       "-c:v", "libx264", "-preset", "ultrafast",
                       "-c:a", "flac"}
        << "640 × 360・29.97 fps・1分15秒・H.264 / FLAC・%1";
    QTest::newRow("no audio") << "silent.mkv"
                              << QStringList{"-f",   "lavfi", "-i", "testsrc2=s=160x120:r=10:d=3",
                                             "-c:v", "mpeg4"}
                              << "160 × 120・10 fps・3秒・MPEG-4 / 音声なし・%1";
    QTest::newRow("sound only") << "song.mp2"
                                << QStringList{"-f", "lavfi", "-i", "sine=d=3", "-c:a", "mp2"}
                                << "映像が入っていないファイルです（音声だけのファイルです）。";
    QTest::newRow("text") << "notes.mp4" << QStringList() << "動画として読めないファイルです";
}

void TestInputInspector::reads()
{
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    const QString path = TestSupport::makeInputFile(dir.filePath(name), args);

    InputInspector inspector;
    QSignalSpy spy(&inspector, &InputInspector::inspected);
    inspector.inspect(TestSupport::ffmpeg(), path);
    // inspect returns before the reading is done; the result comes later through the event loop.
    QVERIFY(inspector.isRunning());
    QVERIFY(spy.wait(30000));
    QCOMPARE(spy.size(), 1);
    QVERIFY(!inspector.isRunning());
    QCOMPARE(spy.at(0).at(0).toString(), path);
    const auto info = spy.at(0).at(1).value<InputInfo>();
    const qint64 size = QFileInfo(path).size();
    // Two of the rows expect a message without a size. QString::arg needs a place to fill and
    // would print a warning there, so those lines are used as they are. The size is taken from the
    // file, since an encoder's output is not the same everywhere.
    QCOMPARE(inputInfoText(info, size),
             line.contains(QStringLiteral("%1")) ? line.arg(formatSize(size)) : line);
}

void TestInputInspector::newerChoiceReplacesTheReading()
{
    const QString first =
        makeFile(QStringLiteral("first.mp4"), {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=1"});
    const QString second = makeFile(QStringLiteral("second.mp4"),
                                    {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=10:d=2"});
    useSlowReading();
    InputInspector inspector;
    QSignalSpy spy(&inspector, &InputInspector::inspected);
    inspector.inspect(QStringLiteral(KIRIMO_FAKE_FFMPEG), first);
    QTRY_COMPARE(TestSupport::livingChildren().size(), 1);

    inspector.inspect(TestSupport::ffmpeg(), second);
    QVERIFY(spy.wait(30000));
    // Leaves time for a late report of the first reading, which would raise the count below to 2.
    QTest::qWait(200);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), second);
    // The two clips differ in size, so 320x240 shows that the contents, and not just the path, are
    // those of the second.
    QCOMPARE(displaySize(*spy.at(0).at(1).value<InputInfo>().mainVideo()), QSize(320, 240));
    QVERIFY(TestSupport::livingChildren().isEmpty());
}

void TestInputInspector::cancelEndsTheReading()
{
    useSlowReading();
    InputInspector inspector;
    QSignalSpy spy(&inspector, &InputInspector::inspected);
    inspector.inspect(QStringLiteral(KIRIMO_FAKE_FFMPEG), dir.filePath(QStringLiteral("any.mp4")));
    QTRY_COMPARE(TestSupport::livingChildren().size(), 1);
    inspector.cancel();
    QVERIFY(!inspector.isRunning());
    // Checked without any wait: the process must be gone by the time cancel returns.
    QVERIFY(TestSupport::livingChildren().isEmpty());
    // Lets the event loop deliver a report that might already have been on its way when the
    // reading was cancelled.
    QTest::qWait(300);
    QCOMPARE(spy.size(), 0);
    inspector.cancel(); // nothing to end: nothing happens
}

void TestInputInspector::endsWithTheInspector()
{
    useSlowReading();
    auto inspector = std::make_unique<InputInspector>();
    inspector->inspect(QStringLiteral(KIRIMO_FAKE_FFMPEG), dir.filePath(QStringLiteral("any.mp4")));
    QTRY_COMPARE(TestSupport::livingChildren().size(), 1);
    // The destructor has to end the child itself, as no event loop runs between here and the
    // check.
    inspector.reset();
    QVERIFY(TestSupport::livingChildren().isEmpty());
}

void TestInputInspector::ffmpegThatCannotStart()
{
    InputInspector inspector;
    QSignalSpy spy(&inspector, &InputInspector::inspected);
    inspector.inspect(dir.filePath(QStringLiteral("no-such-ffmpeg")),
                      dir.filePath(QStringLiteral("any.mp4")));
    // Not spy.wait, which waits for a further signal: a failed start may be reported while inspect
    // is still running, and the wait would then miss it.
    QTRY_COMPARE(spy.size(), 1);
    const auto info = spy.at(0).at(1).value<InputInfo>();
    QVERIFY(!info.opened);
    // Not "not a video": the file was never looked at.
    QCOMPARE(info.readingEnd, ReadingEnd::FailedToStart);
    QVERIFY(!inspector.isRunning());
}

void TestInputInspector::readingThatCrashed()
{
    // The stand-in crashes halfway through the description of a video.
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT",
            "[inspect]\nerr Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n"
            "err   Stream #0:0: Video: h264 (High), yuv420p(progressive), 320x240, 25 fps\n"
            "crash\n");
    const QString path =
        makeFile(QStringLiteral("crash.mp4"), {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=1"});
    InputInspector inspector;
    QSignalSpy spy(&inspector, &InputInspector::inspected);
    inspector.inspect(QStringLiteral(KIRIMO_FAKE_FFMPEG), path);
    QVERIFY(spy.wait(30000));
    const auto info = spy.at(0).at(1).value<InputInfo>();
    // What it had read of the video counts for nothing.
    QCOMPARE(info.readingEnd, ReadingEnd::Crashed);
    // The stream line was complete before the crash, so this holds only if a crashed reading's
    // streams are discarded.
    QVERIFY(!info.hasVideo());
    // The reading knows which version of the file it read.
    QVERIFY(info.stamp.isValid());
    QVERIFY(info.stamp == fileStamp(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("x");
    // QFile buffers what is written, so the new stamp can be taken only after the byte has reached
    // the file.
    file.close();
    QVERIFY(info.stamp != fileStamp(path));
}

QTEST_GUILESS_MAIN(TestInputInspector)
#include "tst_inputinspector.moc"
