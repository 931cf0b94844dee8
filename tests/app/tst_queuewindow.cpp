#include "app/AppIdentity.h"
#include "app/Display.h"
#include "app/MainWindow.h"
#include "app/PredictionTexts.h"
#include "app/QueueList.h"
#include "app/QueueReport.h"
#include "app/Settings.h"
#include "app/WorkEndActions.h"
#include "engine/OutputFile.h"
#include "platform/JobIndicators.h"
#include "platform/TaskbarProgress.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>

#include <memory>

namespace {

// What the report at the end of a run showed.
struct SeenReport
{
    QString summary;
    QString totals;
    QString larger;
    QList<QStringList> table; // a row's cells
    int count = 0;
    // The failure box behind the details button, when the report had one.
    int detailsRow = -1;
    QString failureText;
    QString failureDetails;
};

// A taskbar button that notes what it is told.
class RecordingTaskbar : public TaskbarProgress
{
public:
    explicit RecordingTaskbar(QList<int> *values, QList<TaskbarState> *states)
        : values(values)
        , states(states)
    {}
    void setWindow(WId) override {}
    void setState(TaskbarState state) override { states->append(state); }
    void setValue(int permille) override
    {
        if (!states->isEmpty() && states->last() == TaskbarState::Normal)
            values->append(permille);
    }

private:
    QList<int> *values;
    QList<TaskbarState> *states;
};

} // namespace

// Several videos through the real window with the real ffmpeg: adding them by drop, folder and
// dialog, the one question before a run, the one report after it, stopping and closing during
// a run, and a single file left as it always was.
class tst_QueueWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dropsFilesAndFolder();
    void singleFileThenOthersJoin();
    void oneQuestion_data();
    void oneQuestion();
    void reportWithFailureInTheMiddle();
    void stopDuringRun_data();
    void stopDuringRun();
    void choicesChangedDuringRun();
    void closeDuringRun();
    void stopHoldsTheRest();
    void closeQuestionHoldsTheList();
    void listReusedAfterARun();
    void folderAppliesWhenChosen();
    void taskbarShowsTheWholeRun();
    void nothingRanKeepsThePowerChoice();
    void almostDoneOnlyAtTheRunsEnd();
    void addedRowAsksBeforeReplacing();
    void manyRows();
    void runningRowInSight();
    void rowPredictions();

private:
    template <typename T> T *child(const char *name)
    {
        return TestSupport::namedChild<T>(window.get(), name);
    }
    bool dragAndDrop(const QList<QUrl> &urls);
    bool dropFiles(const QStringList &paths);
    QString makeClip(const QString &path, int seconds, const QString &size = "320x240",
                     const QStringList &encodeArgs = {});
    QString longClip();
    // A clip too long for 1 MB at any picture size: under that limit it is refused before
    // anything runs.
    QString tooLongForOneMb(const QString &path);
    // A folder of its own with count copies of a one-second 64x64 clip, clip0.mp4 on.
    QStringList tinyClips(const QString &name, int count);
    // A folder of its own with the long clip as first.mkv and two short clips after it, all
    // dropped as one list; returns the folder.
    QString dropLongAndTwoShort(const QString &name);
    QTreeWidget *rows() { return child<QTreeWidget>("queueRows"); }
    QStringList column(int index);
    bool listShown() { return child<QueueList>("queueList")->isVisibleTo(window.get()); }
    void startRun() { QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton); }
    bool runEnded() { return report.count > 0 && !child<QPushButton>("cancelButton")->isEnabled(); }
    // While the box whose text starts with boxStart is open, waits for the list's first row to
    // end, notes the rows' states and the ffmpeg runs alive then, and clicks the button.
    struct Held
    {
        bool ended = false;
        QStringList states;
        int children = -1;
        int begun = -1;
    };
    void answerWhenFirstEnded(const QString &boxStart, const QString &button, Held *held);
    // The rows that have begun, each once: every one is an ffmpeg encode started.
    QList<RowId> begunRows;
    // Takes the next report that opens: its texts are kept in report, and the button with this
    // object name is clicked (the report is closed afterwards in any case).
    void answerReport(const QString &buttonName = QStringLiteral("closeReportButton"));

    QTemporaryDir settingsDir;
    QTemporaryDir work;
    std::unique_ptr<MainWindow> window;
    SeenReport report;
    QString longClipPath;
};

void tst_QueueWindow::initTestCase()
{
    applyApplicationIdentity();
    TestSupport::watchProcessWarnings();
    QVERIFY(settingsDir.isValid());
    QVERIFY(work.isValid());
    TestSupport::isolateSettings(settingsDir.path());
    qputenv("PATH", QFileInfo(TestSupport::ffmpeg()).absolutePath().toLocal8Bit());
}

void tst_QueueWindow::init()
{
    QSettings().clear();
    report = SeenReport();
    window = std::make_unique<MainWindow>();
    begunRows.clear();
    connect(window->findChild<JobQueue *>(), &JobQueue::rowChanged, window.get(), [this](RowId id) {
        const QueueRow *row = window->findChild<JobQueue *>()->row(id);
        if (row && row->state == RowState::Running && !begunRows.contains(id))
            begunRows.append(id);
    });
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"),
                              60000);
}

void tst_QueueWindow::cleanup()
{
    window.reset();
    TestSupport::verifyClean();
}

bool tst_QueueWindow::dragAndDrop(const QList<QUrl> &urls)
{
    return TestSupport::dragAndDrop(window.get(), urls);
}

bool tst_QueueWindow::dropFiles(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return dragAndDrop(urls);
}

QString tst_QueueWindow::makeClip(const QString &path, int seconds, const QString &size,
                                  const QStringList &encodeArgs)
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=s=%1:r=30:d=%2").arg(size).arg(seconds)};
    args += encodeArgs;
    return TestSupport::makeInputFile(path, args);
}

QString tst_QueueWindow::longClip()
{
    // Long enough to be stopped in its middle: 60 s of 720p.
    if (longClipPath.isEmpty())
        longClipPath =
            makeClip(work.filePath(QStringLiteral("long.mkv")), 60, QStringLiteral("1280x720"),
                     {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                      QStringLiteral("ultrafast")});
    return longClipPath;
}

QString tst_QueueWindow::tooLongForOneMb(const QString &path)
{
    return makeClip(path, 200, QStringLiteral("64x64"),
                    {QStringLiteral("-r"), QStringLiteral("2"), QStringLiteral("-c:v"),
                     QStringLiteral("mpeg4")});
}

