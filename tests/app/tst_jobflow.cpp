#include "app/AppIdentity.h"
#include "app/Display.h"
#include "app/MainWindow.h"
#include "engine/OutputFile.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <memory>

// What the line under the window says when every encoder works.
#ifdef Q_OS_WIN
const QString AllGpus = QStringLiteral(
    "使える GPU: NVIDIA (NVENC)、Intel (Quick Sync)、AMD (AMF)、GPU (Windows の機能)");
#else
// The Windows text has one entry more, so newInputClearsLastJob can compare the detail line only
// with the text of its own platform.
const QString AllGpus = QStringLiteral("使える GPU: NVIDIA (NVENC)、Intel (Quick Sync)、AMD (AMF)");
#endif

// Jobs driven through the real window with the real ffmpeg: start checks, the running state,
// progress and preview, the end reports, cancelling and closing, drag and drop, Help menu.
class tst_JobFlow : public QObject
{
    Q_OBJECT

public slots:
    // Called by name through QDesktopServices in licensesFolder, so it has to be a slot. It stands
    // under public slots because QtTest runs the private ones as tests.
    void recordOpenedUrl(const QUrl &url) { openedUrls.append(url); }

private slots:
    // QtTest knows these three names: initTestCase runs once before the first test, init and
    // cleanup run around each test function and around each row of its data.
    void initTestCase();
    void init();
    void cleanup();

    // A function ending in _data fills the table for the test of the same name, which then runs
    // once per row.
    void startChecks_data();
    void startChecks();
    void overwriteDeclined();
    void compressFromDrop();
    void largerResult_data();
    void largerResult();
    void notAVideo();
    void reportSaysWhatIsMissing();
    void cancelKeepsPartial();
    void closeDuringJob();
    void closeDuringInspection();
    void closeAfterCancel();
    void unknownDuration();
    void closeQuestionGivesWayToTheReport();
    void terminationKeepsThePart();
    void newInputClearsLastJob_data();
    void newInputClearsLastJob();
    void focusFollowsJob();
    void enterAndSpacePressButtons_data();
    void enterAndSpacePressButtons();
    void tabOrder();
    void dragRules();
    void aboutBox();
    void licensesFolder();

private:
    void makeReadyWindow();
    // A ready window whose ffmpeg is the stand-in, following this scenario (and logging its runs
    // to log when given). PATH points at the real ffmpeg again afterwards.
    void makeFakeWindow(const QByteArray &scenario, const QString &log = QString());
    // A small file that only the stand-in takes for a video.
    QString makeStandInInput(const QString &name);
    // The pointer belongs to the present window and dies with it. A test that calls makeFakeWindow
    // has to look up its widgets after that call, not before.
    template <typename T> T *child(const char *name)
    {
        return TestSupport::namedChild<T>(window.get(), name);
    }
    // Sends a drag carrying these URLs over the window; returns whether it was accepted, and
    // drops it when it was.
    bool dragAndDrop(const QList<QUrl> &urls);
    // The clip is written into the work folder under this name; the extension decides the
    // container ffmpeg writes.
    QString makeClip(const QString &name, const QStringList &encodeArgs, int seconds,
                     const QString &size = QStringLiteral("320x240"));
    QAction *helpAction(const QString &text);
    // A 120 s 720p clip, made on first use.
    const QString &ensureLongClip();
    // Starts a job on a clip long enough to be stopped in the middle; returns its output path.
    QString startLongJob();
    void verifyIdle();

    // Holds the settings of this run, so that emptying them in init does not touch those of the
    // user.
    QTemporaryDir settingsDir;
    // Lives as long as the test object, so inputs and results pile up here across tests. A test
    // that needs a name to be free has to remove the file itself, as startLongJob does.
    QTemporaryDir work;
    QTemporaryDir fakePath;
    // The single window under test. It is still alive after a successful close, which only hides
    // it, so tests can read its labels until cleanup destroys it.
    std::unique_ptr<MainWindow> window;
    // Filled through recordOpenedUrl and not emptied between tests; licensesFolder compares the
    // whole list.
    QList<QUrl> openedUrls;
    // Empty until ensureLongClip has run, then the path of the clip for the rest of the run.
    QString longClip;
};

void tst_JobFlow::initTestCase()
{
    // A QSettings made without arguments finds its store by the application's organisation and
    // name, so the identity is applied before any settings are touched.
    applyApplicationIdentity();
    TestSupport::watchProcessWarnings();
    QVERIFY(settingsDir.isValid());
    QVERIFY(work.isValid());
    // Has to come before the first init, which clears the default settings store.
    TestSupport::isolateSettings(settingsDir.path());
    QVERIFY(fakePath.isValid());
    // KIRIMO_FAKE_FFMPEG is a string macro the build has to define, like KIRIMO_TERMHELPER further
    // down.
    QVERIFY(TestSupport::installProgram(QStringLiteral(KIRIMO_FAKE_FFMPEG),
                                        fakePath.filePath(TestSupport::ffmpegFileName())));
    // PATH is replaced, not extended: only the folder of the ffmpeg used by the tests is left in
    // it. Child processes inherit this value, the helper in terminationKeepsThePart among them.
    qputenv("PATH", QFileInfo(TestSupport::ffmpeg()).absolutePath().toLocal8Bit());
}

void tst_JobFlow::init()
{
    QSettings().clear();
    makeReadyWindow();
}

// QtTest runs this after a failed test as well, so a scenario or log path set by a test that
// stopped half way does not reach the next one. The window goes first and verifyClean comes last,
// when nothing of the test should be left.
void tst_JobFlow::cleanup()
{
    window.reset();
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    qunsetenv("KIRIMO_FAKE_LOG");
    TestSupport::verifyClean();
}

// Returns once the status line shows the idle text, for up to 60 s, so that tests do not click
// into a window still starting up. A wait that fails marks the test as failed but returns only
// from here, not from the caller.
void tst_JobFlow::makeReadyWindow()
{
    // One window at a time, as in the program: the old one goes before the new one is made.
    window.reset();
    // Assignment alone would build the new window while the old one still existed, hence the
    // separate reset.
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"),
                              60000);
}

void tst_JobFlow::makeFakeWindow(const QByteArray &scenario, const QString &log)
{
    const QByteArray realPath = qgetenv("PATH");
    qputenv("PATH", fakePath.path().toLocal8Bit());
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT",
            TestSupport::withFakeReading(QString::fromUtf8(scenario)).toUtf8());
    // Without a log path the variable stays unset, since cleanup removed the one of any earlier
    // test.
    if (!log.isEmpty())
        qputenv("KIRIMO_FAKE_LOG", QFile::encodeName(log));
    makeReadyWindow();
    // A failed wait in makeReadyWindow returns only from that function, so PATH is put back in
    // that case too.
    qputenv("PATH", realPath);
}

