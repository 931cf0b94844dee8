/*
 * Builds the main window under controlled conditions and checks what its controls show and what it
 * writes to the settings. A test first prepares what the window reads while it is built, namely
 * the stored settings, PATH and the scenario for a scripted ffmpeg, and only then makes the
 * window. Where a probe runs, the test waits for the status line to change before it looks at the
 * encoder box and the detail line. PATH, the scenario variable and the spot beside the test
 * executable are shared by the whole process, so the set-up and clean-up around each test put them
 * back.
 */
#include "app/AppIdentity.h"
#include "app/Display.h"
#include "app/InfoTexts.h"
#include "app/MainWindow.h"
#include "encoders/EncoderProbe.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// What the line under the window says when every encoder works.
#ifdef Q_OS_WIN
const QString AllGpus = QStringLiteral(
    "使える GPU: NVIDIA (NVENC)、Intel (Quick Sync)、AMD (AMF)、GPU (Windows の機能)");
#else
// besideWinsOverPath compares the whole detail line with this text, so the order of the names and
// the separator between them matter. The Windows entry is missing here because that encoder is
// expected on Windows alone.
const QString AllGpus = QStringLiteral("使える GPU: NVIDIA (NVENC)、Intel (Quick Sync)、AMD (AMF)");
#endif

// The window at start-up: its controls, the stored settings it applies, finding ffmpeg and
// what the encoder probe's answer turns into. Settings live in a fresh folder per test.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the tests, while init() and cleanup() run around each test
    // function and, for a test with data, around each of its rows.
    void initTestCase();
    void init();
    void cleanup();

    void identity();
    void layout();
    void withoutFfmpeg();
    void storedQuality_data();
    void storedQuality();
    void storedOutputDir();
    void qualityChangeIsStored();
    void realProbe();
    void folderNamedFfmpegBeside();
    void probeResult_data();
    void probeResult();
    void reasons_data();
    void reasons();
    void storedEncoder_data();
    void storedEncoder();
    void encoderChangeIsStored();
    void besideWinsOverPath();
    void chooseInput();
    void dialogsCancelled();
    void chooseAndResetOutputDir();

private:
    // Puts the fake ffmpeg on PATH, with a scenario that passes the tests of these encoders
    // (and lists every encoder, or those of listed).
    void fakeWithWorking(const QList<Encoder> &working, const QList<Encoder> &listed = {});
    // The encoder box's row of an encoder: after the automatic entry, in table order.
    static int rowOf(Encoder encoder) { return int(allEncoders().indexOf(encoder)) + 1; }
    // Returns once the status line has left its checking text, whether the probe ended well or
    // badly. The caller checks which of the two it was.
    void waitForProbe();
    // Answers the next file dialog: records how it was opened, then picks path (or cancels
    // when path is empty).
    void answerFileDialog(const QString &path);
    // The four dialog fields are filled by answerFileDialog() while the dialog is open, so they
    // are current once the click that opened it has returned. Nothing clears them between tests.
    QString dialogTitle;
    QString dialogDirectory;
    QStringList dialogFilters;
    QString dialogSelectedFilter;
    // Searches the window that exists now, so the window has to be built first, and a pointer
    // taken from here must not be used after the window is replaced.
    template <typename T> T *child(const char *name)
    {
        return TestSupport::namedChild<T>(window.get(), name);
    }
    // The place that wins over PATH when ffmpeg is looked up. It has to stay empty except in the
    // tests that put something there, and cleanup() clears it again.
    QString besideExecutable() const
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(TestSupport::ffmpegFileName());
    }

    // Held by pointer so that init() can swap in a new folder. The old folder and its settings are
    // deleted at that moment.
    std::unique_ptr<QTemporaryDir> settingsDir;
    // Nothing is ever put in this folder. As the only entry of PATH it means no ffmpeg can be
    // found, and dialogsCancelled() also uses it as a folder that surely exists.
    QTemporaryDir emptyPath;
    // Holds only the fake ffmpeg, installed once and used by every test that calls
    // fakeWithWorking().
    QTemporaryDir fakePath;
    // PATH as it was at the start, taken before init() replaces it for the first time and restored
    // after each test.
    QByteArray originalPath;
    // Made by each test itself, after the settings and environment are in place, because the
    // window reads them while it is being built.
    std::unique_ptr<MainWindow> window;
};