QStringList tst_QueueWindow::tinyClips(const QString &name, int count)
{
    QDir(work.path()).mkpath(name);
    const QString dir = work.filePath(name);
    const QString clip = makeClip(dir + QStringLiteral("/clip0.mp4"), 1, QStringLiteral("64x64"));
    QStringList paths{clip};
    for (int i = 1; i < count; ++i) {
        paths.append(dir + QStringLiteral("/clip%1.mp4").arg(i));
        if (!QFile::copy(clip, paths.last()))
            return {};
    }
    return paths;
}

QString tst_QueueWindow::dropLongAndTwoShort(const QString &name)
{
    QDir(work.path()).mkpath(name);
    const QString dir = work.filePath(name);
    const QString first = dir + QStringLiteral("/first.mkv");
    if (!QFile::copy(longClip(), first) ||
        !dropFiles({first, makeClip(dir + QStringLiteral("/second.mp4"), 1),
                    makeClip(dir + QStringLiteral("/third.mp4"), 1)}))
        return {};
    return dir;
}

QStringList tst_QueueWindow::column(int index)
{
    QStringList texts;
    for (int i = 0; i < rows()->topLevelItemCount(); ++i)
        texts.append(rows()->topLevelItem(i)->text(index));
    return texts;
}

void tst_QueueWindow::answerWhenFirstEnded(const QString &boxStart, const QString &button,
                                           Held *held)
{
    auto *poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, poll, [this, poll, boxStart, button, held] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->text().startsWith(boxStart))
            return;
        const RowState first = window->findChild<JobQueue *>()->rows().first().state;
        if (first == RowState::Waiting || first == RowState::Running)
            return;
        poll->stop();
        poll->deleteLater();
        held->ended = true;
        held->states = column(2).mid(1);
        held->children = int(TestSupport::livingChildren().size());
        held->begun = int(begunRows.size());
        for (QAbstractButton *candidate : box->buttons()) {
            if (candidate->text().remove(QLatin1Char('&')) == button)
                candidate->click();
        }
    });
    poll->start();
}

void tst_QueueWindow::answerReport(const QString &buttonName)
{
    auto *poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, poll, [this, poll, buttonName] {
        auto *dialog = qobject_cast<QueueReport *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        report.summary = dialog->summaryText();
        if (auto *totals = dialog->findChild<QLabel *>(QStringLiteral("queueTotalsLabel")))
            report.totals = totals->text();
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("queueReportTable"));
        report.table.clear();
        for (int row = 0; table && row < table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < table->columnCount(); ++column)
                cells.append(table->item(row, column) ? table->item(row, column)->text()
                                                      : QString());
            report.table.append(cells);
        }
        // The first failed row's details, as one job's failure box shows them.
        auto *details = dialog->findChild<QPushButton *>(QStringLiteral("queueDetailsButton"));
        if (details && details->isEnabled()) {
            report.detailsRow = table->currentRow();
            const int boxes = TestSupport::answeredBoxes();
            TestSupport::answerNextMessageBox(QStringLiteral("OK"));
            details->click();
            if (TestSupport::answeredBoxes() == boxes + 1) {
                report.failureText = TestSupport::lastBoxText();
                report.failureDetails = TestSupport::lastBoxDetails();
            }
        }
        if (auto *button = dialog->findChild<QPushButton *>(buttonName))
            button->click();
        if (auto *larger = dialog->findChild<QLabel *>(QStringLiteral("queueLargerLabel")))
            report.larger = larger->text();
        ++report.count;
        if (dialog->isVisible())
            dialog->accept();
    });
    poll->start();
}

void tst_QueueWindow::dropsFilesAndFolder()
{
    QDir(work.path()).mkpath(QStringLiteral("event/inner"));
    const QString a = makeClip(work.filePath(QStringLiteral("a.mp4")), 1);
    const QString b = makeClip(work.filePath(QStringLiteral("b.mp4")), 2);
    const QString folder = work.filePath(QStringLiteral("event"));
    makeClip(folder + QStringLiteral("/clip10.mp4"), 1);
    makeClip(folder + QStringLiteral("/clip2.mkv"), 1);
    makeClip(folder + QStringLiteral("/inner/deep.mp4"), 1);
    TestSupport::makeInputFile(folder + QStringLiteral("/notes.txt"), {});

    QVERIFY(!listShown());
    QVERIFY(dropFiles({a, b}));
    QVERIFY(listShown());
    QVERIFY(child<QLineEdit>("inputEdit")->text().isEmpty());
    QCOMPARE(column(0), (QStringList{"a.mp4", "b.mp4"}));
    QCOMPARE(column(2), (QStringList{"待機中", "待機中"}));
    // The readings fill in the facts of each row.
    // They run side by side and end in any order.
    QTRY_VERIFY_WITH_TIMEOUT(column(1).at(0).contains(QStringLiteral("1秒")) &&
                                 column(1).at(1).contains(QStringLiteral("2秒")),
                             30000);
    QVERIFY(column(1).at(0).startsWith(QStringLiteral("320 × 240")));

    // A folder brings its videos, in a file manager's order, not its subfolders nor other files;
    // a file already listed is not added again.
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(a)}));
    QCOMPARE(column(0), (QStringList{"a.mp4", "b.mp4", "clip2.mkv", "clip10.mp4"}));
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             QStringLiteral("2 本を一覧に加えました（1 本はすでに一覧にあります）"));

    // A typed path adds to the list too, and the field is ready for the next.
    const QString c = makeClip(work.filePath(QStringLiteral("c.mp4")), 1);
    auto *input = child<QLineEdit>("inputEdit");
    input->setText(QDir::toNativeSeparators(c));
    QMetaObject::invokeMethod(input, &QLineEdit::editingFinished);
    QCOMPARE(column(0).last(), QStringLiteral("c.mp4"));
    QVERIFY(input->text().isEmpty());

    // Moving and removing a waiting row: buttons and the Delete key.
    rows()->setCurrentItem(rows()->topLevelItem(3));
    QTest::mouseClick(child<QPushButton>("queueUpButton"), Qt::LeftButton);
    QCOMPARE(column(0), (QStringList{"a.mp4", "b.mp4", "clip10.mp4", "clip2.mkv", "c.mp4"}));
    QTest::mouseClick(child<QPushButton>("queueDownButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("queueDownButton"), Qt::LeftButton);
    QCOMPARE(column(0), (QStringList{"a.mp4", "b.mp4", "clip2.mkv", "c.mp4", "clip10.mp4"}));
    QVERIFY(!child<QPushButton>("queueDownButton")->isEnabled());
    QCOMPARE(child<QLabel>("detailLabel")->text(), QStringLiteral("1 本を一覧に加えました"));
    QTest::mouseClick(child<QPushButton>("queueRemoveButton"), Qt::LeftButton);
    QCOMPARE(column(0), (QStringList{"a.mp4", "b.mp4", "clip2.mkv", "c.mp4"}));
    // The line on what was added no longer tells the list once a row has gone.
    QVERIFY(child<QLabel>("detailLabel")->text().isEmpty());
    rows()->setCurrentItem(rows()->topLevelItem(0));
    QTest::keyClick(rows(), Qt::Key_Delete);
    QCOMPARE(column(0), (QStringList{"b.mp4", "clip2.mkv", "c.mp4"}));
    QTest::keyClick(rows(), Qt::Key_Delete);
    QTest::keyClick(rows(), Qt::Key_Delete);

    // One video left: it is the window's input again, as a single file always was.
    QTRY_VERIFY(!listShown());
    QCOMPARE(input->text(), QDir::toNativeSeparators(c));
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("inputInfoLabel")->text().startsWith("320 × 240"),
                             30000);
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
}