// The content is 14 bytes long. Any scenario that writes thousands of bytes as its result
// therefore ends with a result larger than its input, and the window asks whether to keep it.
QString tst_JobFlow::makeStandInInput(const QString &name)
{
    const QString path = work.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("stand-in input");
    return path;
}

// Both events go out with sendEvent, so the window has handled them by the time this returns. True
// says that the drag was accepted; what the drop did has to be read from the widgets.
bool tst_JobFlow::dragAndDrop(const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint centre = window->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt events start out accepted. Clearing the flag first means that it is set afterwards only
    // if the window accepted the drag itself.
    enter.ignore();
    QCoreApplication::sendEvent(window.get(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    return true;
}

// The test pattern is input 0 and encodeArgs follow it, so they may bring further inputs as well
// as output options. With 3 seconds and the default size the source is
// testsrc2=s=320x240:r=30:d=3, which is 90 frames. A failure is only a warning and the path is
// returned all the same; the test then fails at its next check of the file.
QString tst_JobFlow::makeClip(const QString &name, const QStringList &encodeArgs, int seconds,
                              const QString &size)
{
    const QString path = work.filePath(name);
    const QString duration = QString::number(seconds);
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=s=%1:r=30:d=%2").arg(size, duration)};
    args += encodeArgs;
    args += path;
    QString error;
    if (!TestSupport::runFfmpeg(args, &error))
        qWarning("clip %s not made: %s", qPrintable(name), qPrintable(error));
    return path;
}

// Compares the whole text with its shortcut mark, so "バージョン情報(&A)" has to be given with the
// ampersand. Returns null when no action has that text, which callers check before triggering it.
QAction *tst_JobFlow::helpAction(const QString &text)
{
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Encoding two minutes of 720p takes time, so cancelKeepsPartial, closeDuringJob and
// terminationKeepsThePart share one file.
const QString &tst_JobFlow::ensureLongClip()
{
    if (longClip.isEmpty())
        longClip = makeClip(QStringLiteral("long.mkv"),
                            {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                             QStringLiteral("-preset"), QStringLiteral("ultrafast")},
                            120, QStringLiteral("1280x720"));
    return longClip;
}

// Returns the name a finished result would have, or an empty string if the drop was refused. A
// stopped job leaves its part under partResultPath of that name instead. The path says only that
// the start was clicked, so callers wait for progress before they stop the job.
QString tst_JobFlow::startLongJob()
{
    ensureLongClip();
    const QString output = work.filePath(QStringLiteral("long_compressed.mkv"));
    // A result left by an earlier test would bring up the overwrite question, for which no answer
    // is arranged here.
    QFile::remove(output);
    if (!dragAndDrop({QUrl::fromLocalFile(longClip)}))
        return {};
    // The first entry is the high quality one, the same that largerResult relies on to make a file
    // grow.
    child<QComboBox>("qualityBox")->setCurrentIndex(0);
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    return output;
}

// A failed check returns from this helper only; the calling test is marked as failed but goes on
// with its next line.
void tst_JobFlow::verifyIdle()
{
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
    QVERIFY(child<QComboBox>("encoderBox")->isEnabled());
    QVERIFY(!child<QPushButton>("cancelButton")->isEnabled());
    QVERIFY(child<QPushButton>("inputBrowseButton")->isEnabled());
    QVERIFY(child<QComboBox>("qualityBox")->isEnabled());
}

void tst_JobFlow::startChecks_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("outputDir");
    QTest::addColumn<QString>("message");
    // Neither this file nor the folder below is ever created, so both paths stay missing.
    const QString missing = work.filePath(QStringLiteral("gone.mp4"));
    const QString noFolder = work.filePath(QStringLiteral("no-such-folder"));
    QTest::newRow("no input") << QString() << QString()
                              << QStringLiteral("圧縮する動画を選択してください。");
    QTest::newRow("input gone") << missing << QString()
                                << QStringLiteral("動画が見つかりません。\n") + missing;
    // The input is looked at first: with both wrong only the input is reported.
    QTest::newRow("input gone, folder gone")
        << missing << noFolder << QStringLiteral("動画が見つかりません。\n") + missing;
    // "@clip" is a marker that startChecks replaces with a real clip, so that ffmpeg runs only for
    // the row that needs a valid input.
    QTest::newRow("folder gone") << QStringLiteral("@clip") << noFolder
                                 << QStringLiteral("保存先フォルダーが見つかりません。\n") +
                                        noFolder;
}

// Each row has one problem to report, and a refused start must leave the window exactly as it was:
// one box, the same detail line, idle status.
void tst_JobFlow::startChecks()
{
    QFETCH(QString, input);
    QFETCH(QString, outputDir);
    QFETCH(QString, message);
    if (input == QLatin1String("@clip"))
        input = makeClip(QStringLiteral("checks.mp4"), {}, 1);
    // Set directly in the fields, because a path that does not exist could not be picked in a
    // dialog.
    child<QLineEdit>("inputEdit")->setText(input);
    child<QLineEdit>("outputDirEdit")->setText(outputDir);
    const QString detailBefore = child<QLabel>("detailLabel")->text();
    const int boxes = TestSupport::answeredBoxes();

    // The click below does not return until its box is closed, so the answer has to be waiting
    // already. After the click the box text can be read at once.
    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    // Counted against the number before the click, so a second box would show up as a difference
    // of two.
    QCOMPARE(TestSupport::answeredBoxes(), boxes + 1);
    QCOMPARE(TestSupport::lastBoxText(), message);
    verifyIdle();
    QCOMPARE(child<QLabel>("detailLabel")->text(), detailBefore);
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"));
}

// The text in the existing file is the witness: if the answer No still let a job start, "keep me"
// would be lost.
void tst_JobFlow::overwriteDeclined()
{
    const QString input = makeClip(QStringLiteral("again.mp4"), {}, 1);
    const QString output = work.filePath(QStringLiteral("again_compressed.mp4"));
    QFile existing(output);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(input)}));
    // The reading of the chosen file for the line under it ends by itself.
    QTRY_VERIFY(!child<QLabel>("inputInfoLabel")->text().endsWith(QStringLiteral("…")));
    // Read only after the input line has settled, so that a late change by the reading is not
    // taken for an effect of the click.
    const QString detailBefore = child<QLabel>("detailLabel")->text();

    TestSupport::answerNextMessageBox(QStringLiteral("No"));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("同じ名前のファイルがすでにあります。上書きしますか？\n\n") +
                 QDir::toNativeSeparators(output));
    verifyIdle();
    QCOMPARE(child<QLabel>("previewLabel")->text(), QStringLiteral("プレビュー"));
    QCOMPARE(child<QLabel>("detailLabel")->text(), detailBefore);
    // A QProgressBar that has not been given a value reports its minimum minus one, here -1. A job
    // that had started would have moved it to 0 or more.
    QCOMPARE(child<QProgressBar>("progressBar")->value(), -1);
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep me"));
}