void tst_MainWindow::initTestCase()
{
    // A QSettings made without arguments takes its organisation and application names from the
    // application, so these must be set before any test opens one.
    applyApplicationIdentity();
    TestSupport::watchProcessWarnings();
    originalPath = qgetenv("PATH");
    QVERIFY(emptyPath.isValid());
    QVERIFY(fakePath.isValid());
    // The fake is installed under the file name that the program searches for, so putting its
    // folder on PATH is enough to have it picked up.
    QVERIFY(TestSupport::installProgram(QStringLiteral(KIRIMO_FAKE_FFMPEG),
                                        fakePath.filePath(TestSupport::ffmpegFileName())));
    // A file or folder left there would win over PATH and change the outcome of nearly every test,
    // so the run stops here instead of giving misleading failures later.
    QVERIFY2(!QFileInfo::exists(besideExecutable()), "stray ffmpeg beside the test executable");
}

void tst_MainWindow::init()
{
    // A new folder for each row as well as each test, so a value stored by one row cannot reach
    // the next.
    settingsDir = std::make_unique<QTemporaryDir>();
    QVERIFY(settingsDir->isValid());
    TestSupport::isolateSettings(settingsDir->path());
    // Most tests want no ffmpeg at all; those that want one put it on PATH themselves.
    qputenv("PATH", emptyPath.path().toLocal8Bit());
}

void tst_MainWindow::cleanup()
{
    // The window goes first, before the files it may have been using are removed. Windows refuses
    // to delete a program that is still running.
    window.reset();
    // What lies beside the executable may be a folder (folderNamedFfmpegBeside) or a file
    // (besideWinsOverPath). Each of these two calls handles one form and leaves the other alone,
    // and both are harmless when nothing is there.
    QDir(besideExecutable()).removeRecursively();
    QFile::remove(besideExecutable());
    qputenv("PATH", originalPath);
    // Without this the scenario would still be in the environment for later tests and for the
    // programs they start.
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    TestSupport::verifyClean();
}

void tst_MainWindow::fakeWithWorking(const QList<Encoder> &working, const QList<Encoder> &listed)
{
    // The plain section is the answer for any encoder without a section of its own, so every test
    // encode fails unless the loop below adds an exception. For Qsv and X264 the text ends up as
    // this default followed by two sections that exit with 0.
    QString scenario = QStringLiteral("[probe]\nexit 1\n");
    // With no list given, the section is left out altogether and the fake falls back to listing
    // every encoder. An empty list therefore cannot stand for an ffmpeg that has no encoders.
    if (!listed.isEmpty()) {
        // Copies the shape of ffmpeg's own encoder listing: a heading, a dashed line, then one row
        // per encoder with its flags, name and description.
        scenario += QStringLiteral("[encoders]\nout Encoders:\nout  ------\n");
        for (const Encoder encoder : listed)
            scenario +=
                QStringLiteral("out  V....D %1  an encoder\n").arg(encoderCodecName(encoder));
    }
    // Independent of the list above. An encoder that is listed but not in working is one that
    // ffmpeg has and this PC cannot run.
    for (const Encoder encoder : working)
        scenario += QStringLiteral("[probe:%1]\nexit 0\n").arg(encoderCodecName(encoder));
    // Child processes inherit the environment, which is how the scenario reaches the fake. Both
    // variables must be set before the window is built.
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", scenario.toUtf8());
    qputenv("PATH", fakePath.path().toLocal8Bit());
}

void tst_MainWindow::waitForProbe()
{
    // This relies on the window showing the checking text as soon as it is built, as realProbe()
    // verifies; otherwise the wait would end at once. On a timeout the macro records the failure
    // and returns from this helper only, so the calling test carries on.
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("statusLabel")->text() !=
                                 QStringLiteral("この PC で使える GPU を確認しています…"),
                             60000);
}

