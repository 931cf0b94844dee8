/*
 * Drives JobIndicators in two ways and compares what it tells the recording services with a list
 * of expected calls. The sequence rows call it directly, so they can check each value exactly; the
 * window rows run whole jobs in a MainWindow with a fake ffmpeg and compare the calls without
 * their values. Both ways write into the one log of the test object, which cleanup empties after
 * each row. The services have to be put in place while no job is running, since a running job
 * keeps the ones it began with.
 */
#include "app/AppIdentity.h"
#include "app/MainWindow.h"
#include "platform/JobIndicators.h"
#include "tests/platform/Recorders.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

// What the system is told of the window's job: the computer is kept awake from the start of
// the job to its end, whatever the end, and the taskbar button follows the job.
class tst_JobIndicators : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void sequence_data();
    void sequence();
    void servicesOnlyReplacedBetweenJobs();

    void everyEndOfAWindowJob_data();
    void everyEndOfAWindowJob();
    void windowGivesItsNativeWindow();

private:
    void makeWindow(const QByteArray &scenario);
    // The log's entries without the values.
    static QStringList withoutValues(const QStringList &log);

    // Holds the settings, the input and its result for all rows; the directory below holds the
    // fake ffmpeg that makeWindow puts on the PATH.
    QTemporaryDir work;
    QTemporaryDir fakePath;
    std::unique_ptr<MainWindow> window;
    // Each recorder shares ownership of this list, so entries written while the indicators are
    // being destroyed can still be read afterwards. It is emptied between rows, not replaced.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
};

void tst_JobIndicators::initTestCase()
{
    applyApplicationIdentity();
    TestSupport::watchProcessWarnings();
    QVERIFY(work.isValid());
    QVERIFY(fakePath.isValid());
    // Has to come before the first makeWindow, which clears QSettings without naming a file.
    TestSupport::isolateSettings(work.filePath(QStringLiteral("settings")));
    QVERIFY(TestSupport::installProgram(QStringLiteral(KIRIMO_FAKE_FFMPEG),
                                        fakePath.filePath(TestSupport::ffmpegFileName())));
}

void tst_JobIndicators::cleanup()
{
    // The window goes first, because its end may still write to the log; clearing the log earlier
    // would leave those entries to the next row.
    window.reset();
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    log->clear();
    TestSupport::verifyClean();
}

// How often a running process reports progress is not fixed, so window jobs are compared without
// the numbers: "state Normal", "value 500", "release" becomes "state Normal", "release".
QStringList tst_JobIndicators::withoutValues(const QStringList &entries)
{
    QStringList kept;
    for (const QString &entry : entries) {
        if (!entry.startsWith(QLatin1String("value ")))
            kept.append(entry);
    }
    return kept;
}