// Follows one whole job on the real ffmpeg: the drop, the switch to the running state, progress
// and preview, the end report and the codecs of the result. It then runs the job again over its
// own result.
void tst_JobFlow::compressFromDrop()
{
    // The low -crf makes the clip far larger than it need be, so that the result is sure to shrink
    // and the plain success report appears instead of the question of largerResult. The space in
    // the name checks that paths are handed over whole.
    const QString input =
        makeClip(QStringLiteral("holiday clip.mp4"),
                 {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=d=3"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                  QStringLiteral("-crf"), QStringLiteral("10"), QStringLiteral("-c:a"),
                  QStringLiteral("aac"), QStringLiteral("-shortest")},
                 3);
    const QString output = work.filePath(QStringLiteral("holiday clip_compressed.mp4"));
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(input)}));
    QCOMPARE(child<QLineEdit>("inputEdit")->text(), QDir::toNativeSeparators(input));
    // Only the browse dialog may remember a folder; a drop must not store one.
    QVERIFY(!QSettings().contains(QStringLiteral("inputDir")));

    auto *preview = child<QLabel>("previewLabel");
    auto *detail = child<QLabel>("detailLabel");
    auto *queue = window->findChild<JobQueue *>();
    QVERIFY(queue);
    // Connected after the window's own handlers, so these see what the user sees.
    int frames = 0;
    QStringList details;
    // Context object of both connections. Declared after the variables the lambdas write to, it is
    // destroyed before them and takes the connections with it.
    QObject watcher;
    connect(queue, &JobQueue::previewFrame, &watcher, [&] { ++frames; });
    connect(queue, &JobQueue::currentProgressChanged, &watcher,
            [&] { details.append(detail->text()); });

    // This answer is for the report at the end of the job. It is arranged before the start because
    // the box opens during the wait below.
    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    // No events are processed between the click and these checks, so the window has to switch to
    // its running state within the click itself.
    QVERIFY(!child<QPushButton>("startButton")->isEnabled());
    QVERIFY(child<QPushButton>("cancelButton")->isEnabled());
    QVERIFY(!child<QPushButton>("inputBrowseButton")->isEnabled());
    QVERIFY(!child<QComboBox>("qualityBox")->isEnabled());
    QVERIFY(!child<QComboBox>("encoderBox")->isEnabled());
    QCOMPARE(preview->text(), QStringLiteral("プレビュー準備中…"));
    QCOMPARE(detail->text(), QStringLiteral("準備中…"));
    // While a job runs, a drag is refused as soon as it enters the window.
    QVERIFY(!dragAndDrop({QUrl::fromLocalFile(input)}));

    // Both conditions are needed: the report has been answered and the window has left the running
    // state.
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::answeredBoxes() > 0 &&
                                 !child<QPushButton>("cancelButton")->isEnabled(),
                             120000);
    QVERIFY(frames > 0);
    QVERIFY(!preview->pixmap().isNull());
    // The clip is 4:3 and the picture 16:9, so the preview has its fixed size whatever the shape
    // of the video.
    QCOMPARE(preview->pixmap().size(), QSize(480, 270));
    QVERIFY(details.size() > 1);
    QCOMPARE(details.first(), QStringLiteral("進捗: 0.0%"));
    const QRegularExpression progressText(
        QStringLiteral("^進捗: \\d{1,3}\\.\\d%(　\\|　残り時間: (約 "
                       "\\d+(時間|分|秒)(\\d+(分|秒))?|まもなく完了))?$"));
    for (const QString &text : std::as_const(details))
        QVERIFY2(progressText.match(text).hasMatch(), qPrintable(text));
    // The text has to move on from 0.0% before the job ends.
    QVERIFY(details.last() != details.first());

    const qint64 inputSize = QFileInfo(input).size();
    const qint64 outputSize = QFileInfo(output).size();
    QVERIFY(outputSize > 0);
    QVERIFY(outputSize < inputSize);
    // Built with the program's own formatting functions, so the test checks which numbers are
    // shown and not how they are rounded. The first arg call fills %1 and %2 together, the second
    // fills %3, and the last percent sign stays.
    const QString sizeText = QStringLiteral("%1 → %2（元の %3%）")
                                 .arg(formatSize(inputSize), formatSize(outputSize))
                                 .arg(sizePercent(inputSize, outputSize));
    QCOMPARE(TestSupport::lastBoxText(), QStringLiteral("圧縮が完了しました。\n\n%1\n\n保存先:\n%2")
                                             .arg(sizeText, QDir::toNativeSeparators(output)));
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("圧縮完了"));
    QCOMPARE(detail->text(), sizeText + QStringLiteral("　|　CPU (x264)"));
    // The bar runs to 1000, so this is a full bar.
    QCOMPARE(child<QProgressBar>("progressBar")->value(), 1000);
    verifyIdle();
    QCOMPARE(TestSupport::probeCodecs(output, QStringLiteral("v")), QStringList{"h264"});
    QCOMPARE(TestSupport::probeCodecs(output, QStringLiteral("a")), QStringList{"aac"});

    // A second job over the first one's result: asked first, then the display starts over.
    TestSupport::answerNextMessageBox(QStringLiteral("Yes"));
    // Answering Yes lets the start go ahead inside this click. The lines below check the reset
    // display before the event loop can bring a new frame or new progress.
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QVERIFY(preview->pixmap().isNull());
    QCOMPARE(preview->text(), QStringLiteral("プレビュー準備中…"));
    QCOMPARE(child<QProgressBar>("progressBar")->value(), 0);
    QCOMPARE(detail->text(), QStringLiteral("準備中…"));
    // The second box of this run, the end report. It can be arranged only now, after the overwrite
    // question has used up the first answer.
    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(!child<QPushButton>("cancelButton")->isEnabled(), 120000);
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("圧縮完了"));
}

void tst_JobFlow::largerResult_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("kept");
    QTest::newRow("delete") << QStringLiteral("削除する") << false;
    QTest::newRow("keep") << QStringLiteral("残す") << true;
}

