// The process wrapper on its own, driven by the stand-in ffmpeg: one ended() per run, nothing
// after it, and a stop request that waits for a working child and kills a silent one.
#include "process/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The stand-in reads its scenario from the environment; "other" runs use [default].
void setScenario(const QByteArray &text)
{
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", text);
}

} // namespace

class TestChildProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::watchProcessWarnings(); }
    void cleanup();

    void endsOnce_data();
    void endsOnce();
    void linesInOrderThenEnd();
    void outputAsErrorLines();
    void waitInsideALineEndsTheRun();
    void emptyWritesHoldNothingBack();
    void silentChildIsKilledAfterTheIdleLimit();
    void timeLimit();
    void destroyedWhileRunning();
    void killOfAnExitedChild();
};

void TestChildProcess::cleanup()
{
    TestSupport::verifyClean();
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
}

void TestChildProcess::endsOnce_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<bool>("clean");
    QTest::addColumn<bool>("failedToStart");
    QTest::addColumn<int>("exitCode");

    const QString fake = QStringLiteral(KIRIMO_FAKE_FFMPEG);
    QTest::newRow("exit 0") << fake << QByteArray("[default]\nexit 0\n") << true << false << 0;
    QTest::newRow("exit 3") << fake << QByteArray("[default]\nexit 3\n") << false << false << 3;
    QTest::newRow("crash") << fake << QByteArray("[default]\ncrash\n") << false << false << -1;
    QTest::newRow("missing program")
        << QStringLiteral("/nonexistent/ffmpeg") << QByteArray() << false << true << -1;
}

void TestChildProcess::endsOnce()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, scenario);
    QFETCH(bool, clean);
    QFETCH(bool, failedToStart);
    QFETCH(int, exitCode);
    setScenario(scenario);

    ChildProcess run;
    QSignalSpy ended(&run, &ChildProcess::ended);
    run.start(program, {QStringLiteral("-version")});
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    QTest::qWait(100);
    QCOMPARE(ended.size(), 1);
    const auto end = ended.first().first().value<ChildEnd>();
    QCOMPARE(end.clean(), clean);
    QCOMPARE(end.failedToStart, failedToStart);
    if (!end.crashed && !failedToStart)
        QCOMPARE(end.exitCode, exitCode);
    QVERIFY(!run.isRunning());
    QVERIFY(run.hasEnded());
}

void TestChildProcess::linesInOrderThenEnd()
{
    setScenario("[default]\nraw one\\r\\ntwo\\rthr\nsleep 30\nraw ee\\n\\nfour\nexit 0\n");
    ChildProcess run;
    QStringList events;
    connect(&run, &ChildProcess::standardErrorLine, this,
            [&events](const QString &line) { events.append(line); });
    connect(&run, &ChildProcess::ended, this,
            [&events](const ChildEnd &) { events.append(QStringLiteral("ended")); });
    run.start(QStringLiteral(KIRIMO_FAKE_FFMPEG), {});
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("ended")), 30000);
    // The last line had no end; it still comes before ended().
    QCOMPARE(events, (QStringList{"one", "two", "three", "four", "ended"}));
}

// Standard output joins standard error: both in the order written, as lines, and a flood of
// standard output is read through without being kept.
void TestChildProcess::outputAsErrorLines()
{
    setScenario("[default]\nout one\nerr two\nout three\nstdout 20000000\nout\nout four\n");
    ChildProcess run;
    run.setOutputAsErrorLines(true);
    QStringList events;
    connect(&run, &ChildProcess::standardErrorLine, this, [&events](const QString &line) {
        events.append(line.size() > 100 ? QStringLiteral("long") : line);
    });
    connect(&run, &ChildProcess::ended, this,
            [&events](const ChildEnd &) { events.append(QStringLiteral("ended")); });
    run.start(QStringLiteral(KIRIMO_FAKE_FFMPEG), {});
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("ended")), 60000);
    QCOMPARE(events, (QStringList{"one", "two", "three", "long", "four", "ended"}));

    // With a limit, the child that writes more is ended before it is done.
    ChildProcess limited;
    limited.setOutputAsErrorLines(true);
    limited.setOutputLimit(100000);
    QSignalSpy ended(&limited, &ChildProcess::ended);
    limited.start(QStringLiteral(KIRIMO_FAKE_FFMPEG), {});
    QVERIFY(ended.wait(60000));
    const auto end = ended.first().first().value<ChildEnd>();
    QVERIFY(end.killed);
    QVERIFY(!end.clean());
}

