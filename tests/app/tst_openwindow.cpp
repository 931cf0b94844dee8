#include "app/AppIdentity.h"
#include "app/MainWindow.h"
#include "app/WorkEndActions.h"
#include "engine/JobQueue.h"
#include "tests/platform/Recorders.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(PowerAction)

// Paths handed to the window from the command line or a second start, and what the window
// does at the end of its work.
class tst_OpenWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void pathsArriveAsADropWould();
    void pathsWaitForTheEndOfASingleJob();
    void sleepsAfterTheJobWhenChosen();

private:
    void makeWindow(const QByteArray &scenario);
    QString input(const char *name);

    QTemporaryDir work;
    QTemporaryDir fakePath;
    std::unique_ptr<MainWindow> window;
};

void tst_OpenWindow::initTestCase()
{
    applyApplicationIdentity();
    TestSupport::watchProcessWarnings();
    QVERIFY(work.isValid());
    QVERIFY(fakePath.isValid());
    TestSupport::isolateSettings(work.filePath(QStringLiteral("settings")));
    QVERIFY(TestSupport::installProgram(QStringLiteral(KIRIMO_FAKE_FFMPEG),
                                        fakePath.filePath(TestSupport::ffmpegFileName())));
}

void tst_OpenWindow::cleanup()
{
    window.reset();
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    TestSupport::verifyClean();
}

void tst_OpenWindow::makeWindow(const QByteArray &scenario)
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

QString tst_OpenWindow::input(const char *name)
{
    const QString path = work.filePath(QString::fromUtf8(name));
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFileInfo::exists(path))
        TestSupport::writeFile(path, "stand-in input");
    return path;
}

void tst_OpenWindow::pathsArriveAsADropWould()
{
    makeWindow("[inspect]\nerr   Duration: 00:00:10.00, start: 0.000000\nexit 1\n");
    auto *inputEdit = window->findChild<QLineEdit *>(QStringLiteral("inputEdit"));
    auto *queue = window->findChild<JobQueue *>();
    QVERIFY(inputEdit && queue);

    // Junk and missing files change nothing.
    window->openPaths({QStringLiteral("--reset"), work.filePath(QStringLiteral("missing.mp4"))});
    QVERIFY(inputEdit->text().isEmpty());
    QCOMPARE(queue->count(), 0);

    // One file: the window's input.
    const QString one = input("夏休み の 動画.mp4");
    window->openPaths({QDir::toNativeSeparators(one)});
    QCOMPARE(inputEdit->text(), QDir::toNativeSeparators(one));

    // More, or a folder, join it in the list, as a drop or the dialog would add them.
    window->openPaths({input("a.mp4"), input("b.mkv")});
    QTRY_COMPARE(queue->count(), 3);
    QCOMPARE(QDir::fromNativeSeparators(queue->rows().first().inputPath), one);
    QVERIFY(inputEdit->text().isEmpty());
    input("folder/c.mov");
    input("folder/d.mp4");
    window->openPaths({work.filePath(QStringLiteral("folder"))});
    QTRY_COMPARE(queue->count(), 5);
}

void tst_OpenWindow::pathsWaitForTheEndOfASingleJob()
{
    makeWindow("[inspect]\nerr   Duration: 00:00:10.00, start: 0.000000\nexit 1\n"
               "[encode]\noutput 4000\nprogress 5000000\nwaitq\nexit 0\n");
    auto *inputEdit = window->findChild<QLineEdit *>(QStringLiteral("inputEdit"));
    const QString first = input("first.mp4");
    window->openPaths({first});
    QCOMPARE(inputEdit->text(), QDir::toNativeSeparators(first));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("startButton")),
                      Qt::LeftButton);
    auto *cancel = window->findChild<QPushButton *>(QStringLiteral("cancelButton"));
    QTRY_VERIFY_WITH_TIMEOUT(cancel->isEnabled(), 30000);

    // The running job keeps its input; the new file comes once it has ended, and joins it.
    const QString next = input("next.mp4");
    window->openPaths({next});
    QCOMPARE(inputEdit->text(), QDir::toNativeSeparators(first));
    QTest::mouseClick(cancel, Qt::LeftButton);
    auto *queue = window->findChild<JobQueue *>();
    QTRY_COMPARE_WITH_TIMEOUT(queue->count(), 2, 30000);
    // The row of the run, as the job was given its path.
    QCOMPARE(QDir::fromNativeSeparators(queue->rows().first().inputPath), first);
    QCOMPARE(queue->rows().first().state, RowState::Stopped);
    QCOMPARE(QDir::fromNativeSeparators(queue->rows().last().inputPath), next);
    QVERIFY(inputEdit->text().isEmpty());
}

void tst_OpenWindow::sleepsAfterTheJobWhenChosen()
{
    // The result is larger than the stand-in input: the report asks whether to keep it, and
    // the countdown opens over that question, the choice back to 何もしない already.
    makeWindow("[inspect]\nerr   Duration: 00:00:10.00, start: 0.000000\nexit 1\n"
               "[encode]\nprogress 5000000\noutput 4000\nexit 0\n");
    auto log = std::make_shared<QStringList>();
    window->setPowerControl(std::make_unique<RecordingPower>(log));
    auto *choice = window->findChild<QComboBox *>(QStringLiteral("workEndBox"));
    QVERIFY(choice);
    choice->setCurrentIndex(int(PowerAction::Sleep));
    auto *actions = window->findChild<WorkEndActions *>();
    QSignalSpy requested(actions, &WorkEndActions::powerRequested);

    // The boxes open inside the report's own event loop: they are answered from a timer, the
    // countdown once the report is open beside it.
    bool reportUnderCountdown = false;
    bool choiceReset = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *countdown = window->findChild<QMessageBox *>(QStringLiteral("powerCountdown"));
        if (!countdown || !countdown->isVisible())
            return;
        // Both open at once; the report's box may come up a moment after the countdown.
        const QList<QMessageBox *> boxes = window->findChildren<QMessageBox *>();
        reportUnderCountdown = std::any_of(boxes.cbegin(), boxes.cend(), [&](QMessageBox *box) {
            return box != countdown && box->isVisible();
        });
        if (!reportUnderCountdown)
            return;
        poll.stop();
        choiceReset = choice->currentIndex() == int(PowerAction::None);
        countdown->findChild<QPushButton *>(QStringLiteral("actNowButton"))->click();
        // The report's question only now, so that it is still open when the countdown comes.
        TestSupport::answerNextMessageBox(QStringLiteral("残す"));
    });
    poll.start();

    QFile::remove(work.filePath(QStringLiteral("input_compressed.mp4")));
    window->openPaths({input("input.mp4")});
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("startButton")),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(requested.count() == 1 && !QApplication::activeModalWidget(), 30000);
    QCOMPARE(*log, QStringList{QStringLiteral("sleep")});
    QVERIFY(reportUnderCountdown);
    QVERIFY(choiceReset);
    QCOMPARE(choice->currentIndex(), int(PowerAction::None));
}

QTEST_MAIN(tst_OpenWindow)
#include "tst_openwindow.moc"
