/*
 * Drives the handling of the end of the work through a real window, with recorders in place of the
 * system's power, keep-awake and notice services. A test picks an action in the combo box, reports
 * an ended run through workEnded, then answers the countdown box or looks at the notifier. The
 * power and keep-awake recorders write to one shared log, which makes the order of hold, release
 * and request checkable across both. Boxes are waited for before they are touched, so no test
 * relies on workEnded opening them at once.
 */
#include "app/WorkEndActions.h"
#include "tests/platform/Recorders.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Needed for the PowerAction columns of the data tables, and for reading the action back out of
// the signal's recorded arguments.
Q_DECLARE_METATYPE(PowerAction)

namespace {

// Keeps the notices in a list instead of showing them. The clicked signal comes from the base
// class, and a test emits it itself to play the user's click.
class RecordingNotifier : public WorkEndNotifier
{
public:
    using WorkEndNotifier::WorkEndNotifier;
    void notify(QWidget *, const QString &text) override { notices.append(text); }
    void withdraw() override { ++withdrawn; }

    QStringList notices;
    // Counts the calls; the tests ask only for more than zero, so a repeated withdrawal is
    // allowed.
    int withdrawn = 0;
};

} // namespace

// The choice of sleep or shut-down after the work, its countdown, and the notice of the end.
class tst_WorkEndActions : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs init and cleanup around each test function, and around each row of one with data,
    // so no choice, log entry or notice carries over.
    void init();
    void cleanup();

    void countdownRunsOut_data();
    void countdownRunsOut();
    void cancelled();
    void actNow();
    void refusedByTheSystem();
    void noCountdown_data();
    void noCountdown();
    void countdownOverAnOpenReport();
    void noticeOnlyWhileInactive();
    void clickedNoticeBringsTheWindowBack();

private:
    // Looks the box up by object name on each call and gives null when there is none, so the same
    // call serves to wait for its opening and for its end.
    QMessageBox *countdownBox() const
    {
        return window->findChild<QMessageBox *>(QStringLiteral("powerCountdown"));
    }
    // Uses the enum's value as the index of the entry, so it selects the right action only while
    // the box lists its entries in the order of PowerAction.
    void choose(PowerAction action)
    {
        window->findChild<QComboBox *>(QStringLiteral("workEndBox"))->setCurrentIndex(int(action));
    }

    // No test deletes actions or notifier; cleanup resets the window alone, and both pointers are
    // set anew by the next init.
    std::unique_ptr<QWidget> window;
    WorkEndActions *actions = nullptr;
    RecordingNotifier *notifier = nullptr;
    std::shared_ptr<QStringList> log;
};

void tst_WorkEndActions::init()
{
    log = std::make_shared<QStringList>();
    window = std::make_unique<QWidget>();
    actions = new WorkEndActions(window.get());
    // choose() searches below the window, so the choice has to be placed there before any test can
    // find its combo box.
    actions->choiceWidget()->setParent(window.get());
    // With true the request succeeds; refusedByTheSystem installs a recorder built with false to
    // reach the failure box.
    actions->setPowerControl(std::make_unique<RecordingPower>(log, true));
    actions->setKeepAwake(std::make_unique<RecordingKeepAwake>(log));
    notifier = new RecordingNotifier(actions);
    actions->setNotifier(notifier);
    window->show();
    window->activateWindow();
    // Whether a notice is given depends on the window being active, so each test starts with it
    // known to be in front.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void tst_WorkEndActions::cleanup()
{
    window.reset();
}

void tst_WorkEndActions::countdownRunsOut_data()
{
    QTest::addColumn<PowerAction>("action");
    QTest::addColumn<QString>("request");
    QTest::newRow("sleep") << PowerAction::Sleep << QStringLiteral("sleep");
    QTest::newRow("shut down") << PowerAction::ShutDown << QStringLiteral("shut down");
}

void tst_WorkEndActions::countdownRunsOut()
{
    QFETCH(PowerAction, action);
    QFETCH(QString, request);

    QSignalSpy requested(actions, &WorkEndActions::powerRequested);
    choose(action);
    // The three numbers are done, failed and stopped; the skipped count is left at its default.
    actions->workEnded({3, 0, 0}, false);
    // Awake from the end of the work, and the choice back to 何もしない for the next run.
    QCOMPARE(*log, QStringList{QStringLiteral("hold")});
    QCOMPARE(actions->chosen(), PowerAction::None);
    QTRY_VERIFY(countdownBox());
    QMessageBox *box = countdownBox();
    QCOMPARE(box->text(), countdownText(action, WorkEndActions::CountdownSeconds));
    // As the default button, cancel is what the Return key presses, so a stray key press cannot
    // start the action.
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("キャンセル"));
    QVERIFY(box->isModal());

    // A second of the countdown at a time: the text follows, and nothing is asked yet.
    actions->setCountdownTick(1);
    // The short tick lets the countdown run out within the default wait of QTRY_VERIFY, five
    // seconds. Exactly one request must have been signalled by then.
    QTRY_VERIFY(requested.count() == 1);
    QCOMPARE(requested.at(0).at(0).value<PowerAction>(), action);
    QVERIFY(requested.at(0).at(1).toBool());
    // Let go of the computer before asking for the action.
    QCOMPARE(*log, (QStringList{QStringLiteral("hold"), QStringLiteral("release"), request}));
    // The box may be deleted already or just hidden; either counts as closed.
    QTRY_VERIFY(!countdownBox() || !countdownBox()->isVisible());
}

