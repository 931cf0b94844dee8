// The decisions of the Windows standard-error pipe's reading, driven through every way a read
// comes back: a read that completes without bytes before the end must be followed by another.
#include "process/PipeReadLoop.h"

#include <QStringList>
#include <QTest>

using Result = PipeReadLoop::Result;
using Step = PipeReadLoop::Step;

namespace {

Result resultNamed(const QString &name)
{
    if (name == QLatin1String("pending"))
        return Result::Pending;
    if (name == QLatin1String("bytes"))
        return Result::Bytes;
    if (name == QLatin1String("zero"))
        return Result::NoBytes;
    return Result::Closed;
}

QString stepName(Step step)
{
    switch (step) {
    case Step::Wait:
        return QStringLiteral("wait");
    case Step::Deliver:
        return QStringLiteral("deliver");
    case Step::ReadAgain:
        return QStringLiteral("again");
    case Step::Finish:
        return QStringLiteral("finish");
    }
    return {};
}

} // namespace

class TestPipeReadLoop : public QObject
{
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void sequence_data();
    void sequence();
};

void TestPipeReadLoop::classify_data()
{
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("incomplete");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("expected");

    QTest::newRow("bytes") << true << false << qint64(17) << int(Result::Bytes);
    QTest::newRow("no bytes, pipe open") << true << false << qint64(0) << int(Result::NoBytes);
    QTest::newRow("still in progress") << false << true << qint64(0) << int(Result::Pending);
    QTest::newRow("broken pipe") << false << false << qint64(0) << int(Result::Closed);
}

void TestPipeReadLoop::classify()
{
    QFETCH(bool, succeeded);
    QFETCH(bool, incomplete);
    QFETCH(qint64, bytes);
    QFETCH(int, expected);
    QCOMPARE(int(PipeReadLoop::classify(succeeded, incomplete, bytes)), expected);
}

// Each row is what the reader meets, in order:
//   begin          the program's copy of the writing end is closed
//   ask:R          a read is asked for (only where one is wanted) and answers R
//   look:R         the read in progress is looked at and stands at R
//   take           the delivered piece is taken
// and, for each event, the step it led to ("-" for begin and take) and whether a read is
// wanted afterwards ("R") or not (".").
void TestPipeReadLoop::sequence_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("ended");

    QTest::newRow("no read before begin")
        << QStringList{"begin"} << QStringList{"-"} << "R" << false;
    QTest::newRow("bytes, held until taken")
        << QStringList{"begin", "ask:pending", "look:pending", "look:bytes", "take"}
        << QStringList{"-", "wait", "wait", "deliver", "-"} << "R...R" << false;
    QTest::newRow("no bytes: read again at once")
        << QStringList{"begin", "ask:pending", "look:zero", "ask:pending", "look:bytes"}
        << QStringList{"-", "wait", "again", "wait", "deliver"} << "R.R.." << false;
    QTest::newRow("no bytes twice, then the end")
        << QStringList{"begin",     "ask:pending", "look:zero",  "ask:pending",
                       "look:zero", "ask:pending", "look:closed"}
        << QStringList{"-", "wait", "again", "wait", "again", "wait", "finish"} << "R.R.R.."
        << true;
    QTest::newRow("broken pipe while reading")
        << QStringList{"begin", "ask:pending", "look:closed", "take"}
        << QStringList{"-", "wait", "finish", "-"} << "R..." << true;
    QTest::newRow("read refused at once")
        << QStringList{"begin", "ask:closed"} << QStringList{"-", "finish"} << "R." << true;
    QTest::newRow("late look at a collected read")
        << QStringList{"begin", "ask:pending", "look:bytes", "look:bytes", "take"}
        << QStringList{"-", "wait", "deliver", "wait", "-"} << "R...R" << false;
    QTest::newRow("late look after the end")
        << QStringList{"begin", "ask:pending", "look:closed", "look:zero"}
        << QStringList{"-", "wait", "finish", "finish"} << "R..." << true;
}

void TestPipeReadLoop::sequence()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, steps);
    QFETCH(QString, wanted);
    QFETCH(bool, ended);
    QCOMPARE(steps.size(), events.size());
    QCOMPARE(wanted.size(), events.size());

    PipeReadLoop loop;
    QVERIFY(!loop.wantsRead());
    QStringList seen;
    QString wantedSeen;
    for (const QString &event : events) {
        if (event == QLatin1String("begin")) {
            loop.begin();
            seen << QStringLiteral("-");
        } else if (event == QLatin1String("take")) {
            loop.pieceTaken();
            seen << QStringLiteral("-");
        } else if (event.startsWith(QLatin1String("ask:"))) {
            QVERIFY2(loop.wantsRead(), qPrintable(event));
            seen << stepName(loop.readAsked(resultNamed(event.mid(4))));
        } else {
            seen << stepName(loop.readLookedAt(resultNamed(event.mid(5))));
        }
        wantedSeen += QLatin1Char(loop.wantsRead() ? 'R' : '.');
    }
    QCOMPARE(seen, steps);
    QCOMPARE(wantedSeen, wanted);
    QCOMPARE(loop.hasEnded(), ended);
    QCOMPARE(loop.isReading(), false);
}

QTEST_GUILESS_MAIN(TestPipeReadLoop)

#include "tst_pipereadloop.moc"