// The question comes when the result is larger than its input. Either answer counts as the end of
// the job, but only 削除する removes the result and changes the status text.
void tst_JobFlow::largerResult()
{
    QFETCH(QString, answer);
    QFETCH(bool, kept);
    // Already squeezed as far as x264 goes; high quality makes it grow.
    const QString input =
        makeClip(QStringLiteral("tiny_%1.mp4").arg(QTest::currentDataTag()),
                 {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-crf"),
                  QStringLiteral("51"), QStringLiteral("-preset"), QStringLiteral("ultrafast")},
                 2);
    // The row's name is part of the file names, so the rows do not meet each other's files:
    // "delete" reads tiny_delete.mp4 and writes tiny_delete_compressed.mp4.
    const QString output = QFileInfo(input).absolutePath() + QLatin1Char('/') +
                           QFileInfo(input).completeBaseName() + QStringLiteral("_compressed.mp4");
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(input)}));
    child<QComboBox>("qualityBox")->setCurrentIndex(0);

    TestSupport::answerNextMessageBox(answer);
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!child<QPushButton>("cancelButton")->isEnabled(), 120000);
    QVERIFY(TestSupport::lastBoxText().startsWith(
        QStringLiteral("圧縮したファイルのほうが元の動画より大きくなりました。\n\n元の動画: ")));
    QCOMPARE(QFileInfo::exists(output), kept);
    QCOMPARE(child<QLabel>("statusLabel")->text(),
             kept ? QStringLiteral("圧縮完了")
                  : QStringLiteral("圧縮したファイルは大きくなったため削除しました"));
    QVERIFY(child<QLabel>("detailLabel")->text().contains(QStringLiteral(" → ")));
    // The delete answer is about the result; the input has to be there in both rows.
    QVERIFY(QFileInfo::exists(input));
}

// A text file passes the drop and the start checks, since it exists, and fails only once ffmpeg
// has tried to read it.
void tst_JobFlow::notAVideo()
{
    const QString input = work.filePath(QStringLiteral("notes.txt"));
    QFile text(input);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("this is not a video\n");
    text.close();
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(input)}));
    QCOMPARE(child<QLineEdit>("inputEdit")->text(), QDir::toNativeSeparators(input));

    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!child<QPushButton>("cancelButton")->isEnabled(), 60000);
    // Without Qt's Japanese texts loaded the details button keeps its English label.
    QCOMPARE(
        TestSupport::lastBoxText(),
        QStringLiteral("動画として読めないファイルです。\n\n動画が壊れているか、対応して"
                       "いない形式の可能性があります。「Show Details...」で原因を確認できます。"));
    QVERIFY(TestSupport::lastBoxDetails().contains(QStringLiteral("notes.txt")));
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("エラーが発生しました"));
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             QStringLiteral("動画として読めないファイルです。"));
    // Zero and not -1 as in overwriteDeclined: here the job did begin and the bar was put back
    // after the failure.
    QCOMPARE(child<QProgressBar>("progressBar")->value(), 0);
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("notes_compressed.mp4"))));
    // The file holds no video: the start stays off for it, also once its reading is back.
    auto *start = child<QPushButton>("startButton");
    QVERIFY(!start->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>("inputInfoLabel")->text().endsWith(QStringLiteral("…")),
                             30000);
    // Checked a second time because the end of the reading updates the window and could switch the
    // button on again. verifyIdle does not fit here, as it expects an enabled start button.
    QVERIFY(!start->isEnabled());
    QVERIFY(!child<QPushButton>("cancelButton")->isEnabled());
    QVERIFY(child<QComboBox>("qualityBox")->isEnabled());
}

// The report gets one paragraph for each thing the result lacks: the unread end of the video and
// the second video stream that was not taken over.
void tst_JobFlow::reportSaysWhatIsMissing()
{
    // A music video with its cover picture, of which only the first half arrived: the index
    // is at the front, the second half of the media data is missing.
    const QString cover = makeClip(QStringLiteral("cover.jpg"),
                                   {QStringLiteral("-frames:v"), QStringLiteral("1")}, 1);
    const QString input =
        makeClip(QStringLiteral("song.mp4"),
                 {QStringLiteral("-i"), cover, QStringLiteral("-map"), QStringLiteral("0:v"),
                  QStringLiteral("-map"), QStringLiteral("1:v"), QStringLiteral("-c:v:0"),
                  QStringLiteral("libx264"), QStringLiteral("-c:v:1"), QStringLiteral("mjpeg"),
                  QStringLiteral("-disposition:v:1"), QStringLiteral("attached_pic"),
                  QStringLiteral("-movflags"), QStringLiteral("+faststart")},
                 6, QStringLiteral("320x240"));
    QFile file(input);
    // Without +faststart the index would stand at the end of the file and be cut off, and nothing
    // could be read at all. With it in front, ffmpeg decodes what is there and finishes with a
    // shorter result.
    QVERIFY(file.resize(file.size() / 2));

    QVERIFY(dragAndDrop({QUrl::fromLocalFile(input)}));
    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::answeredBoxes() > 0 &&
                                 !child<QPushButton>("cancelButton")->isEnabled(),
                             120000);
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("圧縮完了"));
    const QStringList paragraphs = TestSupport::lastBoxText().split(QStringLiteral("\n\n"));
    // In order: the headline, the sizes, the place of the result, the unread rest, the streams
    // left out. The checks below use indexes 3 and 4.
    QCOMPARE(paragraphs.size(), 5);
    QCOMPARE(paragraphs.first(), QStringLiteral("圧縮が完了しました。"));
    // The clip is 6 s long. How much of it half the bytes hold depends on the encoder, so the
    // pattern fixes only the number of digits, one for the seconds and two for the percentage.
    static const QRegularExpression saved(
        QStringLiteral("^元の動画の一部が読めなかったため、保存できたのは6秒のうち\\d秒"
                       "（\\d\\d%）です。元の動画は消さずに残してください。$"));
    QVERIFY2(saved.match(paragraphs.at(3)).hasMatch(), qPrintable(paragraphs.at(3)));
    QCOMPARE(paragraphs.at(4),
             QStringLiteral("元の動画のほかの映像1本は、圧縮後のファイルには含まれていません。"));
}