void tst_MainWindow::identity()
{
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Kirimo"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Kirimo"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0"));
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    QCOMPARE(sizes.size(), 9);
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(256, 256)));

    // Every window of the program, message boxes included, carries that icon.
    window = std::make_unique<MainWindow>();
    // Copies of one QIcon share a cache key, so equal keys mean the very same icon and not just
    // one with similar pictures.
    QCOMPARE(window->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

// Must be called before the click that opens the dialog, since that click does not return until
// the dialog is closed. The answer is queued here and runs inside the dialog's own event loop.
void tst_MainWindow::answerFileDialog(const QString &path)
{
    QTimer::singleShot(0, this, [this, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // If the dialog is not up yet, the answer queues itself again and tries on the next turn
        // of the event loop.
        if (!dialog)
            return answerFileDialog(path);
        // Everything is noted down before the dialog is closed, because the code that opened it
        // may destroy it right afterwards.
        dialogTitle = dialog->windowTitle();
        dialogDirectory = dialog->directory().absolutePath();
        dialogFilters = dialog->nameFilters();
        dialogSelectedFilter = dialog->selectedNameFilter();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it; it still validates
    });
}

void tst_MainWindow::layout()
{
    window = std::make_unique<MainWindow>();
    window->show();
    // The size changes below go through the window system, so the window must be on screen first,
    // and the new widths are waited for instead of read at once.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->windowTitle(), QStringLiteral("Kirimo 1.0.0"));
    QVERIFY(window->acceptDrops());
    QCOMPARE(window->minimumWidth(), 620);

    auto *preview = child<QLabel>("previewLabel");
    QCOMPARE(preview->size(), QSize(480, 270));
    QCOMPARE(preview->text(), QStringLiteral("プレビュー"));
    // The preview has to keep its 480 by 270 when the window grows to 1400, and a request for 300
    // has to stop at the minimum width of 620.
    window->resize(1400, window->height());
    QTRY_COMPARE(window->width(), 1400);
    QCOMPARE(preview->size(), QSize(480, 270));
    window->resize(300, window->height());
    QTRY_COMPARE(window->width(), 620);

    QVERIFY(child<QLabel>("statusLabel")->font().bold());
    QCOMPARE(child<QProgressBar>("progressBar")->maximum(), 1000);
    QVERIFY(!child<QProgressBar>("progressBar")->isTextVisible());
    // Both fields take a typed or pasted path.
    QVERIFY(!child<QLineEdit>("inputEdit")->isReadOnly());
    QVERIFY(!child<QLineEdit>("outputDirEdit")->isReadOnly());
    QCOMPARE(child<QLineEdit>("inputEdit")->placeholderText(),
             QStringLiteral("圧縮する動画を選ぶか、その場所を入力してください"));
    QCOMPARE(child<QLineEdit>("outputDirEdit")->placeholderText(),
             QStringLiteral("（空欄なら元の動画と同じフォルダー）"));
    QVERIFY(child<QPushButton>("startButton")->isDefault());

    auto *quality = child<QComboBox>("qualityBox");
    QCOMPARE(quality->count(), 3);
    // Each row's data equals its index, from 0 to 2, and the same number is what the settings hold
    // under "quality".
    for (int level = 0; level < 3; ++level) {
        QCOMPARE(quality->itemText(level), qualityLabel(level));
        QCOMPARE(quality->itemData(level).toInt(), level);
    }
}

void tst_MainWindow::withoutFfmpeg()
{
    // init() has left PATH pointing at the empty folder. The texts are checked without any wait,
    // so the search has to be finished by the time the constructor returns.
    window = std::make_unique<MainWindow>();
    auto *encoders = child<QComboBox>("encoderBox");
    QCOMPARE(encoders->count(), 1);
    QCOMPARE(encoders->itemText(0), QStringLiteral("ffmpeg が見つかりません"));
    // The message row carries no data, so it cannot be mistaken for an encoder or for the
    // automatic entry.
    QVERIFY(!encoders->itemData(0).isValid());
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("ffmpeg.exe が見つかりません。"));
    QCOMPARE(
        child<QLabel>("detailLabel")->text(),
        QStringLiteral(
            "Kirimo.exe と同じフォルダーに ffmpeg.exe を置くか、インストールし直してください。"));

    // Only what needs ffmpeg is disabled. Choosing files, folders and quality still works.
    QVERIFY(!child<QPushButton>("startButton")->isEnabled());
    QVERIFY(!encoders->isEnabled());
    QVERIFY(!child<QPushButton>("cancelButton")->isEnabled());
    QVERIFY(child<QPushButton>("inputBrowseButton")->isEnabled());
    QVERIFY(child<QPushButton>("outputBrowseButton")->isEnabled());
    QVERIFY(child<QPushButton>("outputResetButton")->isEnabled());
    QVERIFY(child<QComboBox>("qualityBox")->isEnabled());

    // It stays that way: no probe was started to end later.
    QVERIFY(window->findChildren<EncoderProbe *>().isEmpty());
    QVERIFY(!child<QPushButton>("startButton")->isEnabled());
    QVERIFY(TestSupport::livingChildren().isEmpty());
}

