/*
 * Checks two plain functions that need no ffmpeg: decideRunEnd(), which turns the facts about an
 * ended run into the next step, and stopDrainLimitMs(), which says how long a stopped run may take
 * to finish. Both are tested from tables. The rows of the first start from cleanRun() and change a
 * few facts through with(), so a row shows just what makes its decision differ.
 */
#include "engine/RunEnd.h"

#include <QTest>

// Needed for the types to be columns of a test table; it has to stand outside any namespace.
Q_DECLARE_METATYPE(RunFacts)
Q_DECLARE_METATYPE(RunDecision)

namespace {

// A run of the only pass that exited cleanly with 1000 bytes written at 10 s, no stop.
RunFacts cleanRun()
{
    RunFacts facts;
    facts.clean = true;
    facts.positionSec = 10;
    facts.fileExists = true;
    facts.fileBytes = 1000;
    return facts;
}

// Works on its own copy, so the base given stays as it was for the next rows. The change is a
// plain function pointer, so the lambdas passed in cannot capture anything.
RunFacts with(RunFacts facts, void (*change)(RunFacts &))
{
    change(facts);
    return facts;
}

} // namespace

// Qt Test calls each test slot once per row that its _data slot has added.
class TestRunEnd : public QObject
{
    Q_OBJECT

private slots:
    void decisions_data();
    void decisions();
    void stopDrain_data();
    void stopDrain();
};

void TestRunEnd::decisions_data()
{
    QTest::addColumn<RunFacts>("facts");
    QTest::addColumn<RunDecision>("decision");
    const RunFacts clean = cleanRun();
    // Gives both values the exact types of the columns, which Qt Test insists on.
    auto row = [](const char *name, const RunFacts &facts, RunDecision decision) {
        QTest::newRow(name) << facts << decision;
    };

    row("clean", clean, RunDecision::Verify);
    row("not started", with(clean, [](RunFacts &f) { f.failedToStart = true; }),
        RunDecision::FailToStart);
    row("failed", with(clean, [](RunFacts &f) { f.clean = false; }),
        RunDecision::RetryOrFailAttempt);
    row("empty file", with(clean, [](RunFacts &f) { f.fileBytes = 0; }),
        RunDecision::FailEmptyFile);
    row("file gone", with(clean, [](RunFacts &f) { f.fileExists = false; }),
        RunDecision::FailFileGone);
    // A write problem counts even though the run exited cleanly and left a file with bytes in it.
    row("disk full", with(clean, [](RunFacts &f) { f.writeProblem = WriteProblem::DiskFull; }),
        RunDecision::FailDiskFull);
    row("index not written",
        with(clean, [](RunFacts &f) { f.writeProblem = WriteProblem::Failed; }),
        RunDecision::FailWrite);
    row("input unreadable, failed",
        with(clean,
             [](RunFacts &f) {
                 f.inputReadError = true;
                 f.clean = false;
             }),
        RunDecision::FailInputRead);
    // What was saved may still be a video: the reading decides.
    row("input unreadable, file written", with(clean, [](RunFacts &f) { f.inputReadError = true; }),
        RunDecision::Verify);
    row("statistics refused",
        with(clean,
             [](RunFacts &f) {
                 f.pass = LimitPass::Final;
                 f.clean = false;
                 f.statisticsRefused = true;
             }),
        RunDecision::FailStatistics);

    // The run at the quality level under a limit of 900 bytes.
    const RunFacts atQuality = with(clean, [](RunFacts &f) {
        // The 1000 bytes of the clean run are over this limit, so the base itself leads to two
        // passes; exactly 900 still fits.
        f.pass = LimitPass::AtQuality;
        f.limitBytes = 900;
    });
    row("quality run over the limit", atQuality, RunDecision::TwoPasses);
    row("quality run within the limit", with(atQuality, [](RunFacts &f) { f.fileBytes = 900; }),
        RunDecision::Verify);
    row("quality run abandoned",
        with(atQuality,
             [](RunFacts &f) {
                 f.abandoned = true;
                 f.clean = false;
             }),
        RunDecision::TwoPasses);
    // A stop outweighs the second try: without stopAsked the same facts lead to two passes.
    row("quality run abandoned, stop asked",
        with(atQuality,
             [](RunFacts &f) {
                 f.abandoned = true;
                 f.clean = false;
                 f.stopAsked = true;
             }),
        RunDecision::Cancel);
    // A stop that came while ffmpeg finished a file over the limit: nothing fits to keep.
    row("quality run over the limit, stop asked while finishing",
        with(atQuality, [](RunFacts &f) { f.stopAsked = true; }), RunDecision::Cancel);

    // Stops.
    const RunFacts stopped = with(clean, [](RunFacts &f) {
        // stopAsked says that a stop was wanted, stopSent that it reached the run. Rows with only
        // the first are runs that were already finishing.
        f.stopAsked = true;
        f.stopSent = true;
    });
    row("stopped, part closed", stopped, RunDecision::VerifyPart);
    // A part is kept only if something was encoded, the run ended cleanly and the file was written
    // with bytes in it; this row and the next three each break one of these.
    row("stopped, nothing encoded", with(stopped, [](RunFacts &f) { f.positionSec = 0; }),
        RunDecision::Cancel);
    row("stopped, killed", with(stopped, [](RunFacts &f) { f.clean = false; }),
        RunDecision::Cancel);
    row("stopped, empty file", with(stopped, [](RunFacts &f) { f.fileBytes = 0; }),
        RunDecision::Cancel);
    row("stopped, write failed",
        with(stopped, [](RunFacts &f) { f.writeProblem = WriteProblem::Failed; }),
        RunDecision::Cancel);
    // The run was complete before the stop took effect, so the file is checked as a whole result
    // and not as a part.
    row("stopped after the run had ended", with(stopped, [](RunFacts &f) { f.ranToEnd = true; }),
        RunDecision::Verify);
    row("stopped after the quality run had ended over the limit",
        with(atQuality,
             [](RunFacts &f) {
                 f.stopAsked = true;
                 f.stopSent = true;
                 f.ranToEnd = true;
             }),
        RunDecision::VerifyPart);
    row("stop asked while finishing", with(clean, [](RunFacts &f) { f.stopAsked = true; }),
        RunDecision::Verify);
    row("stop asked while finishing, killed",
        with(clean,
             [](RunFacts &f) {
                 f.stopAsked = true;
                 f.clean = false;
             }),
        RunDecision::Cancel);

    // The analysis pass.
    const RunFacts analysis = with(clean, [](RunFacts &f) {
        // This pass leaves no output file, so a missing or empty file must not count as a failure
        // here.
        f.pass = LimitPass::Analysis;
        f.fileExists = false;
        f.fileBytes = 0;
    });
    row("analysis done", analysis, RunDecision::FinalPass);
    row("analysis stopped", with(analysis, [](RunFacts &f) { f.stopAsked = true; }),
        RunDecision::Cancel);
    // The stop comes before the failed start; without it the same facts give FailToStart, as the
    // next row shows.
    row("analysis stopped, not started",
        with(analysis,
             [](RunFacts &f) {
                 f.stopAsked = true;
                 f.failedToStart = true;
             }),
        RunDecision::Cancel);
    row("analysis not started", with(analysis, [](RunFacts &f) { f.failedToStart = true; }),
        RunDecision::FailToStart);
    row("analysis could not write",
        with(analysis, [](RunFacts &f) { f.writeProblem = WriteProblem::Failed; }),
        RunDecision::FailStatisticsWrite);
    // Unlike the only pass, which may be retried, a failed analysis ends the attempt.
    row("analysis failed", with(analysis, [](RunFacts &f) { f.clean = false; }),
        RunDecision::FailAttempt);
    row("analysis could not read the input",
        with(analysis,
             [](RunFacts &f) {
                 f.clean = false;
                 f.inputReadError = true;
             }),
        RunDecision::FailInputRead);
}