// Stops a real job in the middle and compares what the window says about the part with what a
// probe of the saved file says.
void tst_JobFlow::cancelKeepsPartial()
{
    const QString output = startLongJob();
    QVERIFY(!output.isEmpty());
    // Some of the video has to be encoded before the stop, or there would be no part to keep.
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>("progressBar")->value() > 0, 60000);
    auto *detail = child<QLabel>("detailLabel");
    // The remaining time has to have been shown once; otherwise its absence after the stop would
    // prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(detail->text().contains(QStringLiteral("残り時間")), 60000);

    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    QCOMPARE(child<QLabel>("statusLabel")->text(),
             QStringLiteral("中止しています…（ここまでの動画を保存しています）"));
    // What is left once a stop is asked is no longer the video's rest: no time is told, also
    // by the progress that comes until ffmpeg has stopped.
    QVERIFY2(detail->text().startsWith(QStringLiteral("進捗: ")), qPrintable(detail->text()));
    QVERIFY2(!detail->text().contains(QStringLiteral("残り時間")), qPrintable(detail->text()));
    // Ends on either event, the job being over or the remaining time coming back. The next line
    // tells them apart: if the stop button is still enabled, the time was shown again or the wait
    // ran out.
    QTRY_VERIFY_WITH_TIMEOUT(!child<QPushButton>("cancelButton")->isEnabled() ||
                                 detail->text().contains(QStringLiteral("残り時間")),
                             30000);
    QVERIFY2(!child<QPushButton>("cancelButton")->isEnabled(), qPrintable(detail->text()));
    // The status says how much of the video the part holds, each number kept with its unit.
    const QString status = child<QLabel>("statusLabel")->text();
    // U+2060 is an invisible joiner that allows no line break between a number and its unit. The
    // 120 s of the clip are told as 2分.
    static const QRegularExpression stopped(
        QStringLiteral("^中止しました（2\u2060分のうち最初の (\\d+)\u2060秒を保存しました）$"));
    const QRegularExpressionMatch match = stopped.match(status);
    QVERIFY2(match.hasMatch(), qPrintable(status));
    // The part has a name of its own beside where the result would have gone.
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             QDir::toNativeSeparators(partResultPath(output)));
    QVERIFY(!QFile::exists(output));
    QCOMPARE(child<QProgressBar>("progressBar")->value(), 0);
    const double kept = TestSupport::probeDuration(partResultPath(output));
    QVERIFY2(kept > 0 && kept < 120, qPrintable(QString::number(kept)));
    // The seconds in the status are rounded down, as the conversion to int does: a part of 7.9 s
    // is told as 7.
    QCOMPARE(match.captured(1).toInt(), int(kept));
    verifyIdle();
}

// Closes twice during one job. The first time the answer is No and everything goes on; the second
// time it is Yes and the window leaves after the job has been stopped.
void tst_JobFlow::closeDuringJob()
{
    const QString output = startLongJob();
    QVERIFY(!output.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>("progressBar")->value() > 0, 60000);

    TestSupport::answerNextMessageBox(QStringLiteral("No"));
    QVERIFY(!window->close());
    QCOMPARE(
        TestSupport::lastBoxText(),
        QStringLiteral("圧縮中です。中止して終了しますか？\n（ここまでの動画は保存されます）"));
    QVERIFY(window->isVisible());
    QVERIFY(child<QPushButton>("cancelButton")->isEnabled());
    // After No the ffmpeg process has to be still at work, not just the buttons unchanged.
    QVERIFY(!TestSupport::livingChildren().isEmpty());

    const int boxes = TestSupport::answeredBoxes();
    TestSupport::answerNextMessageBox(QStringLiteral("Yes"));
    // The window does not wait for ffmpeg inside the close: it stays, says that it stops,
    // answers events meanwhile, and goes once the job has ended.
    QVERIFY(!window->close());
    QCOMPARE(TestSupport::answeredBoxes(), boxes + 1);
    QVERIFY(window->isVisible());
    QVERIFY2(child<QLabel>("statusLabel")->text().startsWith(QStringLiteral("中止しています…")),
             qPrintable(child<QLabel>("statusLabel")->text()));
    QVERIFY(!child<QPushButton>("startButton")->isEnabled());
    bool answered = false;
    // Queued after close has returned, so it runs only if the event loop turns while the window is
    // waiting for ffmpeg.
    QTimer::singleShot(0, window.get(), [&answered] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
    QVERIFY(answered);
    QVERIFY(TestSupport::livingChildren().isEmpty());
    // The end of the job opened no box and left the report texts alone.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!child<QLabel>("statusLabel")->text().startsWith(QStringLiteral("中止しました")));
    QVERIFY(TestSupport::probeDuration(partResultPath(output)) > 0);
}

// The answer Yes has to end the reading step itself and must not let the job go on to the encode.
void tst_JobFlow::closeDuringInspection()
{
    // A stand-in whose reading of the input takes long enough to close the window meanwhile.
    const QString log = work.filePath(QStringLiteral("close-during-inspection.log"));
    // The sleep outlasts the 30 s allowed below, so the window can go in time only if the close
    // ends the process.
    makeFakeWindow("[inspect]\nsleep 60000\n[encode]\noutput 4000\n", log);
    const QString input = makeClip(QStringLiteral("early.mp4"), {}, 1);
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(input)}));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_COMPARE(TestSupport::livingChildren().size(), 1);

    TestSupport::answerNextMessageBox(QStringLiteral("Yes"));
    QVERIFY(!window->close());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("early_compressed.mp4"))));
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    // The log shows the arguments of the runs, and -progress is among those of an encode.
    QVERIFY2(!logFile.readAll().contains("-progress"), "an encode attempt was started");
}