void tst_QueueWindow::singleFileThenOthersJoin()
{
    const QString a = makeClip(work.filePath(QStringLiteral("single.mp4")), 1);
    const QString b = makeClip(work.filePath(QStringLiteral("other.mp4")), 1);
    auto *input = child<QLineEdit>("inputEdit");

    // A folder of one video, or that one file twice: the window's input, no list.
    QDir(work.path()).mkpath(QStringLiteral("one"));
    const QString inFolder = makeClip(work.filePath(QStringLiteral("one/only.mp4")), 1);
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(work.filePath(QStringLiteral("one")))}));
    QVERIFY(!listShown());
    QCOMPARE(input->text(), QDir::toNativeSeparators(inFolder));
    QVERIFY(dropFiles({inFolder, inFolder}));
    QVERIFY(!listShown());
    QCOMPARE(input->text(), QDir::toNativeSeparators(inFolder));

    // A folder without videos says so and changes nothing.
    QDir(work.path()).mkpath(QStringLiteral("empty"));
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(work.filePath(QStringLiteral("empty")))}));
    QCOMPARE(input->text(), QDir::toNativeSeparators(inFolder));
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             QStringLiteral("フォルダーに動画ファイルがありません。"));

    // Dropped, another video joins the one chosen so far: a list of the two.
    QVERIFY(dropFiles({a}));
    QVERIFY(listShown());
    QCOMPARE(column(0), (QStringList{"only.mp4", "single.mp4"}));
    QVERIFY(input->text().isEmpty());

    // Chosen in the dialog, videos join the list the same way.
    QTimer::singleShot(0, window.get(), [a, b] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        dialog->selectFile(
            QStringLiteral("\"%1\" \"%2\"").arg(QFileInfo(a).fileName(), QFileInfo(b).fileName()));
        static_cast<QDialog *>(dialog)->accept();
    });
    QSettings().setValue(QStringLiteral("inputDir"), QDir::toNativeSeparators(work.path()));
    QTest::mouseClick(child<QPushButton>("inputBrowseButton"), Qt::LeftButton);
    QCOMPARE(column(0), (QStringList{"only.mp4", "single.mp4", "other.mp4"}));
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             QStringLiteral("1 本を一覧に加えました（1 本はすでに一覧にあります）"));
}

void tst_QueueWindow::oneQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("skip") << QStringLiteral("スキップする");
    QTest::newRow("overwrite") << QStringLiteral("上書きする");
    QTest::newRow("cancel") << QStringLiteral("キャンセル");
}