void tst_JobIndicators::sequence_data()
{
    // Events: start, progress:P, stop, end:ok, end:failed, closed (the report), destroy.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("calls");
    // Events contain no spaces and are split at them; calls such as "state Normal" do, so those
    // are split at commas.
    const auto list = [](const char *text) {
        return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    const auto calls = [](const char *text) {
        return QString::fromLatin1(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
    };

    // Percent becomes permille, and a value equal to the last one is not sent again: 43.14 and
    // 43.12 both give 431, which is expected once.
    QTest::newRow("finished") << list("start progress:0 progress:43.14 progress:43.12 "
                                      "progress:100 end:ok")
                              << calls("hold,state Indeterminate,state Normal,value 0,"
                                       "value 431,value 1000,release,state None");
    // A progress of -1 stands for an unknown length: the button stays indeterminate and no value
    // is sent.
    QTest::newRow("length unknown") << list("start progress:-1 progress:-1 end:ok")
                                    << calls("hold,state Indeterminate,release,state None");
    QTest::newRow("length learnt late")
        << list("start progress:-1 progress:12 end:ok")
        << calls("hold,state Indeterminate,state Normal,value 120,release,state None");
    // The release comes before the red state, so an open report does not keep the computer awake.
    // The value 200 is sent again after the change of state, and the button is cleared when the
    // report is closed.
    QTest::newRow("failed, red until the report is closed")
        << list("start progress:20 end:failed closed")
        << calls("hold,state Indeterminate,state Normal,value 200,release,state Error,"
                 "value 200,state None");
    // With no known progress to show, the value is set to 1000 so that the colour fills the whole
    // button.
    QTest::newRow("failed before any progress: all red")
        << list("start end:failed closed")
        << calls("hold,state Indeterminate,release,state Error,value 1000,state None");
    // The stop repeats the value 300 under the new state, later progress still moves it to 310,
    // and the second stop adds no call.
    QTest::newRow("stopped, progress goes on yellow")
        << list("start progress:30 stop progress:31 stop end:ok")
        << calls("hold,state Indeterminate,state Normal,value 300,state Paused,value 300,"
                 "value 310,release,state None");
    QTest::newRow("stopped while the input is read")
        << list("start stop end:ok")
        << calls("hold,state Indeterminate,state Paused,value 1000,"
                 "release,state None");
    QTest::newRow("stopped with the length unknown")
        << list("start progress:-1 stop progress:-1 end:ok")
        << calls("hold,state Indeterminate,state Paused,value 1000,release,state None");
    // A failure wins over the earlier stop: the state turns from Paused to Error and keeps the
    // last value, 500.
    QTest::newRow("a stop that ends in a failure")
        << list("start progress:50 stop end:failed closed")
        << calls("hold,state Indeterminate,state Normal,value 500,state Paused,value 500,"
                 "release,state Error,value 500,state None");
    // Neither the second start nor the second end adds a call, so hold and release stay paired.
    QTest::newRow("a second start while running")
        << list("start start progress:10 end:ok end:ok")
        << calls("hold,state Indeterminate,state Normal,value 100,release,state None");
    QTest::newRow("nothing outside a job")
        << list("progress:50 stop end:ok end:failed closed") << QStringList();
    // The second job begins with a hold of its own and an indeterminate button; nothing is left
    // over from the first.
    QTest::newRow("two jobs")
        << list("start end:ok start progress:5 end:ok")
        << calls("hold,state Indeterminate,release,state None,hold,state Indeterminate,"
                 "state Normal,value 50,release,state None");
    // Destroying the indicators during a job has to give back the hold and clear the button, as an
    // ordinary end does.
    QTest::newRow("gone while running")
        << list("start progress:10 destroy")
        << calls("hold,state Indeterminate,state Normal,value 100,release,state None");
    QTest::newRow("gone while stopping")
        << list("start stop destroy")
        << calls("hold,state Indeterminate,state Paused,value 1000,release,state None");
    // The failure has already released the hold, so destruction only clears the red state and must
    // not release twice.
    QTest::newRow("gone with a failure shown")
        << list("start end:failed destroy")
        << calls("hold,state Indeterminate,release,state Error,value 1000,state None");
    QTest::newRow("gone after a job")
        << list("start end:ok destroy") << calls("hold,state Indeterminate,release,state None");
}

void tst_JobIndicators::sequence()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, calls);

    // Kept by pointer so that the "destroy" event can end it in the middle of a row.
    auto indicators = std::make_unique<JobIndicators>();
    indicators->setServices(std::make_unique<RecordingKeepAwake>(log),
                            std::make_unique<RecordingTaskbar>(log));
    // One call for each event. "destroy" leaves the pointer null, so it has to be the last event
    // of its row. A number is read from behind the nine characters of "progress:", and an unknown
    // word fails the row instead of being passed over.
    for (const QString &event : std::as_const(events)) {
        if (event == QLatin1String("start"))
            indicators->jobStarted();
        else if (event.startsWith(QLatin1String("progress:")))
            indicators->progressChanged(event.mid(9).toDouble());
        else if (event == QLatin1String("stop"))
            indicators->stopRequested();
        else if (event == QLatin1String("end:ok"))
            indicators->jobEnded(false);
        else if (event == QLatin1String("end:failed"))
            indicators->jobEnded(true);
        else if (event == QLatin1String("closed"))
            indicators->reportClosed();
        else if (event == QLatin1String("destroy"))
            indicators.reset();
        else
            QFAIL(qPrintable(event));
    }
    // Rows without "destroy" are compared while the indicators still live, so calls made by their
    // destructor do not count here.
    QCOMPARE(*log, calls);
}

