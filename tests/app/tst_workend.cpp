#include "app/WorkEnd.h"

#include <QTest>

Q_DECLARE_METATYPE(PowerAction)

// What follows the end of the work: whether the computer sleeps or shuts down, and the notice.
class tst_WorkEnd : public QObject
{
    Q_OBJECT

private slots:
    void powerAction_data();
    void powerAction();
    void outcomes_data();
    void outcomes();
    void noticeText_data();
    void noticeText();
    void countdownTexts();
};

void tst_WorkEnd::powerAction_data()
{
    QTest::addColumn<PowerAction>("chosen");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("stopped");
    QTest::addColumn<bool>("closing");
    QTest::addColumn<PowerAction>("expected");

    const PowerAction none = PowerAction::None;
    const PowerAction sleep = PowerAction::Sleep;
    const PowerAction off = PowerAction::ShutDown;
    QTest::newRow("nothing chosen") << none << 3 << 0 << 0 << false << none;
    QTest::newRow("sleep after the run") << sleep << 3 << 0 << 0 << false << sleep;
    QTest::newRow("shut down after the run") << off << 3 << 0 << 0 << false << off;
    QTest::newRow("failures do not keep it on") << off << 2 << 1 << 0 << false << off;
    QTest::newRow("every video failed") << sleep << 0 << 2 << 0 << false << sleep;
    QTest::newRow("stopped by the user") << off << 0 << 0 << 1 << false << none;
    QTest::newRow("one row stopped, the rest done") << sleep << 4 << 0 << 1 << false << none;
    QTest::newRow("nothing ran (a limit refused)") << off << 0 << 0 << 0 << false << none;
    QTest::newRow("the window is closing") << sleep << 3 << 0 << 0 << true << none;
}

void tst_WorkEnd::powerAction()
{
    QFETCH(PowerAction, chosen);
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(int, stopped);
    QFETCH(bool, closing);
    QFETCH(PowerAction, expected);
    QCOMPARE(powerActionAfter(chosen, {done, failed, stopped}, closing), expected);
}

void tst_WorkEnd::outcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("failure"); // FailureKind
    QTest::addColumn<QList<int>>("counts");

    const int other = int(FailureKind::Other);
    QTest::newRow("done") << int(Succeeded) << other << QList<int>{1, 0, 0};
    QTest::newRow("failed") << int(Failed) << other << QList<int>{0, 1, 0};
    QTest::newRow("input not read")
        << int(Failed) << int(FailureKind::InputNotRead) << QList<int>{0, 1, 0};
    QTest::newRow("stopped") << int(Cancelled) << other << QList<int>{0, 0, 1};
    QTest::newRow("a limit refused before anything ran")
        << int(Failed) << int(FailureKind::LimitRefused) << QList<int>{0, 0, 0};
}

void tst_WorkEnd::outcomes()
{
    QFETCH(int, status);
    QFETCH(int, failure);
    QFETCH(QList<int>, counts);

    CompressResult result;
    result.status = CompressStatus(status);
    result.failure = FailureKind(failure);
    const WorkOutcome single = workOutcome(result);
    QCOMPARE((QList<int>{single.done, single.failed, single.stopped}), counts);

    QueueSummary summary;
    summary.done = 4;
    summary.failed = 2;
    summary.stopped = 1;
    summary.skipped = 3;
    const WorkOutcome run = workOutcome(summary);
    QCOMPARE((QList<int>{run.done, run.failed, run.stopped}), (QList<int>{4, 2, 1}));
}

void tst_WorkEnd::noticeText_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("stopped");
    QTest::addColumn<QString>("text");

    QTest::newRow("all done") << 3 << 0 << 0 << QStringLiteral("圧縮が完了しました（3 本）");
    QTest::newRow("one") << 1 << 0 << 0 << QStringLiteral("圧縮が完了しました（1 本）");
    QTest::newRow("some failed") << 2 << 1 << 0
                                 << QStringLiteral("圧縮が完了しました（2 本、1 本は失敗）");
    QTest::newRow("some failed, some stopped")
        << 2 << 1 << 3 << QStringLiteral("圧縮が完了しました（2 本、1 本は失敗、3 本は中止）");
    QTest::newRow("all failed") << 0 << 2 << 0 << QStringLiteral("圧縮に失敗しました（2 本）");
    QTest::newRow("failed and stopped")
        << 0 << 1 << 1 << QStringLiteral("圧縮に失敗しました（1 本、1 本は中止）");
    QTest::newRow("stopped") << 0 << 0 << 2 << QStringLiteral("圧縮を中止しました");
    QTest::newRow("nothing ran") << 0 << 0 << 0 << QString();
}

void tst_WorkEnd::noticeText()
{
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(int, stopped);
    QFETCH(QString, text);
    QCOMPARE(workEndNoticeText({done, failed, stopped}), text);
}

void tst_WorkEnd::countdownTexts()
{
    QCOMPARE(workEndChoiceLabel(), QStringLiteral("終わったら:"));
    QCOMPARE(workEndChoiceTexts(),
             (QStringList{QStringLiteral("何もしない"), QStringLiteral("スリープ"),
                          QStringLiteral("シャットダウン")}));
    QCOMPARE(countdownText(PowerAction::Sleep, 60), QStringLiteral("60 秒後にスリープします。"));
    QCOMPARE(countdownText(PowerAction::ShutDown, 7),
             QStringLiteral("7 秒後にシャットダウンします。"));
    QCOMPARE(actNowText(PowerAction::ShutDown), QStringLiteral("今すぐシャットダウン"));
    QCOMPARE(powerFailedText(PowerAction::Sleep), QStringLiteral("スリープできませんでした。"));
}

QTEST_GUILESS_MAIN(tst_WorkEnd)
#include "tst_workend.moc"