void tst_QueueWindow::oneQuestion()
{
    QFETCH(QString, answer);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QDir(work.path()).mkpath(tag);
    const QString dir = work.filePath(tag);
    QStringList inputs;
    for (const char *name : {"one", "two", "three"})
        inputs.append(makeClip(QStringLiteral("%1/%2.mp4").arg(dir, QLatin1String(name)), 1));
    for (const char *name : {"two", "three"}) {
        QFile existing(QStringLiteral("%1/%2_compressed.mp4").arg(dir, QLatin1String(name)));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
    }
    // A part kept by an earlier stop is no result: nothing asks about it, nothing replaces it.
    const QString part = partResultPath(dir + QStringLiteral("/one_compressed.mp4"));
    QFile earlierPart(part);
    QVERIFY(earlierPart.open(QIODevice::WriteOnly));
    earlierPart.write("a part");
    earlierPart.close();
    QVERIFY(dropFiles(inputs));
    if (answer != QStringLiteral("キャンセル"))
        answerReport();
    TestSupport::answerNextMessageBox(answer);
    const int boxes = TestSupport::answeredBoxes();
    startRun();
    QCOMPARE(TestSupport::answeredBoxes(), boxes + 1);
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("2 本は同じ名前のファイルがあります\n\ntwo_compressed.mp4\n"
                            "three_compressed.mp4"));
    QCOMPARE(TestSupport::lastBoxButtons(),
             (QStringList{"上書きする", "スキップする", "キャンセル"}));

    const auto content = [&](const char *name) {
        QFile file(QStringLiteral("%1/%2_compressed.mp4").arg(dir, QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.read(7) : QByteArray();
    };
    if (answer == QStringLiteral("キャンセル")) {
        QVERIFY(!window->findChild<JobQueue *>()->isRunning());
        QCOMPARE(column(2), (QStringList{"待機中", "待機中", "待機中"}));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/one_compressed.mp4")));
        QCOMPARE(content("two"), QByteArray("keep me"));
        QVERIFY(child<QPushButton>("startButton")->isEnabled());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    // No box between the rows: the question and the report are all.
    QCOMPARE(TestSupport::answeredBoxes(), boxes + 1);
    QCOMPARE(report.count, 1);
    QVERIFY(TestSupport::probeDuration(dir + QStringLiteral("/one_compressed.mp4")) > 0.5);
    if (answer == QStringLiteral("スキップする")) {
        QCOMPARE(report.summary, QStringLiteral("3 本中 1 本を圧縮しました（2 本はスキップ）"));
        QCOMPARE(content("two"), QByteArray("keep me"));
        QCOMPARE(content("three"), QByteArray("keep me"));
        QCOMPARE(column(2).mid(1), (QStringList{"スキップ", "スキップ"}));
    } else {
        QCOMPARE(report.summary, QStringLiteral("3 本すべてを圧縮しました"));
        QVERIFY(TestSupport::probeDuration(dir + QStringLiteral("/three_compressed.mp4")) > 0.5);
    }
    QVERIFY(column(2).first().startsWith(QStringLiteral("完了（")));
    QCOMPARE(child<QLabel>("statusLabel")->text(), report.summary);
    QFile partNow(part);
    QVERIFY(partNow.open(QIODevice::ReadOnly));
    QCOMPARE(partNow.readAll(), QByteArray("a part"));
}

void tst_QueueWindow::reportWithFailureInTheMiddle()
{
    QDir(work.path()).mkpath(QStringLiteral("report"));
    const QString dir = work.filePath(QStringLiteral("report"));
    const QString good = makeClip(dir + QStringLiteral("/good.mp4"), 2, QStringLiteral("320x240"),
                                  {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                   QStringLiteral("-crf"), QStringLiteral("10")});
    // A video when it is listed, replaced by a file that is none before its turn.
    const QString changed = makeClip(dir + QStringLiteral("/changed.mp4"), 1);
    const QString notes = TestSupport::makeInputFile(dir + QStringLiteral("/notes.mp4"), {});
    // Already squeezed as far as x264 goes: at the best quality it grows.
    const QString tiny =
        makeClip(dir + QStringLiteral("/tiny.mp4"), 2, QStringLiteral("320x240"),
                 {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-crf"),
                  QStringLiteral("51"), QStringLiteral("-preset"), QStringLiteral("ultrafast")});
    QVERIFY(dropFiles({good, changed, notes, tiny}));
    // The reading of the file that holds no video marks its row at once.
    QTRY_COMPARE_WITH_TIMEOUT(
        column(2).at(2), QStringLiteral("圧縮できません（動画として読めないファイル）"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(column(1).at(1).startsWith(QStringLiteral("320 × 240")), 30000);
    QCOMPARE(column(2).at(0), QStringLiteral("待機中"));
    QVERIFY(TestSupport::writeFile(changed, "no longer a video"));
    child<QComboBox>("qualityBox")->setCurrentIndex(0);
    answerReport(QStringLiteral("deleteLargerButton"));
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);

    // The row without a video is skipped, which is no failure; the file changed since its
    // reading is read again and fails.
    QCOMPARE(report.summary,
             QStringLiteral("4 本中 2 本を圧縮しました（1 本は失敗、1 本はスキップ）"));
    QCOMPARE(report.table.size(), 4);
    QCOMPARE(report.table.at(0).at(0), QStringLiteral("good.mp4"));
    // The result in a word, since the sizes have columns of their own; why a row failed leads
    // its notes.
    QCOMPARE(report.table.at(0).at(1), QStringLiteral("完了"));
    QCOMPARE(report.table.at(1).at(1), QStringLiteral("失敗"));
    QVERIFY(report.table.at(1).at(3).isEmpty());
    QVERIFY2(
        report.table.at(1).at(4).startsWith(QStringLiteral("動画として読めないファイルです。")),
        qPrintable(report.table.at(1).at(4)));
    QCOMPARE(report.table.at(2).at(1), QStringLiteral("スキップ"));
    QVERIFY(report.table.at(2).at(3).isEmpty());
    QCOMPARE(report.table.at(2).at(4),
             QStringLiteral("動画として読めないファイルのため、圧縮しませんでした"));
    QCOMPARE(column(2).at(2), QStringLiteral("スキップ（動画として読めないファイル）"));
    // No ffmpeg compressed it, and nothing was written for it.
    auto *queue = window->findChild<JobQueue *>();
    QCOMPARE(begunRows.size(), 3);
    QVERIFY(!begunRows.contains(queue->rows().at(2).id));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/notes_compressed.mp4")));
    // The failed row's details, on request, as for one video.
    QCOMPARE(report.detailsRow, 1);
    QCOMPARE(
        report.failureText,
        QStringLiteral("動画として読めないファイルです。\n\n動画が壊れているか、対応して"
                       "いない形式の可能性があります。「Show Details...」で原因を確認できます。"));
    QVERIFY2(report.failureDetails.contains(QStringLiteral("changed.mp4")),
             qPrintable(report.failureDetails));
    const qint64 goodBefore = QFileInfo(good).size();
    const qint64 goodAfter = QFileInfo(dir + QStringLiteral("/good_compressed.mp4")).size();
    QVERIFY(goodAfter > 0 && goodAfter < goodBefore);
    QCOMPARE(report.table.at(0).at(2), formatSize(goodBefore));
    QCOMPARE(report.table.at(0).at(3), formatSize(goodAfter));
    QVERIFY(report.table.at(3).at(4).startsWith(QStringLiteral("元の動画より大きくなりました")));
    QVERIFY(report.totals.startsWith(QStringLiteral("合計: ")));
    // The one choice deleted the larger result only.
    QCOMPARE(report.larger, QStringLiteral("大きくなった 1 本を削除しました"));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/tiny_compressed.mp4")));
    QVERIFY(QFileInfo::exists(dir + QStringLiteral("/good_compressed.mp4")));
    QVERIFY(QFileInfo::exists(tiny));
    QVERIFY(child<QLabel>("detailLabel")
                ->text()
                .endsWith(QStringLiteral("大きくなった 1 本は削除しました")));
}

void tst_QueueWindow::stopDuringRun_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("summary");
    QTest::newRow("stop the rest") << QStringLiteral("残りも中止")
                                   << QStringLiteral("圧縮できた動画はありません（3 本は中止）");
    QTest::newRow("go on") << QStringLiteral("残りは続ける")
                           << QStringLiteral("3 本中 2 本を圧縮しました（1 本は中止）");
}

void tst_QueueWindow::stopDuringRun()
{
    QFETCH(QString, answer);
    QFETCH(QString, summary);
    const QString tag = QString(QString::fromLatin1(QTest::currentDataTag())).replace(' ', '_');
    const QString dir = dropLongAndTwoShort(tag);
    QVERIFY(!dir.isEmpty());
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(column(2).first().startsWith(QStringLiteral("圧縮中 ")), 60000);
    QCOMPARE(column(2).mid(1), (QStringList{"待機中", "待機中"}));
    QVERIFY(!child<QLabel>("queueRunLabel")->text().isEmpty());
    // Far enough in that the stop has a part to keep.
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<JobQueue *>()->rows().first().percent >= 3, 60000);

    TestSupport::answerNextMessageBox(answer);
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("圧縮中の動画を中止します（ここまでの動画は保存されます）。\n"
                            "残りの 2 本も中止しますか？"));
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    QCOMPARE(report.summary, summary);
    // The row names what its stop kept, with its length.
    const QRegularExpressionMatch stoppedRow =
        QRegularExpression(QStringLiteral("^中止（最初の (\\d+)秒を保存）$"))
            .match(column(2).first());
    QVERIFY2(stoppedRow.hasMatch(), qPrintable(column(2).first()));
    const bool rest = answer == QStringLiteral("残りは続ける");
    QCOMPARE(QFileInfo::exists(dir + QStringLiteral("/second_compressed.mp4")), rest);
    QCOMPARE(QFileInfo::exists(dir + QStringLiteral("/third_compressed.mp4")), rest);
    // The part is known as one, so that a later question on replacing it says so.
    const QString part = partResultPath(dir + QStringLiteral("/first_compressed.mkv"));
    const double kept = TestSupport::probeDuration(part);
    QVERIFY(kept > 0);
    QCOMPARE(stoppedRow.captured(1).toInt(), int(kept));
    QVERIFY(Settings().keptPartSeconds(part) > 0);
    // The report says the same of it.
    QCOMPARE(report.table.first().at(1), QStringLiteral("中止"));
    QVERIFY2(report.table.first().at(4).startsWith(
                 QStringLiteral("途中まで保存しました（最初の %1秒）").arg(int(kept))),
             qPrintable(report.table.first().at(4)));
}

