#include "app/AppIdentity.h"
#include "app/Display.h"
#include "app/MainWindow.h"
#include "app/QueueList.h"
#include "app/QueueReport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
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
    void singleFileAsBefore();
    void oneQuestion_data();
    void oneQuestion();
    void reportWithFailureInTheMiddle();
    void stopDuringRun_data();
    void stopDuringRun();
    void choicesChangedDuringRun();
    void closeDuringRun();
    void manyRows();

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
    QTreeWidget *rows() { return child<QTreeWidget>("queueRows"); }
    QStringList column(int index);
    bool listShown() { return child<QueueList>("queueList")->isVisibleTo(window.get()); }
    void startRun() { QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton); }
    bool runEnded() { return report.count > 0 && !child<QPushButton>("cancelButton")->isEnabled(); }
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

QStringList tst_QueueWindow::column(int index)
{
    QStringList texts;
    for (int i = 0; i < rows()->topLevelItemCount(); ++i)
        texts.append(rows()->topLevelItem(i)->text(index));
    return texts;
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
    QTRY_VERIFY_WITH_TIMEOUT(column(1).at(1).contains(QStringLiteral("2秒")), 30000);
    QVERIFY(column(1).at(0).startsWith(QStringLiteral("320 × 240")));
    QVERIFY(column(1).at(0).contains(QStringLiteral("1秒")));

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
    QTest::mouseClick(child<QPushButton>("queueRemoveButton"), Qt::LeftButton);
    QCOMPARE(column(0), (QStringList{"a.mp4", "b.mp4", "clip2.mkv", "c.mp4"}));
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

void tst_QueueWindow::singleFileAsBefore()
{
    const QString a = makeClip(work.filePath(QStringLiteral("single.mp4")), 1);
    const QString b = makeClip(work.filePath(QStringLiteral("other.mp4")), 1);
    auto *input = child<QLineEdit>("inputEdit");

    // One file, or one file twice, or a folder of one video: the window's input, no list.
    QVERIFY(dropFiles({a, a}));
    QVERIFY(!listShown());
    QCOMPARE(input->text(), QDir::toNativeSeparators(a));
    QDir(work.path()).mkpath(QStringLiteral("one"));
    const QString inFolder = makeClip(work.filePath(QStringLiteral("one/only.mp4")), 1);
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(work.filePath(QStringLiteral("one")))}));
    QVERIFY(!listShown());
    QCOMPARE(input->text(), QDir::toNativeSeparators(inFolder));

    // A folder without videos says so and changes nothing.
    QDir(work.path()).mkpath(QStringLiteral("empty"));
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(work.filePath(QStringLiteral("empty")))}));
    QCOMPARE(input->text(), QDir::toNativeSeparators(inFolder));
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             QStringLiteral("フォルダーに動画ファイルがありません。"));

    // Several chosen in the dialog make a list; one chosen is the input.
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
    QVERIFY(listShown());
    QCOMPARE(column(0), (QStringList{"single.mp4", "other.mp4"}));
    QVERIFY(input->text().isEmpty());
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
}