// Two requests to stop meet here, the stop button and the close. The second must neither send
// another "q" nor cut short the process that is finishing the file.
void tst_JobFlow::closeAfterCancel()
{
    // A stand-in that takes its time to finish the file after "q", and logs what it was sent.
    const QString log = work.filePath(QStringLiteral("close-after-cancel.log"));
    // The reading ends with exit code 1 on purpose: ffmpeg prints the duration and then fails in
    // that way when it is given an input and no output. The encode waits for "q", lingers, and
    // then logs all that came in on its standard input.
    makeFakeWindow("[inspect]\n"
                   "err   Duration: 00:01:00.00, start: 0.000000\n"
                   "exit 1\n"
                   "[encode]\n"
                   "output 4000\n"
                   "progress 1000000\n"
                   "waitq\n"
                   "sleep 1500\n"
                   "logstdin\n"
                   "exit 0\n",
                   log);
    const QString input = makeStandInInput(QStringLiteral("slow.mp4"));
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(input)}));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>("progressBar")->value() > 0, 30000);

    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    // The job is still active while ffmpeg finishes the file, so closing still asks.
    TestSupport::answerNextMessageBox(QStringLiteral("Yes"));
    QVERIFY(!window->close());
    QCOMPARE(
        TestSupport::lastBoxText(),
        QStringLiteral("圧縮中です。中止して終了しますか？\n（ここまでの動画は保存されます）"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
    QVERIFY(TestSupport::livingChildren().isEmpty());

    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    // One "q" only, and ffmpeg was allowed to finish: the file it wrote stays.
    QVERIFY(logFile.readAll().contains("\nstdin:q\n"));
    // The full 4000 bytes written by the scenario, under the name for a part.
    QCOMPARE(QFileInfo(work.filePath(QStringLiteral("slow_compressed（途中まで）.mp4"))).size(),
             4000);
}

// Without a length there is no percentage and no remaining time. The bar shows only that work is
// going on, and the end status leaves out the total.
void tst_JobFlow::unknownDuration()
{
    // An input whose length ffmpeg cannot tell: a stand-in that says so and then waits for "q".
    makeFakeWindow("[inspect]\n"
                   "err   Duration: N/A, start: 0.000000, bitrate: N/A\n"
                   "exit 1\n"
                   "[encode]\n"
                   "output 4000\n"
                   "frames 1 255 0 0\n"
                   "progress 1000000\n"
                   "waitq\n"
                   "output 4000\n"
                   "exit 0\n");
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(makeStandInInput(QStringLiteral("stream.ts")))}));

    auto *bar = child<QProgressBar>("progressBar");
    auto *preview = child<QLabel>("previewLabel");
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!preview->pixmap().isNull(), 30000);
    // The scenario sends a plain red frame, and (240, 135) is the middle of the 480x270 picture.
    QCOMPARE(preview->pixmap().toImage().pixelColor(240, 135), QColor(255, 0, 0));
    QTRY_COMPARE(child<QLabel>("detailLabel")->text(),
                 QStringLiteral("圧縮中（動画の長さが分からないため残り時間は出せません）"));
    // A QProgressBar whose minimum and maximum are both 0 shows a busy animation instead of a
    // value.
    QCOMPARE(bar->maximum(), 0);

    // A status text leaves the busy bar as it is.
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    QCOMPARE(child<QLabel>("statusLabel")->text(),
             QStringLiteral("中止しています…（ここまでの動画を保存しています）"));
    QCOMPARE(bar->maximum(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(!child<QPushButton>("cancelButton")->isEnabled(), 30000);
    // The stand-in's part reads as 10 s; the input's length is not known.
    QCOMPARE(child<QLabel>("statusLabel")->text(),
             keepUnitsTogether(QStringLiteral("中止しました（最初の 10秒を保存しました）")));
    // The end of the job has to restore the normal range, or the idle window would go on looking
    // busy.
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 0);
    // The scenario writes 4000 bytes before "q" and 4000 after it, so 8000 shows that the part
    // includes what ffmpeg adds while it finishes.
    QCOMPARE(QFileInfo(work.filePath(QStringLiteral("stream_compressed（途中まで）.ts"))).size(),
             8000);
}

// The open question has no point once the job is over. The window has to take it away by itself,
// show the report and stay open, because nobody agreed to close it.
void tst_JobFlow::closeQuestionGivesWayToTheReport()
{
    // The job ends, with a result larger than its input, while the close question is open.
    makeFakeWindow("[inspect]\nerr Duration: 00:00:10.00\n"
                   "[encode]\nprogress 1000000\noutput 9000\nsleep 1500\nexit 0\n");
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(makeStandInInput(QStringLiteral("small.mp4")))}));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>("progressBar")->value() > 0, 30000);

    // Watches the modal boxes as they come; answers only the report.
    QStringList seen;
    QString reportDefault;
    int boxesShownWithReport = -1;
    // window->close() below does not return while the boxes are open, so the test watches from a
    // timer that fires inside their event loops.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Skips the ticks on which the box already recorded is still open; a new box is known by
        // its text.
        if (!box || (!seen.isEmpty() && seen.last() == box->text()))
            return;
        seen.append(box->text());
        // Only the report has a button 残す. The question is recorded but not answered, so it can go
        // only if the window closes it.
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() != QStringLiteral("残す"))
                continue;
            reportDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
            // Starts again from 0 and adds one for each visible message box. A value of 1 is the
            // report alone, 2 would mean that the question is still showing, and -1 that the
            // report never came.
            boxesShownWithReport = 0;
            for (QWidget *widget : QApplication::topLevelWidgets())
                boxesShownWithReport += qobject_cast<QMessageBox *>(widget) && widget->isVisible();
            button->click();
        }
    });
    poll.start();
    // False, since the question was never answered with Yes.
    QVERIFY(!window->close());
    poll.stop();

    QCOMPARE(seen.size(), 2);
    QVERIFY(seen.at(0).startsWith(QStringLiteral("圧縮中です。中止して終了しますか？")));
    QVERIFY(seen.at(1).startsWith(QStringLiteral("圧縮したファイルのほうが元の動画より大きく")));
    QCOMPARE(boxesShownWithReport, 1);
    // An Enter meant for the question keeps the file.
    QCOMPARE(reportDefault, QStringLiteral("残す"));
    QVERIFY(window->isVisible());
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("圧縮完了"));
    QCOMPARE(QFileInfo(work.filePath(QStringLiteral("small_compressed.mp4"))).size(), 9000);
}

// Needs a program of its own, as the signal would otherwise hit the test itself. The helper opens
// the long clip, and its output goes beside the clip in the work folder.
void tst_JobFlow::terminationKeepsThePart()
{
    // SIGTERM to a program whose window runs a job on the real ffmpeg: it stops the job as
    // the stop button does, keeps the verified part under the result's name and exits.
#ifdef Q_OS_WIN
    QSKIP("Windows ends a program from outside by ending the session, which the offscreen "
          "platform does not receive");
#else
    ensureLongClip();
    const QString output = work.filePath(QStringLiteral("long_compressed.mkv"));
    QFile::remove(output);
    QTemporaryDir config;
    QVERIFY(config.isValid());

    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Gives the helper empty settings of its own, apart from those of this run.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QByteArray said;
    // Collected piece by piece, because the word "running" may arrive split over two reads.
    connect(&helper, &QProcess::readyReadStandardOutput, this,
            [&helper, &said] { said += helper.readAllStandardOutput(); });
    helper.start(QStringLiteral(KIRIMO_TERMHELPER), {longClip});
    // Also ends when the helper stops early, so that a failed start does not use up the whole
    // minute. The next line then tells which of the two it was.
    QTRY_VERIFY_WITH_TIMEOUT(said.contains("running") || helper.state() == QProcess::NotRunning,
                             60000);
    QCOMPARE(helper.state(), QProcess::Running);

    helper.terminate();
    QVERIFY(helper.waitForFinished(30000));
    // A process killed by a signal it does not handle is reported as a crash, so a normal exit
    // shows that the helper caught SIGTERM and left by itself.
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);

    // The name used while the encode is running. It must be gone, with the video standing under
    // the name for a part.
    QVERIFY(!QFile::exists(output + QStringLiteral(".kirimo-part")));
    const double kept = TestSupport::probeDuration(partResultPath(output));
    QVERIFY2(kept > 0 && kept < 120, qPrintable(QString::number(kept)));
    QCOMPARE(TestSupport::probeCodecs(partResultPath(output), QStringLiteral("v")),
             QStringList{"h264"});
    // An ffmpeg left behind by the helper would still have this name among its arguments.
    QVERIFY(TestSupport::processesWithArgument(output + QStringLiteral(".kirimo-part")).isEmpty());