void TestChildProcess::waitInsideALineEndsTheRun()
{
    // Many lines in one read; the receiver of the first one blocks until the run is over.
    setScenario("[default]\nraw a\\nb\\nc\\nd\\ne\\n\nwaitq\nexit 0\n");
    ChildProcess run;
    QStringList events;
    connect(&run, &ChildProcess::standardErrorLine, this, [&](const QString &line) {
        events.append(line);
        if (line == QLatin1String("a")) {
            run.requestStop("q");
            QVERIFY(run.waitForEnded());
        }
    });
    connect(&run, &ChildProcess::ended, this,
            [&events](const ChildEnd &) { events.append(QStringLiteral("ended")); });
    run.start(QStringLiteral(KIRIMO_FAKE_FFMPEG), {});
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("ended")), 30000);
    QTest::qWait(100);
    QCOMPARE(events, (QStringList{"a", "b", "c", "d", "e", "ended"}));
}

void TestChildProcess::emptyWritesHoldNothingBack()
{
    // On Windows an empty write can complete the pending read of standard error with no bytes;
    // the line after it must still arrive while the child runs, not only once it has ended.
    // (Wine completes no read for an empty write, so there this shows only that they do no
    // harm; tst_pipereadloop covers the decision itself.)
    setScenario("[default]\nempty 3\nerr after the empty writes\nwaitq\nempty 1\nerr last\n"
                "exit 0\n");
    ChildProcess run;
    QStringList lines;
    connect(&run, &ChildProcess::standardErrorLine, this,
            [&lines](const QString &line) { lines.append(line); });
    QSignalSpy ended(&run, &ChildProcess::ended);
    run.start(QStringLiteral(KIRIMO_FAKE_FFMPEG), {});
    QTRY_COMPARE_WITH_TIMEOUT(lines, QStringList{"after the empty writes"}, 30000);
    QVERIFY(run.isRunning());
    run.write("q");
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    QVERIFY(ended.first().first().value<ChildEnd>().clean());
    QCOMPARE(lines, (QStringList{"after the empty writes", "last"}));
}

void TestChildProcess::silentChildIsKilledAfterTheIdleLimit()
{
    setScenario("[default]\nhang\n");
    ChildProcess run;
    QSignalSpy ended(&run, &ChildProcess::ended);
    run.start(QStringLiteral(KIRIMO_FAKE_FFMPEG), {});
    QTRY_VERIFY_WITH_TIMEOUT(run.isRunning(), 30000);
    QElapsedTimer clock;
    clock.start();
    run.requestStop("q", 1000);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ended.first().first().value<ChildEnd>().killed);
}

void TestChildProcess::timeLimit()
{
    setScenario("[default]\nhang\n");
    ChildProcess run;
    run.setTimeLimit(500);
    QSignalSpy ended(&run, &ChildProcess::ended);
    run.start(QStringLiteral(KIRIMO_FAKE_FFMPEG), {});
    // The blocking wait applies the limit too, as timers do not fire while it blocks.
    QVERIFY(run.waitForEnded());
    QCOMPARE(ended.size(), 1);
    const auto end = ended.first().first().value<ChildEnd>();
    QVERIFY(end.killed);
    QVERIFY(!end.clean());
}

void TestChildProcess::destroyedWhileRunning()
{
    setScenario("[default]\nhang\n");
    auto *run = new ChildProcess;
    QSignalSpy ended(run, &ChildProcess::ended);
    run->start(QStringLiteral(KIRIMO_FAKE_FFMPEG), {});
    QTRY_VERIFY_WITH_TIMEOUT(run->isRunning(), 30000);
    QSignalSpy destroyed(run, &QObject::destroyed);
    delete run;
    QCOMPARE(destroyed.size(), 1);
    QCOMPARE(ended.size(), 0);
    QVERIFY(TestSupport::livingChildren().isEmpty());
}

// A kill that reaches a child after it has exited by itself, before its end was noticed (a stop
// as ffmpeg exits), leaves the run as it ended: clean.
void TestChildProcess::killOfAnExitedChild()
{
#ifdef Q_OS_WIN
    QSKIP("the child's exit is seen from /proc");
#else
    setScenario("[default]\nexit 0\n");
    ChildProcess child;
    QSignalSpy ended(&child, &ChildProcess::ended);
    child.start(QStringLiteral(KIRIMO_FAKE_FFMPEG), {});
    QVERIFY(child.isRunning());
    // No event is handled here: the child exits while the wrapper still counts it as running.
    for (int i = 0; i < 3000 && !TestSupport::livingChildren().isEmpty(); ++i)
        QTest::qSleep(10);
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QVERIFY(child.isRunning());
    child.kill();
    QTRY_COMPARE(ended.size(), 1);
    const ChildEnd end = ended.first().first().value<ChildEnd>();
    QVERIFY(!end.killed);
    QVERIFY(end.clean());
#endif
}

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