void tst_MainWindow::storedQuality_data()
{
    // An invalid variant in either stored column stands for a key that is not in the settings at
    // all.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("index");
    QTest::addColumn<QVariant>("storedAfter");
    QTest::newRow("first run, no write") << QVariant() << 1 << QVariant();
    QTest::newRow("small") << QVariant(2) << 2 << QVariant(2);
    // A number outside 0 to 2 is brought to the nearest end for display only: 7 shows row 2 and -3
    // shows row 0, while the settings keep 7 and -3.
    QTest::newRow("above range") << QVariant(7) << 2 << QVariant(7);
    QTest::newRow("high, no write") << QVariant(0) << 0 << QVariant(0);
    QTest::newRow("negative stays stored") << QVariant(-3) << 0 << QVariant(-3);
    // Text that is not a number shows the same row 1 as a first run, and it too is left as it was
    // stored.
    QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << 1
                                  << QVariant(QStringLiteral("abc"));
}

void tst_MainWindow::storedQuality()
{
    QFETCH(QVariant, stored);
    QFETCH(int, index);
    QFETCH(QVariant, storedAfter);
    // Writing an invalid variant would not be the same as never having written the key, so the
    // first-run row skips the write.
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("quality"), stored);

    window = std::make_unique<MainWindow>();
    QCOMPARE(child<QComboBox>("qualityBox")->currentIndex(), index);
    // Compared as text because a number may come back from the settings as a string. A missing key
    // and an invalid variant both give an empty string, so the first-run row fits the same check.
    QCOMPARE(QSettings().value(QStringLiteral("quality")).toString(), storedAfter.toString());
}

void tst_MainWindow::storedOutputDir()
{
    // The folder does not exist, yet the field has to show it unchanged instead of dropping it.
    const QString missing = QStringLiteral("/no/such/folder/out");
    QSettings().setValue(QStringLiteral("outputDir"), missing);
    window = std::make_unique<MainWindow>();
    // Shown in the system's form, whichever form the settings hold.
    QCOMPARE(child<QLineEdit>("outputDirEdit")->text(), QDir::toNativeSeparators(missing));
}

void tst_MainWindow::qualityChangeIsStored()
{
    window = std::make_unique<MainWindow>();
    // A fresh window starts at row 1, so moving to 2 and then to 0 are both real changes.
    // Selecting the row that is already current would send no signal and store nothing.
    child<QComboBox>("qualityBox")->setCurrentIndex(2);
    QCOMPARE(QSettings().value(QStringLiteral("quality")).toInt(), 2);
    child<QComboBox>("qualityBox")->setCurrentIndex(0);
    QCOMPARE(QSettings().value(QStringLiteral("quality")).toInt(), 0);
}