void tst_QueueWindow::choicesChangedDuringRun()
{
    QDir(work.path()).mkpath(QStringLiteral("choices"));
    const QString dir = work.filePath(QStringLiteral("choices"));
    const QString first = makeClip(dir + QStringLiteral("/first.mp4"), 4, "1280x720");
    const QString second = makeClip(dir + QStringLiteral("/second.mp4"), 1, "1280x720");
    QVERIFY(dropFiles({first, second}));
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(column(2).first().startsWith(QStringLiteral("圧縮中")), 60000);
    // The choices stay open during a run; a change reaches the rows not begun.
    auto *resolution = child<QComboBox>("resolutionBox");
    QVERIFY(resolution->isEnabled());
    resolution->setCurrentIndex(resolution->findData(480));
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    QCOMPARE(report.summary, QStringLiteral("2 本すべてを圧縮しました"));
    using namespace TestSupport;
    QCOMPARE(shownVideoSize(probeStreams(dir + QStringLiteral("/first_compressed.mp4"))),
             QSize(1280, 720));
    QCOMPARE(shownVideoSize(probeStreams(dir + QStringLiteral("/second_compressed.mp4"))),
             QSize(854, 480));
}

void tst_QueueWindow::closeDuringRun()
{
    const QString dir = dropLongAndTwoShort(QStringLiteral("close"));
    QVERIFY(!dir.isEmpty());
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(column(2).first().startsWith(QStringLiteral("圧縮中 ")), 60000);

    TestSupport::answerNextMessageBox(QStringLiteral("No"));
    QVERIFY(!window->close());
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("圧縮中です。あと 3 本残っています。中止して終了しますか？\n"
                            "（ここまでの動画は保存されます）"));
    QVERIFY(window->findChild<JobQueue *>()->isRunning());

    TestSupport::answerNextMessageBox(QStringLiteral("Yes"));
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
    QVERIFY(!window->findChild<JobQueue *>()->isRunning());
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/second_compressed.mp4")));
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QCOMPARE(report.count, 0);
}

void tst_QueueWindow::stopHoldsTheRest()
{
    const QString dir = dropLongAndTwoShort(QStringLiteral("hold"));
    QVERIFY(!dir.isEmpty());
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<JobQueue *>()->rows().first().percent >= 3, 60000);

    // 中止 stops the row at once; while the question about the rest is open, none begins.
    Held held;
    answerWhenFirstEnded(QStringLiteral("圧縮中の動画を中止します"), QStringLiteral("残りは続ける"),
                         &held);
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    QVERIFY(held.ended);
    QCOMPARE(held.states, (QStringList{"待機中", "待機中"}));
    QCOMPARE(held.children, 0);
    QCOMPARE(held.begun, 1);

    // Answered, the rest goes on.
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    QCOMPARE(begunRows.size(), 3);
    QCOMPARE(report.summary, QStringLiteral("3 本中 2 本を圧縮しました（1 本は中止）"));
}

void tst_QueueWindow::closeQuestionHoldsTheList()
{
    QDir(work.path()).mkpath(QStringLiteral("closehold"));
    const QString dir = work.filePath(QStringLiteral("closehold"));
    QStringList inputs;
    for (const char *name : {"a", "b", "c"})
        inputs.append(makeClip(QStringLiteral("%1/%2.mp4").arg(dir, QLatin1String(name)), 2,
                               QStringLiteral("640x360")));
    QVERIFY(dropFiles(inputs));
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(column(2).first().startsWith(QStringLiteral("圧縮中")), 60000);

    // The row running ends while the question is open; the next waits for the answer.
    Held held;
    answerWhenFirstEnded(QStringLiteral("圧縮中です。あと 3 本残っています。"),
                         QStringLiteral("No"), &held);
    QVERIFY(!window->close());
    QVERIFY(held.ended);
    QCOMPARE(held.states, (QStringList{"待機中", "待機中"}));
    QCOMPARE(held.children, 0);
    QCOMPARE(held.begun, 1);

    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    QCOMPARE(begunRows.size(), 3);
    QCOMPARE(report.summary, QStringLiteral("3 本すべてを圧縮しました"));
    QVERIFY(window->isVisible());
}