void tst_JobIndicators::servicesOnlyReplacedBetweenJobs()
{
    // A second log tells which pair of services a call went to.
    auto other = std::make_shared<QStringList>();
    JobIndicators indicators;
    indicators.setServices(std::make_unique<RecordingKeepAwake>(log),
                           std::make_unique<RecordingTaskbar>(log));
    indicators.jobStarted();
    // Replacing the services now would lose the release of what the first one holds.
    indicators.setServices(std::make_unique<RecordingKeepAwake>(other),
                           std::make_unique<RecordingTaskbar>(other));
    indicators.jobEnded(false);
    QCOMPARE(*log, QStringList({QStringLiteral("hold"), QStringLiteral("state Indeterminate"),
                                QStringLiteral("release"), QStringLiteral("state None")}));
    QVERIFY(other->isEmpty());

    // Without services nothing is held or shown, and nothing fails.
    indicators.setServices(nullptr, nullptr);
    indicators.jobStarted();
    indicators.progressChanged(50);
    indicators.jobEnded(true);
    indicators.reportClosed();
    // Still the four entries of the first job: neither taking the idle services away nor the job
    // without services wrote anything.
    QCOMPARE(log->size(), 4);
}

// Each window starts from empty settings. The PATH points at the fake ffmpeg only while the window
// is built and shown, then the real one is put back. The scenario stays in the environment, where
// processes started later inherit it, until cleanup removes it. The wait for the idle text keeps a
// test from acting on a window that is still starting up.
void tst_JobIndicators::makeWindow(const QByteArray &scenario)
{
    QSettings().clear();
    const QByteArray realPath = qgetenv("PATH");
    qputenv("PATH", fakePath.path().toLocal8Bit());
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT",
            TestSupport::withFakeReading(QString::fromUtf8(scenario)).toUtf8());
    window = std::make_unique<MainWindow>();
    window->show();
    qputenv("PATH", realPath);
    QTRY_COMPARE_WITH_TIMEOUT(window->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(),
                              QStringLiteral("待機中"), 60000);
}