void tst_QueueWindow::reportWithFailureInTheMiddle()
{
    QDir(work.path()).mkpath(QStringLiteral("report"));
    const QString dir = work.filePath(QStringLiteral("report"));
    const QString good = makeClip(dir + QStringLiteral("/good.mp4"), 2, QStringLiteral("320x240"),
                                  {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                   QStringLiteral("-crf"), QStringLiteral("10")});
    const QString broken = TestSupport::makeInputFile(dir + QStringLiteral("/broken.mp4"), {});
    // Already squeezed as far as x264 goes: at the best quality it grows.
    const QString tiny =
        makeClip(dir + QStringLiteral("/tiny.mp4"), 2, QStringLiteral("320x240"),
                 {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-crf"),
                  QStringLiteral("51"), QStringLiteral("-preset"), QStringLiteral("ultrafast")});
    QVERIFY(dropFiles({good, broken, tiny}));
    child<QComboBox>("qualityBox")->setCurrentIndex(0);
    answerReport(QStringLiteral("deleteLargerButton"));
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);

    QCOMPARE(report.summary, QStringLiteral("3 本中 2 本を圧縮しました（1 本は失敗）"));
    QCOMPARE(report.table.size(), 3);
    QCOMPARE(report.table.at(0).at(0), QStringLiteral("good.mp4"));
    QVERIFY(report.table.at(0).at(1).startsWith(QStringLiteral("完了（")));
    QVERIFY(report.table.at(1).at(1).startsWith(QStringLiteral("失敗（")));
    QVERIFY(report.table.at(1).at(3).isEmpty());
    const qint64 goodBefore = QFileInfo(good).size();
    const qint64 goodAfter = QFileInfo(dir + QStringLiteral("/good_compressed.mp4")).size();
    QVERIFY(goodAfter > 0 && goodAfter < goodBefore);
    QCOMPARE(report.table.at(0).at(2), formatSize(goodBefore));
    QCOMPARE(report.table.at(0).at(3), formatSize(goodAfter));
    QVERIFY(report.table.at(2).at(4).startsWith(QStringLiteral("元の動画より大きくなりました")));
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
    QDir(work.path()).mkpath(tag);
    const QString dir = work.filePath(tag);
    const QString first = dir + QStringLiteral("/first.mkv");
    QVERIFY(QFile::copy(longClip(), first));
    QVERIFY(dropFiles({first, makeClip(dir + QStringLiteral("/second.mp4"), 1),
                       makeClip(dir + QStringLiteral("/third.mp4"), 1)}));
    answerReport();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(column(2).first().startsWith(QStringLiteral("圧縮中 ")), 60000);
    QCOMPARE(column(2).mid(1), (QStringList{"待機中", "待機中"}));
    QVERIFY(!child<QLabel>("queueRunLabel")->text().isEmpty());

    TestSupport::answerNextMessageBox(answer);
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("圧縮中の動画を中止します（ここまでの動画は保存されます）。\n"
                            "残りの 2 本も中止しますか？"));
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    QCOMPARE(report.summary, summary);
    QCOMPARE(column(2).first(), QStringLiteral("中止"));
    const bool rest = answer == QStringLiteral("残りは続ける");
    QCOMPARE(QFileInfo::exists(dir + QStringLiteral("/second_compressed.mp4")), rest);
    QCOMPARE(QFileInfo::exists(dir + QStringLiteral("/third_compressed.mp4")), rest);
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
    QDir(work.path()).mkpath(QStringLiteral("close"));
    const QString dir = work.filePath(QStringLiteral("close"));
    const QString first = dir + QStringLiteral("/first.mkv");
    QVERIFY(QFile::copy(longClip(), first));
    QVERIFY(dropFiles({first, makeClip(dir + QStringLiteral("/second.mp4"), 1),
                       makeClip(dir + QStringLiteral("/third.mp4"), 1)}));
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(column(2).first().startsWith(QStringLiteral("圧縮中 ")), 60000);

    TestSupport::answerNextMessageBox(QStringLiteral("No"));
    QVERIFY(!window->close());
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("圧縮中です。あと 3 本残っています。中止して終了しますか？\n"
                            "（ここまでの動画は保存されます）"));
    QVERIFY(window->findChild<JobQueue *>()->isRunning());

    TestSupport::answerNextMessageBox(QStringLiteral("Yes"));
    QVERIFY(window->close());
    QTRY_VERIFY(!window->findChild<JobQueue *>()->isRunning());
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/second_compressed.mp4")));
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QCOMPARE(report.count, 0);
}

void tst_QueueWindow::manyRows()
{
#ifdef Q_OS_WIN
    QSKIP("two hundred readings under Wine take minutes; the Linux run counts them");
#endif
    QDir(work.path()).mkpath(QStringLiteral("many"));
    const QString dir = work.filePath(QStringLiteral("many"));
    const QString clip = makeClip(dir + QStringLiteral("/clip0.mp4"), 1, QStringLiteral("64x64"));
    QStringList paths{clip};
    for (int i = 1; i < 200; ++i) {
        paths.append(dir + QStringLiteral("/clip%1.mp4").arg(i));
        QVERIFY(QFile::copy(clip, paths.last()));
    }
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

QTEST_MAIN(tst_QueueWindow)
#include "tst_queuewindow.moc"