void tst_QueueWindow::listReusedAfterARun()
{
    QDir(work.path()).mkpath(QStringLiteral("reuse"));
    const QString dir = work.filePath(QStringLiteral("reuse"));
    const QString a = makeClip(dir + QStringLiteral("/a.mp4"), 1);
    const QString b = makeClip(dir + QStringLiteral("/b.mp4"), 1);
    const QString c = makeClip(dir + QStringLiteral("/c.mp4"), 1);
    QVERIFY(dropFiles({a, b}));
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    QCOMPARE(report.summary, QStringLiteral("2 本すべてを圧縮しました"));

    // Added after the run, a video joins the list; the finished rows stay until removed.
    QVERIFY(dropFiles({c}));
    QCOMPARE(column(0), (QStringList{"a.mp4", "b.mp4", "c.mp4"}));
    QCOMPARE(column(2).last(), QStringLiteral("待機中"));
    rows()->setCurrentItem(rows()->topLevelItem(0));
    QVERIFY(child<QPushButton>("queueRemoveButton")->isEnabled());
    QTest::keyClick(rows(), Qt::Key_Delete);
    QCOMPARE(column(0), (QStringList{"b.mp4", "c.mp4"}));
    QVERIFY(listShown());

    // The start runs what has not been done, without a question about b's own result.
    const QByteArray bResult = TestSupport::fileHash(dir + QStringLiteral("/b_compressed.mp4"));
    const int boxes = TestSupport::answeredBoxes();
    begunRows.clear();
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(report.count == 2 && runEnded(), 120000);
    QCOMPARE(TestSupport::answeredBoxes(), boxes);
    QCOMPARE(begunRows.size(), 1);
    QCOMPARE(report.summary, QStringLiteral("1 本を圧縮しました"));
    QCOMPARE(TestSupport::fileHash(dir + QStringLiteral("/b_compressed.mp4")), bResult);

    // All done: the start asks before doing them again, and then replaces only their own
    // results, without a second question.
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
    begunRows.clear();
    answerReport();
    TestSupport::answerNextMessageBox(QStringLiteral("もう一度圧縮する"));
    startRun();
    QCOMPARE(TestSupport::answeredBoxes(), boxes + 1);
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("一覧の動画はすべて処理済みです。もう一度すべて圧縮しますか？"));
    QTRY_VERIFY_WITH_TIMEOUT(report.count == 3 && runEnded(), 120000);
    QCOMPARE(TestSupport::answeredBoxes(), boxes + 1);
    QCOMPARE(begunRows.size(), 2);
    QCOMPARE(report.summary, QStringLiteral("2 本すべてを圧縮しました"));

    // Emptied, the window is back to one video.
    QTest::mouseClick(child<QPushButton>("queueClearButton"), Qt::LeftButton);
    QCOMPARE(rows()->topLevelItemCount(), 0);
    QTRY_VERIFY(!listShown());
    QVERIFY(child<QLineEdit>("inputEdit")->text().isEmpty());
}

void tst_QueueWindow::folderAppliesWhenChosen()
{
    QDir(work.path()).mkpath(QStringLiteral("folder/out/inner"));
    const QString dir = work.filePath(QStringLiteral("folder"));
    const QString inner = dir + QStringLiteral("/out/inner");
    QVERIFY(dropFiles({makeClip(dir + QStringLiteral("/one.mp4"), 1),
                       makeClip(dir + QStringLiteral("/two.mp4"), 1)}));
    auto *queue = window->findChild<JobQueue *>();
    const auto folders = [queue] {
        QStringList paths;
        for (const QueueRow &row : queue->rows())
            paths.append(QFileInfo(row.outputPath).absolutePath());
        return paths;
    };
    QCOMPARE(folders(), (QStringList{dir, dir}));

    // Typed key by key, the folder passes through its parents, which exist: none of them is
    // taken before the field is left.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *field = child<QLineEdit>("outputDirEdit");
    field->setFocus();
    QTest::keyClicks(field, QDir::toNativeSeparators(inner));
    QCOMPARE(folders(), (QStringList{dir, dir}));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(folders(), (QStringList{inner, inner}));
    // Emptied with the button: beside the videos again, at once.
    QTest::mouseClick(child<QPushButton>("outputResetButton"), Qt::LeftButton);
    QCOMPARE(folders(), (QStringList{dir, dir}));
}

void tst_QueueWindow::taskbarShowsTheWholeRun()
{
    QDir(work.path()).mkpath(QStringLiteral("taskbar"));
    const QString dir = work.filePath(QStringLiteral("taskbar"));
    QStringList inputs{tooLongForOneMb(dir + QStringLiteral("/refused.mp4"))};
    for (const char *name : {"a", "b", "c"})
        inputs.append(makeClip(QStringLiteral("%1/%2.mp4").arg(dir, QLatin1String(name)), 2,
                               QStringLiteral("640x360")));
    QList<int> values;
    QList<TaskbarState> states;
    window->findChild<JobIndicators *>(QStringLiteral("jobIndicators"))
        ->setServices(nullptr, std::make_unique<RecordingTaskbar>(&values, &states));
    child<QCheckBox>("sizeLimitCheck")->setChecked(true);
    child<QSpinBox>("sizeLimitSpin")->setValue(1);
    QVERIFY(dropFiles(inputs));
    // The run's share is by length: every row's length known before it starts.
    QTRY_VERIFY_WITH_TIMEOUT(child<QueueList>("queueList")->readingsRunning() == 0 &&
                                 child<QueueList>("queueList")->readingsWaiting() == 0,
                             60000);
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);

    // A limit refused before anything ran is a skip, with its reason.
    QCOMPARE(report.summary, QStringLiteral("4 本中 3 本を圧縮しました（1 本はスキップ）"));
    QVERIFY2(column(2).first().startsWith(QStringLiteral("スキップ（")),
             qPrintable(column(2).first()));
    QCOMPARE(report.table.first().at(1), QStringLiteral("スキップ"));
    QVERIFY(!report.table.first().at(4).isEmpty());
    // One bar for the whole run: it never falls back when the next row begins.
    QVERIFY(!values.isEmpty());
    for (int i = 1; i < values.size(); ++i)
        QVERIFY2(values.at(i) >= values.at(i - 1),
                 qPrintable(QStringLiteral("%1 after %2").arg(values.at(i)).arg(values.at(i - 1))));
    QVERIFY2(values.last() >= 900, qPrintable(QString::number(values.last())));
    // A refused limit is no failure of the run: the button is never red.
    QVERIFY(!states.contains(TaskbarState::Error));
    QCOMPARE(states.last(), TaskbarState::None);
}