void tst_WorkEndActions::cancelled()
{
    choose(PowerAction::ShutDown);
    actions->workEnded({1, 0, 0}, false);
    QTRY_VERIFY(countdownBox());
    // Return reaches the default button and cancels. The log must then end with the release, with
    // no shut-down request after it.
    QTest::keyClick(countdownBox(), Qt::Key_Return);
    QTRY_COMPARE(*log, (QStringList{QStringLiteral("hold"), QStringLiteral("release")}));
    QCOMPARE(actions->chosen(), PowerAction::None);
    QTRY_VERIFY(!countdownBox() || !countdownBox()->isVisible());
}

void tst_WorkEndActions::actNow()
{
    choose(PowerAction::Sleep);
    actions->workEnded({1, 0, 0}, false);
    QTRY_VERIFY(countdownBox());
    // The tick is left alone here, so the request comes from the button and not from the countdown
    // running out.
    countdownBox()->findChild<QPushButton *>(QStringLiteral("actNowButton"))->click();
    QTRY_COMPARE(*log, (QStringList{QStringLiteral("hold"), QStringLiteral("release"),
                                    QStringLiteral("sleep")}));
}

void tst_WorkEndActions::refusedByTheSystem()
{
    actions->setPowerControl(std::make_unique<RecordingPower>(log, false));
    choose(PowerAction::Sleep);
    actions->workEnded({1, 0, 0}, false);
    QTRY_VERIFY(countdownBox());
    countdownBox()->findChild<QPushButton *>(QStringLiteral("actNowButton"))->click();
    QMessageBox *failed = nullptr;
    // The assignment is part of the awaited condition, so the lookup is repeated until a box turns
    // up.
    QTRY_VERIFY((failed = window->findChild<QMessageBox *>(QStringLiteral("powerFailed"))));
    QCOMPARE(failed->text(), QStringLiteral("スリープできませんでした。"));
    // The second half looks for a box of the same name. Waiting until this pointer turns null
    // makes sure that the later lookup cannot return the first box again.
    QPointer<QMessageBox> first = failed;
    failed->close();
    QTRY_VERIFY(!first);

    // Without the system's service the request is refused as well.
    actions->setPowerControl(nullptr);
    choose(PowerAction::ShutDown);
    actions->workEnded({1, 0, 0}, false);
    QTRY_VERIFY(countdownBox());
    countdownBox()->findChild<QPushButton *>(QStringLiteral("actNowButton"))->click();
    QTRY_VERIFY((failed = window->findChild<QMessageBox *>(QStringLiteral("powerFailed"))));
    QCOMPARE(failed->text(), QStringLiteral("シャットダウンできませんでした。"));
}

void tst_WorkEndActions::noCountdown_data()
{
    QTest::addColumn<PowerAction>("chosen");
    QTest::addColumn<int>("stopped");
    QTest::addColumn<bool>("closing");
    QTest::addColumn<PowerAction>("after");
    QTest::newRow("nothing chosen") << PowerAction::None << 0 << false << PowerAction::None;
    QTest::newRow("stopped by the user") << PowerAction::Sleep << 1 << false << PowerAction::None;
    QTest::newRow("closing") << PowerAction::ShutDown << 0 << true << PowerAction::None;
}