void tst_MainWindow::realProbe()
{
    qputenv("PATH", QFileInfo(TestSupport::ffmpeg()).absolutePath().toLocal8Bit());
    window = std::make_unique<MainWindow>();
    // Checked straight after construction, before the test waits for anything, to catch the state
    // in which the probe is still running.
    QCOMPARE(child<QLabel>("statusLabel")->text(),
             QStringLiteral("この PC で使える GPU を確認しています…"));
    auto *encoders = child<QComboBox>("encoderBox");
    QCOMPARE(encoders->itemText(0), QStringLiteral("確認しています…"));
    QVERIFY(!encoders->isEnabled());
    QVERIFY(!child<QPushButton>("startButton")->isEnabled());

    // On this machine only the software encoder works. Debian's ffmpeg and the Windows build
    // both have NVENC and Quick Sync (the Windows one Media Foundation too), neither has AMF.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"),
                              60000);
    // The first row names the encoder that automatic would choose. That is x264 here, because no
    // GPU encoder passes.
    QStringList expected{
        QStringLiteral("自動（CPU (x264)）"),
        QStringLiteral(
            "NVIDIA (NVENC) ― この PC では使えません（対応する GPU またはドライバーがありません）"),
        QStringLiteral("Intel (Quick Sync) ― この PC では使えません（対応する GPU "
                       "またはドライバーがありません）"),
        QStringLiteral("AMD (AMF) ― この ffmpeg には入っていません"),
        QStringLiteral("CPU (x264)"),
    };
#ifdef Q_OS_WIN
    // Index 4 is just after AMD and before the CPU entry, so the list keeps the table's order and
    // grows from five rows to six.
    expected.insert(4, QStringLiteral("GPU (Windows の機能) ― この PC では使えません（対応する GPU "
                                      "またはドライバーがありません）"));
#endif
    QCOMPARE(encoders->count(), expected.size());
    // Whether a single row can be chosen is not available from the combo box itself, only from the
    // items of its standard model.
    auto *model = qobject_cast<QStandardItemModel *>(encoders->model());
    QVERIFY(model);
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(encoders->itemText(i), expected.at(i));
        // Row 0 has the automatic marker as its data and row i has encoder i - 1 of the table, so
        // row 1 carries the table's first encoder.
        QCOMPARE(encoders->itemData(i).toInt(),
                 i == 0 ? AutoEncoderData : int(allEncoders().at(i - 1)));
        QCOMPARE(model->item(i)->isEnabled(), i == 0 || i == rowOf(Encoder::X264));
    }
    QCOMPARE(encoders->currentIndex(), 0);
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             QStringLiteral("この PC では使える GPU が見つからなかったため、CPU で圧縮します"
                            "（時間がかかります）。"));
    QVERIFY(encoders->isEnabled());
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
    // Showing the probe's answer must not count as a choice by the user, so nothing has been
    // stored.
    QVERIFY(!QSettings().contains(QStringLiteral("encoder")));
}

void tst_MainWindow::folderNamedFfmpegBeside()
{
    // A folder with the program's name can be found but not started. The window is expected to
    // report that no usable encoder was found, not that ffmpeg is missing.
    QVERIFY(QDir().mkpath(besideExecutable()));
    // The real ffmpeg on PATH loses to anything of that name beside the executable.
    qputenv("PATH", QFileInfo(TestSupport::ffmpeg()).absolutePath().toLocal8Bit());
    window = std::make_unique<MainWindow>();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("statusLabel")->text(),
                              QStringLiteral("圧縮に使える方式が見つかりませんでした。"), 60000);
    auto *encoders = child<QComboBox>("encoderBox");
    QCOMPARE(encoders->count(), 1);
    QCOMPARE(encoders->itemText(0), QStringLiteral("使えるものがありません"));
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             QStringLiteral(
                 "同梱の ffmpeg.exe が壊れている可能性があります。インストールし直してください。"));
    QVERIFY(!encoders->isEnabled());
    QVERIFY(!child<QPushButton>("startButton")->isEnabled());
    QVERIFY(child<QComboBox>("qualityBox")->isEnabled());
}