// A list in which nothing ran (every limit refused) neither counts down to sleep nor uses up
// the choice of what follows the work, as one video's refused limit does not. The window has no
// power control here: nothing could sleep in any case.
void tst_QueueWindow::nothingRanKeepsThePowerChoice()
{
    QDir(work.path()).mkpath(QStringLiteral("nothing"));
    const QString dir = work.filePath(QStringLiteral("nothing"));
    const QString first = tooLongForOneMb(dir + QStringLiteral("/first.mp4"));
    const QString second = dir + QStringLiteral("/second.mp4");
    QVERIFY(QFile::copy(first, second));
    QList<int> values;
    QList<TaskbarState> states;
    window->findChild<JobIndicators *>(QStringLiteral("jobIndicators"))
        ->setServices(nullptr, std::make_unique<RecordingTaskbar>(&values, &states));
    auto *choice = child<QComboBox>("workEndBox");
    choice->setCurrentIndex(int(PowerAction::Sleep));
    QSignalSpy requested(window->findChild<WorkEndActions *>(), &WorkEndActions::powerRequested);
    child<QCheckBox>("sizeLimitCheck")->setChecked(true);
    child<QSpinBox>("sizeLimitSpin")->setValue(1);
    QVERIFY(dropFiles({first, second}));
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);

    QCOMPARE(report.summary, QStringLiteral("圧縮できた動画はありません（2 本はスキップ）"));
    QCOMPARE(choice->currentIndex(), int(PowerAction::Sleep));
    QVERIFY(!window->findChild<QMessageBox *>(QStringLiteral("powerCountdown")));
    QCOMPARE(requested.count(), 0);
    QVERIFY(!states.contains(TaskbarState::Error));
}

// In a list, 「まもなく完了」 is said of the whole run: a row near its own end early in the run
// still tells its seconds.
void tst_QueueWindow::almostDoneOnlyAtTheRunsEnd()
{
    QDir(work.path()).mkpath(QStringLiteral("soon"));
    const QString dir = work.filePath(QStringLiteral("soon"));
    // Of one length, and long enough for the first to report its remaining time on the way.
    const QString a = makeClip(dir + QStringLiteral("/a.mp4"), 10, QStringLiteral("1280x720"));
    const QString b = dir + QStringLiteral("/b.mp4");
    QVERIFY(QFile::copy(a, b));
    QVERIFY(dropFiles({a, b}));
    QTRY_VERIFY_WITH_TIMEOUT(child<QueueList>("queueList")->readingsRunning() == 0 &&
                                 child<QueueList>("queueList")->readingsWaiting() == 0,
                             60000);
    auto *queue = window->findChild<JobQueue *>();
    // The lines as the window left them after each report of the run, while the first row ran.
    QStringList firstRowLines;
    connect(queue, &JobQueue::queueProgressChanged, this, [&] {
        if (queue->currentRow() == 0 || queue->indexOf(queue->currentRow()) != 0)
            return;
        firstRowLines.append(child<QLabel>("detailLabel")->text());
        firstRowLines.append(child<QLabel>("queueRunLabel")->text());
    });
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    QCOMPARE(report.summary, QStringLiteral("2 本すべてを圧縮しました"));

    QVERIFY2(
        std::any_of(firstRowLines.cbegin(), firstRowLines.cend(),
                    [](const QString &line) { return line.contains(QStringLiteral("残り時間")); }),
        qPrintable(firstRowLines.join(QLatin1Char('\n'))));
    for (const QString &line : std::as_const(firstRowLines))
        QVERIFY2(!line.contains(QStringLiteral("まもなく完了")), qPrintable(line));
}

void tst_QueueWindow::addedRowAsksBeforeReplacing()
{
    QDir(work.path()).mkpath(QStringLiteral("late"));
    const QString dir = work.filePath(QStringLiteral("late"));
    const QString first = dir + QStringLiteral("/first.mkv");
    QVERIFY(QFile::copy(longClip(), first));
    QVERIFY(dropFiles({first, makeClip(dir + QStringLiteral("/second.mp4"), 1)}));
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(column(2).first().startsWith(QStringLiteral("圧縮中 ")), 60000);

    // A video added during the run whose result's name is someone's file already.
    const QString late = makeClip(dir + QStringLiteral("/late.mp4"), 1);
    const QString theirs = dir + QStringLiteral("/late_compressed.mp4");
    QVERIFY(TestSupport::writeFile(theirs, "keep me"));
    QVERIFY(dropFiles({late}));
    QCOMPARE(column(0).last(), QStringLiteral("late.mp4"));
    const int boxes = TestSupport::answeredBoxes();
    TestSupport::answerNextMessageBox(QStringLiteral("スキップする"));
    // The first row is stopped so that the run gets there soon; the rest goes on.
    TestSupport::answerNextMessageBox(QStringLiteral("残りは続ける"));
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);

    QCOMPARE(TestSupport::answeredBoxes(), boxes + 2);
    QVERIFY2(TestSupport::lastBoxText().startsWith(
                 QStringLiteral("「late.mp4」の保存先に同じ名前のファイルがすでにあります。")),
             qPrintable(TestSupport::lastBoxText()));
    QVERIFY(TestSupport::lastBoxText().contains(QDir::toNativeSeparators(theirs)));
    QCOMPARE(TestSupport::readFile(theirs), QByteArray("keep me"));
    QCOMPARE(column(2).last(), QStringLiteral("スキップ"));
    QCOMPARE(report.summary,
             QStringLiteral("3 本中 1 本を圧縮しました（1 本は中止、1 本はスキップ）"));
}

void tst_QueueWindow::manyRows()
{
#ifdef Q_OS_WIN
    QSKIP("two hundred readings under Wine take minutes; the Linux run counts them");
#endif
    const QStringList paths = tinyClips(QStringLiteral("many"), 200);
    QCOMPARE(paths.size(), 200);
    const QString dir = work.filePath(QStringLiteral("many"));
    auto *list = child<QueueList>("queueList");
    // Counted on every turn of the event loop while the readings run.
    int mostReadings = 0;
    int mostChildren = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        mostReadings = std::max(mostReadings, list->readingsRunning());
        mostChildren = std::max(mostChildren, int(TestSupport::livingChildren().size()));
    });
    sampler.start(0);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(dir)}));
    qInfo("200 rows added in %lld ms", timer.elapsed());
    QCOMPARE(rows()->topLevelItemCount(), 200);
    QCOMPARE(list->readingsRunning(), ReadingsAtOnce);
    QCOMPARE(list->readingsWaiting(), 200 - ReadingsAtOnce);
    QTRY_VERIFY_WITH_TIMEOUT(list->readingsRunning() == 0 && list->readingsWaiting() == 0, 240000);
    qInfo("200 readings in %lld ms", timer.elapsed());
    sampler.stop();
    QCOMPARE(mostReadings, ReadingsAtOnce);
    QVERIFY2(mostChildren <= ReadingsAtOnce, qPrintable(QString::number(mostChildren)));
    const QStringList infos = column(1);
    for (const QString &info : infos)
        QVERIFY2(info.startsWith(QStringLiteral("64 × 64")), qPrintable(info));
}