#endif
}

void tst_JobFlow::newInputClearsLastJob_data()
{
    QTest::addColumn<QByteArray>("encode");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("viaDialog");
    QTest::addColumn<bool>("pictureKept");
    QTest::addColumn<QString>("firstState");
    // The stand-in's result (4000 bytes) is larger than its input, so a success asks to delete.
    QTest::newRow("failed, then dropped")
        << QByteArray("frames 1 0 0 255\nerr broken\nexit 1\n") << QStringLiteral("OK") << false
        << false << QStringLiteral("失敗");
    QTest::newRow("stopped, then chosen")
        << QByteArray("output 4000\nframes 1 0 0 255\nprogress 1000000\nwaitq\nexit 0\n")
        << QString() << true << false << QStringLiteral("中止");
    QTest::newRow("succeeded, then dropped")
        << QByteArray("output 4000\nframes 1 0 0 255\nprogress 1000000\nexit 0\n")
        << QStringLiteral("残す") << false << true << QStringLiteral("完了");
}

// Runs a first job to one of its three ends, then adds a second video. The status, preview and bar
// must go back to the ready state, while the first job's outcome lives on in its row of the list.
void tst_JobFlow::newInputClearsLastJob()
{
    QFETCH(QByteArray, encode);
    QFETCH(QString, answer);
    QFETCH(bool, viaDialog);
    QFETCH(bool, pictureKept);
    QFETCH(QString, firstState);
    makeFakeWindow("[probe]\nexit 0\n"
                   "[inspect]\nerr   Duration: 00:00:10.00, start: 0.000000\nexit 1\n"
                   "[encode]\n" +
                   encode);
    auto *status = child<QLabel>("statusLabel");
    auto *detail = child<QLabel>("detailLabel");
    auto *preview = child<QLabel>("previewLabel");
    auto *bar = child<QProgressBar>("progressBar");
    // Taken from the fresh window, so the later checks compare with its real starting state.
    const QString readyStatus = status->text();
    const QString readyDetail = detail->text();
    QCOMPARE(readyDetail, AllGpus);
    const int readyValue = bar->value();

    QVERIFY(dragAndDrop({QUrl::fromLocalFile(
        makeStandInInput(QStringLiteral("first_%1.mp4").arg(QTest::currentDataTag())))}));
    if (!answer.isEmpty())
        TestSupport::answerNextMessageBox(answer);
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    // This scenario waits for "q" and would not end by itself. The preview picture shows that the
    // encode is under way before the stop is clicked.
    if (answer.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!preview->pixmap().isNull(), 30000);
        QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("startButton")->isEnabled(), 30000);
    QVERIFY(status->text() != readyStatus);
    QVERIFY(detail->text() != readyDetail);
    // After a failed or stopped job the preview no longer says that it is being prepared.
    QCOMPARE(!preview->pixmap().isNull(), pictureKept);
    if (!pictureKept)
        QCOMPARE(preview->text(), QStringLiteral("プレビュー"));

    const QString second = makeStandInInput(QStringLiteral("second.mp4"));
    if (viaDialog) {
        // Queued before the click, because the dialog opened by the click blocks until it is
        // closed. The timer fires inside the dialog's event loop and finds it as the active modal
        // widget.
        QTimer::singleShot(0, window.get(), [second] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->selectFile(second);
            // accept is protected in QFileDialog but public in QDialog. The call through the base
            // class is virtual, so the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        });
        QTest::mouseClick(child<QPushButton>("inputBrowseButton"), Qt::LeftButton);
    } else {
        QVERIFY(dragAndDrop({QUrl::fromLocalFile(second)}));
    }
    QCOMPARE(status->text(), readyStatus);
    // Chosen or dropped, the second video joins the first: a list of the two, the first's row
    // keeping how its run ended.
    auto *rows = child<QTreeWidget>("queueRows");
    QVERIFY(rows->isVisibleTo(window.get()));
    QCOMPARE(rows->topLevelItemCount(), 2);
    // Column 0 holds the file name and column 2 the state.
    QVERIFY2(rows->topLevelItem(0)->text(2).startsWith(firstState),
             qPrintable(rows->topLevelItem(0)->text(2)));
    QCOMPARE(rows->topLevelItem(1)->text(0), QStringLiteral("second.mp4"));
    QCOMPARE(rows->topLevelItem(1)->text(2), QStringLiteral("待機中"));
    QVERIFY(child<QLineEdit>("inputEdit")->text().isEmpty());
    QCOMPARE(detail->text(), QStringLiteral("1 本を一覧に加えました"));
    QVERIFY(preview->pixmap().isNull());
    QCOMPARE(preview->text(), QStringLiteral("プレビュー"));
    QCOMPARE(bar->value(), readyValue);
    QCOMPARE(bar->maximum(), 1000);
    verifyIdle();
}

// Starting disables the button that has the focus. The focus has to move to the stop button and
// back again, or a keyboard user would be left with nothing to press.
void tst_JobFlow::focusFollowsJob()
{
    makeFakeWindow("[probe]\nexit 0\n"
                   "[inspect]\nerr   Duration: 00:00:10.00, start: 0.000000\nexit 1\n"
                   "[encode]\noutput 4000\nprogress 1000000\nwaitq\nexit 0\n");
    window->activateWindow();
    // Focus takes effect only in an active window, and activation may come some time after the
    // request.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(makeStandInInput(QStringLiteral("keys.mp4")))}));
    auto *start = child<QPushButton>("startButton");
    auto *cancel = child<QPushButton>("cancelButton");

    // Started and stopped from the keyboard alone.
    start->setFocus();
    QTest::keyClick(start, Qt::Key_Return);
    QVERIFY(cancel->isEnabled());
    QCOMPARE(QApplication::focusWidget(), cancel);
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>("progressBar")->value() > 0, 30000);
    QTest::keyClick(cancel, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 30000);
    QCOMPARE(
        child<QLabel>("statusLabel")->text(),
        keepUnitsTogether(QStringLiteral("中止しました（10秒のうち最初の 10秒を保存しました）")));
    QCOMPARE(QApplication::focusWidget(), start);
}

void tst_JobFlow::enterAndSpacePressButtons_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // Qt gives the Enter key of the number pad a key code of its own and sends it with the keypad
    // modifier, so it needs a row beside the main one.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