void TestRunEnd::decisions()
{
    QFETCH(RunFacts, facts);
    QFETCH(RunDecision, decision);
    QCOMPARE(decideRunEnd(facts), decision);
}

void TestRunEnd::stopDrain_data()
{
    // Values in the rows must have exactly the column's type, hence qint64(10000) for the run time
    // and 20.0 for the position.
    QTest::addColumn<double>("positionSec");
    QTest::addColumn<qint64>("runMs");
    QTest::addColumn<int>("limitMs");

    // The queue's 2 s of video at the run's speed, and 3 s more.
    QTest::newRow("twice real time") << 20.0 << qint64(10000) << 4000;
    QTest::newRow("real time") << 10.0 << qint64(10000) << 5000;
    // 1.5 s of video in 10 s is a speed of 0.15: 2000 / 0.15 is 13,333.3 ms, and with 3000 more
    // 16,333.3, rounded up to 16,334.
    QTest::newRow("0.15 of real time") << 1.5 << qint64(10000) << 16334;
    QTest::newRow("very fast") << 600.0 << qint64(10000) << 3034;
    // At a speed of 0.01 the queue alone would need 200 s, so the limit stops at 33 s. The same
    // value is used when position or time is zero and no speed can be worked out.
    QTest::newRow("very slow: capped") << 0.1 << qint64(10000) << 33000;
    QTest::newRow("no position yet") << 0.0 << qint64(10000) << 33000;
    QTest::newRow("no time yet") << 2.0 << qint64(0) << 33000;
}

void TestRunEnd::stopDrain()
{
    QFETCH(double, positionSec);
    QFETCH(qint64, runMs);
    QFETCH(int, limitMs);
    QCOMPARE(stopDrainLimitMs(positionSec, runMs), limitMs);
}

// No window is needed, so the test runs with a QCoreApplication.
QTEST_GUILESS_MAIN(TestRunEnd)
#include "tst_runend.moc"