// The list scrolls to each row as it begins, so that the one at work is always in sight.
void tst_QueueWindow::runningRowInSight()
{
    const QStringList paths = tinyClips(QStringLiteral("sight"), 12);
    QCOMPARE(paths.size(), 12);
    QVERIFY(dropFiles(paths));
    const auto inSight = [this](int index) {
        return rows()->viewport()->rect().intersects(
            rows()->visualItemRect(rows()->topLevelItem(index)));
    };
    QVERIFY(inSight(0));
    QVERIFY(!inSight(11));
    QStringList outOfSight;
    connect(window->findChild<JobQueue *>(), &JobQueue::rowChanged, this, [&](RowId id) {
        auto *queue = window->findChild<JobQueue *>();
        const QueueRow *row = queue->row(id);
        if (row && row->state == RowState::Running && !inSight(queue->indexOf(id)))
            outOfSight.append(QFileInfo(row->inputPath).fileName());
    });
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 180000);
    QCOMPARE(report.summary, QStringLiteral("12 本すべてを圧縮しました"));
    QVERIFY2(outOfSight.isEmpty(), qPrintable(outOfSight.join(QLatin1Char(' '))));
    QVERIFY(inSight(11));
}

// Once the list's facts are read, each row shows its prediction, one row at a time at low
// priority, and the list's line their total; a changed choice ends the piece under way at once
// and predicts the rows again; nothing is predicted during the run, and a finished row shows
// no prediction.
void tst_QueueWindow::rowPredictions()
{
    QDir(work.path()).mkpath(QStringLiteral("predict"));
    const QString dir = work.filePath(QStringLiteral("predict"));
    // The first row's pieces take a while, so that a change finds them at work.
    const QString first = dir + QStringLiteral("/first.mkv");
    QVERIFY(QFile::copy(longClip(), first));
    const QString second = makeClip(dir + QStringLiteral("/second.mp4"), 3);
    const QString third = makeClip(dir + QStringLiteral("/third.mp4"), 3);
    auto *queue = window->findChild<JobQueue *>();
    auto *line = child<QLabel>("queueRunLabel");
    auto *quality = child<QComboBox>("qualityBox");
    QCOMPARE(quality->currentData().toInt(), 1);
    QVERIFY(dropFiles({first, second, third}));
    QCOMPARE(line->text(),
             keepUnitsTogether(QStringLiteral("予想を計算しています…（0 / 3 本を予想済み）")));

    static const QRegularExpression cell(
        QStringLiteral("^(約 [0-9.]+|[0-9.]+〜[0-9.]+) (KB|MB)・約 \\d+(秒|分)$"));
    static const QRegularExpression total(
        QStringLiteral("^予想の合計: (約 [0-9.]+|[0-9.]+〜[0-9.]+) (KB|MB)・約 \\d+(秒|分)$"));
    const auto allPredicted = [&] {
        const QStringList cells = column(3);
        return std::all_of(cells.begin(), cells.end(),
                           [](const QString &text) { return cell.match(text).hasMatch(); }) &&
               total
                   .match(line->text().remove(QChar(0x2060)).replace(QChar(0xA0), QLatin1Char(' ')))
                   .hasMatch();
    };
    const auto predictedBytes = [&] {
        QList<qint64> bytes;
        for (const QueueRow &row : queue->rows())
            bytes.append(row.prediction ? row.prediction->forecast.bytes : -1);
        return bytes;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        allPredicted(),
        qPrintable(column(3).join(QLatin1Char('|')) + QLatin1Char('|') + line->text()),
        TestSupport::PredictionWaitMs);
    const QList<qint64> standard = predictedBytes();
    // What the cell shows is the row's own prediction, told whole in its tooltip.
    QCOMPARE(rows()->topLevelItem(1)->toolTip(3), predictionText(*queue->rows().at(1).prediction));
    // On a narrow window the line is cut at its end, and its tooltip tells it whole.
    window->resize(window->minimumSizeHint().width(), window->height());
    QTRY_VERIFY(line->contentsRect().width() < line->fontMetrics().horizontalAdvance(line->text()));
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), line->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(line, &help);
    QCOMPARE(QToolTip::text(), line->text());
    QToolTip::hideText();
    QVERIFY(TestSupport::livingChildren().isEmpty());

    // Another quality: the rows forget theirs at once, and the first is predicted again.
    quality->setCurrentIndex(0);
    QCOMPARE(column(3), (QStringList{QString(), QString(), QString()}));
    QCOMPARE(line->text(),
             keepUnitsTogether(QStringLiteral("予想を計算しています…（0 / 3 本を予想済み）")));
    const auto sampling = [] {
        const QList<qint64> children = TestSupport::livingChildren();
        return std::any_of(children.begin(), children.end(), TestSupport::runsBelowNormal);
    };
    const auto firstSampled = [&] {
        return column(3).first() == QStringLiteral("計算中…") && sampling();
    };
    QTRY_VERIFY_WITH_TIMEOUT(firstSampled(), 60000);
    // Changed again while a piece is encoded: the piece's ffmpeg is gone at once.
    quality->setCurrentIndex(2);
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QCOMPARE(column(3).first(), QString());
    // The row being predicted taken out: its piece goes with it, and the next row's turn comes.
    QTRY_VERIFY_WITH_TIMEOUT(firstSampled(), 60000);
    rows()->setCurrentItem(rows()->topLevelItem(0));
    QTest::keyClick(rows(), Qt::Key_Delete);
    QCOMPARE(rows()->topLevelItemCount(), 2);
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QTRY_VERIFY2_WITH_TIMEOUT(allPredicted(), qPrintable(column(3).join(QLatin1Char('|'))),
                              TestSupport::PredictionWaitMs);
    const QList<qint64> small = predictedBytes();
    for (int i = 0; i < 2; ++i)
        QVERIFY2(
            small.at(i) < standard.at(i + 1),
            qPrintable(QStringLiteral("%1 against %2").arg(small.at(i)).arg(standard.at(i + 1))));

    // The run predicts nothing, and its finished rows show none.
    int samplesDuringRun = 0;
    connect(queue, &JobQueue::currentProgressChanged, this,
            [&](RowId, double, qlonglong) { samplesDuringRun += sampling(); });
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    QCOMPARE(report.summary, QStringLiteral("2 本すべてを圧縮しました"));
    QCOMPARE(samplesDuringRun, 0);
    QCOMPARE(column(3), (QStringList{QString(), QString()}));
    QVERIFY(!line->text().contains(QStringLiteral("予想")));
    QVERIFY(TestSupport::livingChildren().isEmpty());
}

QTEST_MAIN(tst_QueueWindow)
#include "tst_queuewindow.moc"