void tst_WorkEndActions::noCountdown()
{
    QFETCH(PowerAction, chosen);
    QFETCH(int, stopped);
    QFETCH(bool, closing);
    QFETCH(PowerAction, after);

    choose(chosen);
    actions->workEnded({2, 0, stopped}, closing);
    // Lets pending events run first, so that a box opened from the event loop would be there to be
    // noticed.
    QCoreApplication::processEvents();
    QVERIFY(!countdownBox());
    QVERIFY(log->isEmpty());
    // A stop or a closing window also resets the choice, though no countdown ran: {2, 0, 1} with
    // Sleep chosen ends at None.
    QCOMPARE(actions->chosen(), after);

    // Nothing ran at all (a size limit refused at the start): the choice stays for the run
    // that follows.
    choose(PowerAction::Sleep);
    actions->workEnded({0, 0, 0}, false);
    QCoreApplication::processEvents();
    QVERIFY(!countdownBox());
    QCOMPARE(actions->chosen(), PowerAction::Sleep);
}

void tst_WorkEndActions::countdownOverAnOpenReport()
{
    // The report of the run opens right after the end, modal, as the window's does; the
    // countdown opens over it and the report is still there afterwards.
    choose(PowerAction::Sleep);
    actions->workEnded({2, 1, 0}, false);
    QMessageBox report(QMessageBox::Information, QStringLiteral("Kirimo"), QStringLiteral("report"),
                       QMessageBox::Ok, window.get());
    bool reportOpenUnderCountdown = false;
    // Started before exec(), the timer fires inside the report's own event loop, which is the only
    // place where code can run while exec() blocks.
    QTimer::singleShot(0, &report, [&] {
        QTRY_VERIFY(countdownBox());
        reportOpenUnderCountdown = report.isVisible();
        countdownBox()->findChild<QPushButton *>(QStringLiteral("actNowButton"))->click();
        QTRY_VERIFY(log->contains(QStringLiteral("sleep")));
        QVERIFY(report.isVisible());
        report.accept();
    });
    report.exec();
    // The flag is set only inside the timer's function, so this also proves that the function got
    // as far as finding the countdown.
    QVERIFY(reportOpenUnderCountdown);
    QVERIFY(log->contains(QStringLiteral("sleep")));
}

void tst_WorkEndActions::noticeOnlyWhileInactive()
{
    // No action is chosen in this test, so only the notice is at work, and an active window gets
    // none.
    actions->workEnded({3, 0, 0}, false);
    QVERIFY(notifier->notices.isEmpty());

    // A second window takes the activation away, which puts the first one in the background
    // without hiding it.
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(!window->isActiveWindow());
    actions->workEnded({2, 1, 0}, false);
    QCOMPARE(notifier->notices,
             QStringList{QStringLiteral("圧縮が完了しました（2 本、1 本は失敗）")});
    // Nothing ran, or the window is closing: no notice.
    actions->workEnded({0, 0, 0}, false);
    actions->workEnded({1, 0, 0}, true);
    QCOMPARE(notifier->notices.size(), 1);

    // Back in front, the notice is withdrawn.
    window->activateWindow();
    QTRY_VERIFY(notifier->withdrawn > 0);

    window->showMinimized();
    actions->workEnded({0, 1, 0}, false);
    // Index 1 is the second notice, the first since the withdrawal. It is expected right after the
    // window is minimized, without a wait for the activation to change.
    QCOMPARE(notifier->notices.value(1), QStringLiteral("圧縮に失敗しました（1 本）"));
}

void tst_WorkEndActions::clickedNoticeBringsTheWindowBack()
{
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(!window->isActiveWindow());
    actions->workEnded({1, 0, 0}, false);
    QCOMPARE(notifier->notices.size(), 1);
    // A click on the notice has to do two things: activate the window again and withdraw the
    // notice.
    emit notifier->clicked();
    QTRY_VERIFY(window->isActiveWindow());
    QVERIFY(notifier->withdrawn > 0);
}

QTEST_MAIN(tst_WorkEndActions)
#include "tst_workendactions.moc"