void tst_MainWindow::probeResult_data()
{
    QTest::addColumn<QList<Encoder>>("working");
    QTest::addColumn<QString>("automatic");
    QTest::addColumn<QString>("detail");
    QTest::newRow("NVENC and x264")
        << QList<Encoder>{Encoder::Nvenc, Encoder::X264} << QStringLiteral("自動（NVIDIA (NVENC)）")
        << QStringLiteral("使える GPU: NVIDIA (NVENC)");
    // Automatic takes the first working GPU encoder in table order, so NVENC is chosen over AMF,
    // while the detail line names both. x264 works too but is left out of that line, as it is no
    // GPU.
    QTest::newRow("three work") << QList<Encoder>{Encoder::Nvenc, Encoder::Amf, Encoder::X264}
                                << QStringLiteral("自動（NVIDIA (NVENC)）")
                                << QStringLiteral("使える GPU: NVIDIA (NVENC)、AMD (AMF)");
    // Automatic also has to settle on a GPU when the CPU encoder is not there to fall back on.
    QTest::newRow("GPU without x264")
        << QList<Encoder>{Encoder::Qsv} << QStringLiteral("自動（Intel (Quick Sync)）")
        << QStringLiteral("使える GPU: Intel (Quick Sync)");
#ifdef Q_OS_WIN
    QTest::newRow("Media Foundation and x264")
        << QList<Encoder>{Encoder::MediaFoundation, Encoder::X264}
        << QStringLiteral("自動（GPU (Windows の機能)）")
        << QStringLiteral("使える GPU: GPU (Windows の機能)");
#endif
}

void tst_MainWindow::probeResult()
{
    QFETCH(QList<Encoder>, working);
    QFETCH(QString, automatic);
    QFETCH(QString, detail);
    fakeWithWorking(working);
    window = std::make_unique<MainWindow>();
    waitForProbe();
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"));
    QCOMPARE(child<QLabel>("detailLabel")->text(), detail);

    auto *encoders = child<QComboBox>("encoderBox");
    auto *model = qobject_cast<QStandardItemModel *>(encoders->model());
    QVERIFY(model);
    // One row per encoder plus the automatic one. Encoders that fail keep their row, disabled and
    // with a reason, so row numbers do not depend on the probe.
    QCOMPARE(encoders->count(), allEncoders().size() + 1);
    QCOMPARE(encoders->itemText(0), automatic);
    QCOMPARE(encoders->itemData(0).toInt(), AutoEncoderData);
    for (const Encoder encoder : allEncoders()) {
        const int row = rowOf(encoder);
        // The fake lists every encoder: one that fails its test is one this PC cannot use.
        QCOMPARE(encoders->itemText(row), working.contains(encoder)
                                              ? encoderDisplayName(encoder)
                                              : encoderEntryText(encoder, EncoderState::Failed));
        QCOMPARE(encoders->itemData(row).toInt(), int(encoder));
        QCOMPARE(model->item(row)->isEnabled(), working.contains(encoder));
    }
    QCOMPARE(encoders->currentIndex(), 0);
    QVERIFY(encoders->isEnabled());
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
}

// Each encoder that does not work says why: not in this ffmpeg, or its test failed here; the
// line below says why no GPU is used.
void tst_MainWindow::reasons_data()
{
    QTest::addColumn<QList<Encoder>>("listed");
    QTest::addColumn<QList<Encoder>>("working");
    QTest::addColumn<QString>("detail");
    const QString cpu = QStringLiteral("CPU で圧縮します（時間がかかります）。");
    // The first two rows both end with x264 alone, but for different reasons. Here no GPU encoder
    // is listed, so ffmpeg is named as the cause; in the next row two are listed and fail, so the
    // PC is.
    QTest::newRow("no GPU encoder in this ffmpeg")
        << QList<Encoder>{Encoder::X264} << QList<Encoder>{Encoder::X264}
        << QStringLiteral("この ffmpeg には GPU 用の方式が入っていないため、") + cpu;
    QTest::newRow("the GPU encoders in it fail")
        << QList<Encoder>{Encoder::Nvenc, Encoder::Qsv, Encoder::X264}
        << QList<Encoder>{Encoder::X264}
        << QStringLiteral("この PC では使える GPU が見つからなかったため、") + cpu;
    QTest::newRow("one in it works")
        << QList<Encoder>{Encoder::Amf, Encoder::X264}
        << QList<Encoder>{Encoder::Amf, Encoder::X264} << QStringLiteral("使える GPU: AMD (AMF)");
}