void tst_JobFlow::enterAndSpacePressButtons()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The focus is set first and the key goes to the button itself, with no mouse involved.
    const auto press = [&](QPushButton *button) {
        button->setFocus();
        QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    };

    // Both 選択… buttons open their dialogs.
    for (const char *name : {"inputBrowseButton", "outputBrowseButton"}) {
        QString title;
        // Queued before the key press, which blocks while the dialog is open. The dialog is
        // rejected, so both fields stay as they were. If no dialog opens, the title stays empty
        // and the comparison below fails.
        QTimer::singleShot(0, window.get(), [&title] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            title = dialog->windowTitle();
            dialog->reject();
        });
        press(child<QPushButton>(name));
        QCOMPARE(title, QString::fromUtf8(qstrcmp(name, "inputBrowseButton") == 0
                                              ? "圧縮する動画を選択"
                                              : "保存先フォルダーを選択"));
    }

    // Gives the reset button something to clear, so that the empty field afterwards is its doing.
    child<QLineEdit>("outputDirEdit")->setText(work.path());
    press(child<QPushButton>("outputResetButton"));
    QVERIFY(child<QLineEdit>("outputDirEdit")->text().isEmpty());

    // The start button reports that there is no input, then keeps the focus.
    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    const int boxes = TestSupport::answeredBoxes();
    press(child<QPushButton>("startButton"));
    QCOMPARE(TestSupport::answeredBoxes(), boxes + 1);
    QCOMPARE(TestSupport::lastBoxText(), QStringLiteral("圧縮する動画を選択してください。"));
    QCOMPARE(window->focusWidget(), child<QPushButton>("startButton"));
}

void tst_JobFlow::tabOrder()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    child<QLineEdit>("inputEdit")->setFocus();
    QStringList order;
    // The round has eleven stops. The twelfth entry has to be the first widget again, which shows
    // that the circle closes with nothing in between.
    for (int i = 0; i < 12; ++i) {
        order.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The stop button is disabled while idle, so Tab goes round past it; so are the size and
    // its quick choices while no size limit is set. The resolution and the limit's switch
    // come after the quality, in their rows' order; what happens after the work comes last,
    // beside the buttons.
    QCOMPARE(order,
             (QStringList{"inputEdit", "inputBrowseButton", "outputDirEdit", "outputBrowseButton",
                          "outputResetButton", "qualityBox", "resolutionBox", "sizeLimitCheck",
                          "encoderBox", "startButton", "workEndBox", "inputEdit"}));
}

// The steps build on each other: the list checked near the end holds the files dropped before, in
// the order of their drops.
void tst_JobFlow::dragRules()
{
    const QString video = makeClip(QStringLiteral("first.mp4"), {}, 1);
    const QString other = makeClip(QStringLiteral("second.mp4"), {}, 1);
    auto *input = child<QLineEdit>("inputEdit");

    // A folder stands for its videos; one without any changes nothing, and the window says why.
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("no videos")));
    const QString empty = work.filePath(QStringLiteral("no videos"));
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(empty)}));
    QVERIFY(input->text().isEmpty());
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             QStringLiteral("フォルダーに動画ファイルがありません。"));
    // Beside it, one file is the input, as a single file always was; dropped again, it is
    // taken again.
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(empty), QUrl::fromLocalFile(other)}));
    QCOMPARE(input->text(), QDir::toNativeSeparators(other));
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(other)}));
    QCOMPARE(input->text(), QDir::toNativeSeparators(other));
    QVERIFY(!child<QWidget>("queueList")->isVisible());

    // An address that is not a local file is refused as soon as the drag enters, and so is a drag
    // with no addresses at all.
    QVERIFY(!dragAndDrop({QUrl(QStringLiteral("https://example.com/clip.mp4"))}));
    QVERIFY(!dragAndDrop({}));

    // Another file dropped joins the one video: a list of the two under the input row.
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(video)}));
    QVERIFY(input->text().isEmpty());
    QVERIFY(child<QWidget>("queueList")->isVisible());
    auto *rows = child<QTreeWidget>("queueRows");
    QCOMPARE(rows->topLevelItemCount(), 2);
    QCOMPARE(rows->topLevelItem(0)->text(0), QStringLiteral("second.mp4"));
    QCOMPARE(rows->topLevelItem(1)->text(0), QStringLiteral("first.mp4"));
    QCOMPARE(child<QLabel>("detailLabel")->text(), QStringLiteral("1 本を一覧に加えました"));
    // A file of the list dropped again is not added twice, and the window says so.
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(other)}));
    QCOMPARE(rows->topLevelItemCount(), 2);
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             QStringLiteral("この動画はすでに一覧にあります"));

    // A file that vanished between drag and drop.
    QVERIFY(dragAndDrop({QUrl::fromLocalFile(work.filePath(QStringLiteral("vanished.mp4")))}));
    // The drag is accepted, since the path is a local one, but the drop finds no file there and
    // the list keeps its two rows.
    QCOMPARE(rows->topLevelItemCount(), 2);
}

void tst_JobFlow::aboutBox()
{
    QAction *about = helpAction(QStringLiteral("バージョン情報(&A)"));
    QVERIFY(about);
    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    // Returns once the box has been answered, so its text can be read right after.
    about->trigger();
    const QString text = TestSupport::lastBoxText();
    QVERIFY(text.startsWith(
        QStringLiteral("<h3>Kirimo 1.0.0</h3><p>動画を小さく圧縮するアプリです。</p>")));
    QVERIFY(text.contains(QStringLiteral("Kirimo Project")));
    QVERIFY(text.contains(QStringLiteral(">FFmpeg</a>（GPL バージョン 2 以降）を、画面には ")));
    QVERIFY(text.contains(QStringLiteral(">Qt</a>（LGPL バージョン 3）を使っています。")));
    // A percent sign left in the text would be a placeholder that was never filled in.
    QVERIFY(!text.contains(QLatin1Char('%')));
}

void tst_JobFlow::licensesFolder()
{
    const QString folder =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("licenses"));
    // The folder is looked for beside the test program, where an earlier run may have left one.
    // The first half of the test needs it to be absent.
    QDir(folder).removeRecursively();
    QAction *licenses = helpAction(QStringLiteral("ライセンス情報(&L)"));
    QVERIFY(licenses);
    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    licenses->trigger();
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("ライセンス情報のフォルダーが見つかりません。\n") +
                 QDir::toNativeSeparators(folder));

    QVERIFY(QDir().mkpath(folder));
    // Catches file addresses inside this process, so that no file manager opens during the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "recordOpenedUrl");
    const int boxes = TestSupport::answeredBoxes();
    licenses->trigger();
    // The handler and the folder are removed before the checks, because a failing check returns at
    // once and would leave both behind.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDir(folder).removeRecursively();
    // Exactly one entry: the first trigger, with the folder missing, showed a box instead of
    // opening anything.
    QCOMPARE(openedUrls, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QCOMPARE(TestSupport::answeredBoxes(), boxes);
}

// Supplies main with the application object and runs the tests. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_JobFlow)
#include "tst_jobflow.moc"