void tst_JobIndicators::everyEndOfAWindowJob_data()
{
    QTest::addColumn<QByteArray>("scenario");
    // none, cancel, close (confirmed) or destroy (the window goes during the job).
    QTest::addColumn<QString>("action");
    // The button that answers the one box that opens; empty when none opens.
    QTest::addColumn<QString>("button");
    // What the system is told, values left out; "box" is when the box was answered.
    QTest::addColumn<QStringList>("calls");

    // The two readings differ in the duration alone; with N/A, no row expects "state Normal".
    const QByteArray known = "[inspect]\nerr   Duration: 00:00:10.00, start: 0.000000\nexit 1\n";
    const QByteArray unknown = "[inspect]\nerr   Duration: N/A, start: 0.000000\nexit 1\n";
    const QByteArray waits = "[encode]\noutput 4000\nprogress 5000000\nwaitq\nexit 0\n";
    const auto calls = [](const char *text) {
        return QString::fromLatin1(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
    };

    // The result is larger than the stand-in input: the box asks whether to keep it.
    QTest::newRow("finished") << known + "[encode]\nprogress 5000000\noutput 4000\nexit 0\n"
                              << "none" << QStringLiteral("残す")
                              << calls("hold,state Indeterminate,state Normal,release,"
                                       "state None,box");
    // In the failing rows the box stands between "state Error" and "state None": the button is red
    // for as long as the report is open. In the finished row the button is cleared before the
    // question appears.
    QTest::newRow("every encoder fails")
        << known + "[encode]\nprogress 5000000\nerr Conversion failed!\nexit 1\n"
        << "none" << QStringLiteral("OK")
        << calls("hold,state Indeterminate,state Normal,release,state Error,box,state None");
    QTest::newRow("ffmpeg crashes") << known + "[encode]\nprogress 5000000\ncrash\n"
                                    << "none" << QStringLiteral("OK")
                                    << calls("hold,state Indeterminate,state Normal,release,"
                                             "state Error,box,state None");
    QTest::newRow("stopped") << known + waits << "cancel" << QString()
                             << calls("hold,state Indeterminate,state Normal,state Paused,"
                                      "release,state None");
    QTest::newRow("stopped, length unknown")
        << unknown + waits << "cancel" << QString()
        << calls("hold,state Indeterminate,state Paused,release,state None");
    // The box here is the question whether to close, so the stop and its Paused state come only
    // after the answer.
    QTest::newRow("window closed") << known + waits << "close" << QStringLiteral("Yes")
                                   << calls("hold,state Indeterminate,state Normal,box,"
                                            "state Paused,release,state None");
    // No stop is asked for, so the calls go from Normal straight to the release without a Paused
    // state.
    QTest::newRow("window destroyed")
        << known + "[encode]\nprogress 5000000\nhang\n"
        << "destroy" << QString()
        << calls("hold,state Indeterminate,state Normal,release,state None");
}

void tst_JobIndicators::everyEndOfAWindowJob()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QString, action);
    QFETCH(QString, button);
    QFETCH(QStringList, calls);

    makeWindow(scenario);
    auto *indicators = window->findChild<JobIndicators *>(QStringLiteral("jobIndicators"));
    QVERIFY(indicators);
    // The window is idle after makeWindow, so the recorders are accepted; during a job they would
    // be ignored.
    indicators->setServices(std::make_unique<RecordingKeepAwake>(log),
                            std::make_unique<RecordingTaskbar>(log));

    // Answers the box that opens and notes in the log when it did.
    QTimer poll;
    poll.setInterval(10);
    // A timer does the answering because the call that opens a modal box may not return until the
    // box is closed, while timers go on firing in the box's own event loop.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *candidate : buttons) {
            // Button texts may carry a shortcut mark, so "&Yes" has to match "Yes". The entry is
            // written before the click, which puts the calls that the answer causes behind it.
            if (candidate->text().remove(QLatin1Char('&')) == button) {
                log->append(QStringLiteral("box"));
                candidate->click();
                return;
            }
        }
    });
    // Rows without a button leave the timer off, so an unexpected box stays open and fails the
    // wait for the end of the job.
    if (!button.isEmpty())
        poll.start();

    const QString input = work.filePath(QStringLiteral("input.mp4"));
    // The rows share one directory, and a result kept by an earlier row must not be there when the
    // next one starts.
    QFile::remove(work.filePath(QStringLiteral("input_compressed.mp4")));
    {
        // The block closes the file, so its 14 bytes are written out before the window gets to see
        // it. The finished row's output of 4000 is larger than that.
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("stand-in input");
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(input)});
    // A drop is preceded by a drag entering the window, so both events are sent, in that order.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);

    auto *start = window->findChild<QPushButton *>(QStringLiteral("startButton"));
    QTest::mouseClick(start, Qt::LeftButton);
    // The hold must be there as soon as the click returns, ahead of all other calls. On an empty
    // log value(0) gives an empty string, so the comparison fails without a crash.
    QCOMPARE(log->value(0), QStringLiteral("hold"));

    // With a known length, "state Normal" marks the running encode. With an unknown one that state
    // never comes, so a progress bar with maximum 0, its busy look, is taken as the sign instead.
    if (action != QLatin1String("none")) {
        // The encode is under way.
        QTRY_VERIFY_WITH_TIMEOUT(
            log->contains(QStringLiteral("state Normal")) ||
                (log->contains(QStringLiteral("state Indeterminate")) &&
                 window->findChild<QProgressBar *>(QStringLiteral("progressBar"))->maximum() == 0),
            30000);
        QCOMPARE(TestSupport::livingChildren().size(), 1);
        QVERIFY(!log->contains(QStringLiteral("release")));
    }
    if (action == QLatin1String("cancel"))
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cancelButton")),
                          Qt::LeftButton);
    else if (action == QLatin1String("close"))
        QVERIFY(!window->close()); // it goes once the job has stopped
    else if (action == QLatin1String("destroy"))
        window.reset();

    // Once the window is destroyed, the start button is gone too and must not be touched; the
    // calls of that row have to be complete when reset returns.
    if (window)
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled() && !QApplication::activeModalWidget(), 60000);
    if (withoutValues(*log) != calls)
        qWarning() << *log << window->findChild<QLabel *>(QStringLiteral("statusLabel"))->text()
                   << window->findChild<QLabel *>(QStringLiteral("detailLabel"))->text();
    QCOMPARE(withoutValues(*log), calls);
    QCOMPARE(log->count(QStringLiteral("hold")), 1);
    QCOMPARE(log->count(QStringLiteral("release")), 1);
}

void tst_JobIndicators::windowGivesItsNativeWindow()
{
    makeWindow("[inspect]\nerr   Duration: 00:01:00.00, start: 0.000000\nexit 1\n");
    auto *indicators = window->findChild<JobIndicators *>(QStringLiteral("jobIndicators"));
    QVERIFY(indicators);
    indicators->setServices(std::make_unique<RecordingKeepAwake>(log),
                            std::make_unique<RecordingTaskbar>(log));
    // The recorders came after the first show, so the window is shown again for them to be told.
    // The single expected entry also means that hiding it makes no call.
    window->hide();
    window->show();
    QCOMPARE(*log, QStringList{QStringLiteral("window %1").arg(quintptr(window->winId()))});
}

QTEST_MAIN(tst_JobIndicators)
#include "tst_jobindicators.moc"