void tst_MainWindow::reasons()
{
    QFETCH(QList<Encoder>, listed);
    QFETCH(QList<Encoder>, working);
    QFETCH(QString, detail);
    fakeWithWorking(working, listed);
    window = std::make_unique<MainWindow>();
    waitForProbe();
    QCOMPARE(child<QLabel>("detailLabel")->text(), detail);
    auto *encoders = child<QComboBox>("encoderBox");
    for (const Encoder encoder : allEncoders()) {
        // Being listed is decided first, and only a listed encoder can be said to have failed. In
        // the second row AMF is not listed and gives NotInFfmpeg, NVENC is listed and gives
        // Failed, and X264 gives Works.
        const EncoderState state = !listed.contains(encoder)    ? EncoderState::NotInFfmpeg
                                   : !working.contains(encoder) ? EncoderState::Failed
                                                                : EncoderState::Works;
        const QString expected = encoderEntryText(encoder, state);
        QCOMPARE(encoders->itemText(rowOf(encoder)), expected);
    }
}

void tst_MainWindow::storedEncoder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("current");
    // The setting holds an encoder's name, while the expected value is its row. storedEncoder()
    // lets only Quick Sync and x264 work.
    QTest::newRow("working choice restored") << QStringLiteral("h264_qsv") << rowOf(Encoder::Qsv);
    QTest::newRow("x264 restored") << QStringLiteral("libx264") << rowOf(Encoder::X264);
    // AMF is known but fails its test, and the next name is not in the table at all. Both fall
    // back to row 0, the automatic entry.
    QTest::newRow("choice no longer works") << QStringLiteral("h264_amf") << 0;
    QTest::newRow("unknown name") << QStringLiteral("libx265") << 0;
    QTest::newRow("automatic") << QString() << 0;
}

void tst_MainWindow::storedEncoder()
{
    QFETCH(QString, stored);
    QFETCH(int, current);
    QSettings().setValue(QStringLiteral("encoder"), stored);
    fakeWithWorking({Encoder::Qsv, Encoder::X264});
    window = std::make_unique<MainWindow>();
    waitForProbe();
    QCOMPARE(child<QComboBox>("encoderBox")->currentIndex(), current);
    // Restoring never writes the setting back, even when it fell back to automatic.
    QCOMPARE(QSettings().value(QStringLiteral("encoder")).toString(), stored);
}

void tst_MainWindow::encoderChangeIsStored()
{
    fakeWithWorking({Encoder::Nvenc, Encoder::X264});
    window = std::make_unique<MainWindow>();
    waitForProbe();
    auto *encoders = child<QComboBox>("encoderBox");
    // The box starts on the automatic row, so each of the three selections here is a real change
    // and is stored at once.
    encoders->setCurrentIndex(rowOf(Encoder::X264));
    QCOMPARE(QSettings().value(QStringLiteral("encoder")).toString(), QStringLiteral("libx264"));
    encoders->setCurrentIndex(rowOf(Encoder::Nvenc));
    QCOMPARE(QSettings().value(QStringLiteral("encoder")).toString(), QStringLiteral("h264_nvenc"));
    encoders->setCurrentIndex(0);
    // Going back to automatic stores an empty string and keeps the key. Reading the value alone
    // could not tell that from a missing key, hence the separate check.
    QVERIFY(QSettings().contains(QStringLiteral("encoder")));
    QCOMPARE(QSettings().value(QStringLiteral("encoder")).toString(), QString());
}

void tst_MainWindow::besideWinsOverPath()
{
    // The fake beside the executable says every encoder works; the real one on PATH would not.
    QVERIFY(TestSupport::installProgram(QStringLiteral(KIRIMO_FAKE_FFMPEG), besideExecutable()));
    // The default section now succeeds and no encoder has a section of its own, so all of them
    // pass. The detail line then shows which of the two programs was run.
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT", "[probe]\nexit 0\n");
    qputenv("PATH", QFileInfo(TestSupport::ffmpeg()).absolutePath().toLocal8Bit());
    window = std::make_unique<MainWindow>();
    waitForProbe();
    QCOMPARE(child<QLabel>("detailLabel")->text(), AllGpus);
}

