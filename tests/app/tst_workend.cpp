/*
 * Checks, with tables of values and without a window, what is decided and said once a run of
 * compressions has ended. One table feeds a chosen action, the counts of a run and a closing flag
 * to powerActionAfter, another turns queue summaries into outcomes, and the last gives the notice
 * expected for each mix of counts. The Japanese texts are compared whole, so a change of wording
 * in the app has to be made here too. The tests share no state.
 */
#include "app/WorkEnd.h"

#include <QTest>

// A QTest column stores its values by metatype, so a type used in addColumn and QFETCH has to be
// known to Qt's metatype system.
Q_DECLARE_METATYPE(PowerAction)
Q_DECLARE_METATYPE(WorkOutcome)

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

// A chosen action is kept only if the window stays open, no video was stopped and at least one was
// done or failed. The counts stand in the order done, failed, stopped, skipped: {2, 1, 0, 0} still
// shuts down, while {4, 0, 1, 0} gives None although four videos were done.
void tst_WorkEnd::powerAction_data()
{
    QTest::addColumn<PowerAction>("chosen");
    QTest::addColumn<WorkOutcome>("outcome");
    QTest::addColumn<bool>("closing");
    QTest::addColumn<PowerAction>("expected");

    const PowerAction none = PowerAction::None;
    const PowerAction sleep = PowerAction::Sleep;
    const PowerAction off = PowerAction::ShutDown;
    QTest::newRow("nothing chosen") << none << WorkOutcome{3, 0, 0, 0} << false << none;
    QTest::newRow("sleep after the run") << sleep << WorkOutcome{3, 0, 0, 0} << false << sleep;
    QTest::newRow("shut down after the run") << off << WorkOutcome{3, 0, 0, 0} << false << off;
    QTest::newRow("failures do not keep it on") << off << WorkOutcome{2, 1, 0, 0} << false << off;
    // Nothing was done here, yet two failures count as work that ran, so the computer sleeps.
    QTest::newRow("every video failed") << sleep << WorkOutcome{0, 2, 0, 0} << false << sleep;
    QTest::newRow("some skipped, the rest done")
        << sleep << WorkOutcome{2, 0, 0, 1} << false << sleep;
    QTest::newRow("stopped by the user") << off << WorkOutcome{0, 0, 1, 0} << false << none;
    QTest::newRow("one row stopped, the rest done")
        << sleep << WorkOutcome{4, 0, 1, 0} << false << none;
    // Nothing was encoded: whoever started it has just seen that.
    QTest::newRow("every video skipped (limits refused)")
        << off << WorkOutcome{0, 0, 0, 3} << false << none;
    // The counts equal those of the plain sleep row; the closing flag alone turns the result into
    // None.
    QTest::newRow("the window is closing") << sleep << WorkOutcome{3, 0, 0, 0} << true << none;
}

void tst_WorkEnd::powerAction()
{
    QFETCH(PowerAction, chosen);
    QFETCH(WorkOutcome, outcome);
    QFETCH(bool, closing);
    QFETCH(PowerAction, expected);
    QCOMPARE(powerActionAfter(chosen, outcome, closing), expected);
}

// A done or failed row makes the run count as one that ran, skipped rows alone do not: {0, 2, 0,
// 0} gives true and {0, 0, 0, 5} gives false.
void tst_WorkEnd::outcomes_data()
{
    QTest::addColumn<QList<int>>("rows"); // done, failed, stopped, skipped of the summary
    QTest::addColumn<bool>("ran");

    QTest::newRow("one video done") << QList<int>{1, 0, 0, 0} << true;
    QTest::newRow("one video's limit refused") << QList<int>{0, 0, 0, 1} << false;
    // The four counts differ from each other, so two fields swapped in workOutcome would show in
    // the comparison.
    QTest::newRow("a list of every kind") << QList<int>{4, 2, 1, 3} << true;
    QTest::newRow("a list skipped whole") << QList<int>{0, 0, 0, 5} << false;
    QTest::newRow("a list that failed whole") << QList<int>{0, 2, 0, 0} << true;
}

void tst_WorkEnd::outcomes()
{
    QFETCH(QList<int>, rows);
    QFETCH(bool, ran);

    QueueSummary summary;
    summary.done = rows.at(0);
    summary.failed = rows.at(1);
    summary.stopped = rows.at(2);
    summary.skipped = rows.at(3);
    const WorkOutcome outcome = workOutcome(summary);
    // The list needs its own parentheses, because the preprocessor would take the commas inside
    // the braces as separators of macro arguments.
    QCOMPARE((QList<int>{outcome.done, outcome.failed, outcome.stopped, outcome.skipped}), rows);
    QCOMPARE(outcome.ranAnything(), ran);
}

// The leading number is the done count, or the failed count when nothing was done; the other
// counts are added only when above zero. So {2, 1, 3, 0} leads with 2 and adds 1 failed and 3
// stopped, while {0, 1, 1, 0} leads with the failure and adds 1 stopped.
void tst_WorkEnd::noticeText_data()
{
    QTest::addColumn<WorkOutcome>("outcome");
    QTest::addColumn<QString>("text");

    QTest::newRow("all done") << WorkOutcome{3, 0, 0, 0}
                              << QStringLiteral("圧縮が完了しました（3 本）");
    QTest::newRow("one") << WorkOutcome{1, 0, 0, 0} << QStringLiteral("圧縮が完了しました（1 本）");
    QTest::newRow("some failed") << WorkOutcome{2, 1, 0, 0}
                                 << QStringLiteral("圧縮が完了しました（2 本、1 本は失敗）");
    QTest::newRow("some failed, some stopped")
        << WorkOutcome{2, 1, 3, 0}
        << QStringLiteral("圧縮が完了しました（2 本、1 本は失敗、3 本は中止）");
    QTest::newRow("some skipped") << WorkOutcome{3, 0, 0, 1}
                                  << QStringLiteral("圧縮が完了しました（3 本、1 本はスキップ）");
    QTest::newRow("all failed") << WorkOutcome{0, 2, 0, 0}
                                << QStringLiteral("圧縮に失敗しました（2 本）");
    QTest::newRow("failed and stopped")
        << WorkOutcome{0, 1, 1, 0} << QStringLiteral("圧縮に失敗しました（1 本、1 本は中止）");
    QTest::newRow("failed and skipped")
        << WorkOutcome{0, 1, 0, 2} << QStringLiteral("圧縮に失敗しました（1 本、2 本はスキップ）");
    QTest::newRow("stopped") << WorkOutcome{0, 0, 2, 0} << QStringLiteral("圧縮を中止しました");
    // With nothing done, failed or stopped the text is empty, whether or not videos were skipped.
    QTest::newRow("nothing ran") << WorkOutcome{} << QString();
    QTest::newRow("everything skipped") << WorkOutcome{0, 0, 0, 2} << QString();
}

void tst_WorkEnd::noticeText()
{
    QFETCH(WorkOutcome, outcome);
    QFETCH(QString, text);
    QCOMPARE(workEndNoticeText(outcome), text);
}

void tst_WorkEnd::countdownTexts()
{
    QCOMPARE(workEndChoiceLabel(), QStringLiteral("終わったら:"));
    // The order is part of the contract: the tests of the actions select an entry by the integer
    // value of PowerAction, so the texts have to follow the order of the enum.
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