void tst_MainWindow::chooseInput()
{
    QTemporaryDir videos;
    const QString video = videos.filePath(QStringLiteral("a.mp4"));
    QFile file(video);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The content is no real video. The file only has to exist, so that the dialog accepts it.
    file.write(QByteArray(1234, 'x'));
    file.close();
    window = std::make_unique<MainWindow>();
    auto *browse = child<QPushButton>("inputBrowseButton");

    answerFileDialog(video);
    browse->click();
    QCOMPARE(dialogTitle, QStringLiteral("圧縮する動画を選択"));
    QCOMPARE(dialogFilters,
             (QStringList{QStringLiteral("動画ファイル (*.mp4 *.mov *.m4v *.mkv *.avi *.mts *.m2ts "
                                         "*.ts *.wmv *.webm)"),
                          QStringLiteral("すべてのファイル (*.*)")}));
    // The video filter has to be the one in force when the dialog opens, not the one for all
    // files.
    QCOMPARE(dialogSelectedFilter, dialogFilters.first());
    QCOMPARE(child<QLineEdit>("inputEdit")->text(), QDir::toNativeSeparators(video));
    // Stored in the system's form.
    QCOMPARE(QSettings().value(QStringLiteral("inputDir")).toString(),
             QDir::toNativeSeparators(videos.path()));

    // The next opening starts where the last file was.
    answerFileDialog(QString());
    browse->click();
    // The dialog reports its folder with forward slashes, as QTemporaryDir does, so no conversion
    // is needed here although the setting is in the system's form. The cancelled dialog must leave
    // the chosen file in the field.
    QCOMPARE(dialogDirectory, videos.path());
    QCOMPARE(child<QLineEdit>("inputEdit")->text(), QDir::toNativeSeparators(video));
}

void tst_MainWindow::dialogsCancelled()
{
    // Stored with forward slashes on purpose of the last two checks: where the system's form
    // differs, a cancelled dialog that wrote the folder back in that form would show up there.
    QSettings().setValue(QStringLiteral("inputDir"), emptyPath.path());
    QSettings().setValue(QStringLiteral("outputDir"), emptyPath.path());
    window = std::make_unique<MainWindow>();
    answerFileDialog(QString());
    child<QPushButton>("inputBrowseButton")->click();
    QCOMPARE(dialogDirectory, emptyPath.path());
    answerFileDialog(QString());
    child<QPushButton>("outputBrowseButton")->click();
    QCOMPARE(dialogTitle, QStringLiteral("保存先フォルダーを選択"));
    QCOMPARE(dialogDirectory, emptyPath.path());

    QVERIFY(child<QLineEdit>("inputEdit")->text().isEmpty());
    QCOMPARE(child<QLineEdit>("outputDirEdit")->text(), QDir::toNativeSeparators(emptyPath.path()));
    QCOMPARE(QSettings().value(QStringLiteral("inputDir")).toString(), emptyPath.path());
    QCOMPARE(QSettings().value(QStringLiteral("outputDir")).toString(), emptyPath.path());
}

void tst_MainWindow::chooseAndResetOutputDir()
{
    QTemporaryDir target;
    window = std::make_unique<MainWindow>();
    answerFileDialog(target.path());
    child<QPushButton>("outputBrowseButton")->click();
    QCOMPARE(child<QLineEdit>("outputDirEdit")->text(), QDir::toNativeSeparators(target.path()));
    QCOMPARE(QSettings().value(QStringLiteral("outputDir")).toString(),
             QDir::toNativeSeparators(target.path()));

    // Reset removes the key instead of storing an empty text, unlike the automatic choice in the
    // encoder box.
    child<QPushButton>("outputResetButton")->click();
    QVERIFY(child<QLineEdit>("outputDirEdit")->text().isEmpty());
    QVERIFY(!QSettings().contains(QStringLiteral("outputDir")));
    // The next start shows the placeholder, not a remembered folder.
    window = std::make_unique<MainWindow>();
    // The second window was built in full before the assignment destroyed the first, so it read
    // the settings just as the reset had left them.
    QVERIFY(child<QLineEdit>("outputDirEdit")->text().isEmpty());
}

// Creates the QApplication before the test object runs, which the widgets and the application-wide
// names and icon depend on.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
