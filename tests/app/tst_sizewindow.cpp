#include "app/AppIdentity.h"
#include "app/Display.h"
#include "app/InfoTexts.h"
#include "app/MainWindow.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <memory>

namespace {

// What a stand-in ffmpeg prints for a 10 s 320 x 240 mp4 with 128 kb/s AAC.
const char StandInDescription[] =
    "err Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "err   Duration: 00:00:10.00, start: 0.000000, bitrate: 3000 kb/s\n"
    "err   Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), "
    "yuv420p(progressive), 320x240 [SAR 1:1 DAR 4:3], 2800 kb/s, 25 fps, 25 tbr, 12800 tbn\n"
    "err   Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, "
    "128 kb/s (default)\n";

const QString Reading = QStringLiteral("動画の情報を読み取っています…");

} // namespace

// The window's side of the video's info line, the size limit and the resolution: what it shows
// of a chosen file, a limit refused before the job, and the report of a limited job. The real
// ffmpeg where it can produce the case, the stand-in for a result over the limit and for a stop
// in the first pass.
class tst_SizeWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void infoLine_data();
    void infoLine();
    void newerChoiceReplacesTheLine();
    void closingEndsTheReading();
    void refusedAtStart();
    void refusedByTheJob();
    void guidanceLine();
    void predictionLine();
    void hardlySmaller();
    void fixButtons_data();
    void fixButtons();
    void resolutionFixWithItsLimit();
    void noVideoDisablesStart();
    void typedPaths();
    void limitedJobReport();
    void overLimitReport();
    void stopInFirstPass();
    void closeAtTheQuality();

private:
    void makeWindow();
    void makeFakeWindow(const QByteArray &scenario);
    template <typename T> T *child(const char *name)
    {
        return TestSupport::namedChild<T>(window.get(), name);
    }
    void drop(const QString &path);
    QString makeClip(const QString &name, const QStringList &args);
    // A file of this size that only the stand-in takes for a video.
    QString makeStandInInput(const QString &name, qint64 bytes);
    void setLimit(int mb);

    QTemporaryDir settingsDir;
    QTemporaryDir work;
    QTemporaryDir fakePath;
    QString realPath;
    std::unique_ptr<MainWindow> window;
};

void tst_SizeWindow::initTestCase()
{
    applyApplicationIdentity();
    TestSupport::watchProcessWarnings();
    QVERIFY(settingsDir.isValid() && work.isValid() && fakePath.isValid());
    TestSupport::isolateSettings(settingsDir.path());
    QVERIFY(TestSupport::installProgram(QStringLiteral(KIRIMO_FAKE_FFMPEG),
                                        fakePath.filePath(TestSupport::ffmpegFileName())));
    realPath = QFileInfo(TestSupport::ffmpeg()).absolutePath();
    TestSupport::setPathVariable({realPath});
}

void tst_SizeWindow::init()
{
    QSettings().clear();
}

void tst_SizeWindow::cleanup()
{
    window.reset();
    qunsetenv("KIRIMO_FAKE_SCENARIO_TEXT");
    TestSupport::verifyClean();
}

void tst_SizeWindow::makeWindow()
{
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"),
                              60000);
}

void tst_SizeWindow::makeFakeWindow(const QByteArray &scenario)
{
    TestSupport::setPathVariable({fakePath.path()});
    // Only x264 passes the probe: the limited jobs run in two passes.
    qputenv(
        "KIRIMO_FAKE_SCENARIO_TEXT",
        TestSupport::withFakeReading(QStringLiteral("[probe]\nexit 1\n[probe:libx264]\nexit 0\n") +
                                     QString::fromUtf8(scenario))
            .toUtf8());
    makeWindow();
    TestSupport::setPathVariable({realPath});
}

void tst_SizeWindow::drop(const QString &path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint centre = window->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &dropped);
}

QString tst_SizeWindow::makeClip(const QString &name, const QStringList &args)
{
    return TestSupport::makeInputFile(work.filePath(name), args);
}

QString tst_SizeWindow::makeStandInInput(const QString &name, qint64 bytes)
{
    const QString path = work.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(bytes, 'x'));
    return path;
}

void tst_SizeWindow::setLimit(int mb)
{
    child<QCheckBox>("sizeLimitCheck")->setChecked(true);
    child<QSpinBox>("sizeLimitSpin")->setValue(mb);
}

void tst_SizeWindow::infoLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line"); // %1: the file's size

    QTest::newRow("mp4") << "info.mp4" << QStringList{"-f",      "lavfi",
                                                      "-i",      "testsrc2=s=640x360:r=25:d=12",
                                                      "-f",      "lavfi",
                                                      "-i",      "sine=d=12",
                                                      "-c:v",    "libx264",
                                                      "-preset", "ultrafast",
                                                      "-c:a",    "aac"}
                         << "640 × 360・25 fps・12秒・H.264 / AAC・%1";
    QTest::newRow("mkv") << "info.mkv" << QStringList{"-f",      "lavfi",
                                                      "-i",      "testsrc2=s=320x240:r=30:d=75",
                                                      "-f",      "lavfi",
                                                      "-i",      "sine=d=75",
                                                      "-c:v",    "libx264",
                                                      "-preset", "ultrafast",
                                                      "-c:a",    "ac3"}
                         << "320 × 240・30 fps・1分15秒・H.264 / AC-3・%1";
    QTest::newRow("text file") << "notes.txt" << QStringList() << "動画として読めないファイルです";
}

void tst_SizeWindow::infoLine()
{
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    const QString path = TestSupport::makeInputFile(work.filePath(name), args);
    makeWindow();
    auto *info = child<QLabel>("inputInfoLabel");
    QVERIFY(info->text().isEmpty());
    drop(path);
    QTRY_VERIFY_WITH_TIMEOUT(info->text() != Reading, 30000);
    const qint64 size = QFileInfo(path).size();
    // The prediction, which follows a video's facts, is another test's.
    QCOMPARE(info->text().section(QLatin1Char('\n'), 0, 0),
             line.contains(QStringLiteral("%1")) ? line.arg(formatSize(size)) : line);
    // A file the line says is no video cannot be started; a video can, the job's own checks
    // deciding the rest.
    QCOMPARE(child<QPushButton>("startButton")->isEnabled(), line.contains(QStringLiteral("%1")));
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"));
}

// The prediction on the info line and on the limit's line, made again when a choice changes.
void tst_SizeWindow::predictionLine()
{
    const QString path = makeClip(
        QStringLiteral("grainy.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=854x480:r=30:d=10,noise=alls=20:allf=t+u", "-f", "lavfi",
         "-i", "sine=d=10", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "8", "-c:a", "aac"});
    makeWindow();
    auto *info = child<QLabel>("inputInfoLabel");
    auto *guide = child<QLabel>("sizeGuideLabel");
    child<QComboBox>("qualityBox")->setCurrentIndex(0);
    drop(path);
    static const QRegularExpression predicted(
        QStringLiteral("\n予想: 約 ([0-9.]+) MB（元の (\\d+)%）・約 \\d+秒$"));
    QTRY_VERIFY_WITH_TIMEOUT(predicted.match(info->text()).hasMatch(),
                             TestSupport::PredictionWaitMs);
    const double high = predicted.match(info->text()).captured(1).toDouble();
    QVERIFY2(predicted.match(info->text()).captured(2).toInt() < 95, qPrintable(info->text()));
    // The facts and the prediction are both seen whole at the window's width.
    QTRY_VERIFY(info->isVisible() &&
                info->contentsRect().height() >= 2 * info->fontMetrics().height());
    for (const QString &line : info->text().split(QLatin1Char('\n')))
        QVERIFY2(info->fontMetrics().horizontalAdvance(line) <= info->contentsRect().width(),
                 qPrintable(line));
    // Without a limit there is nothing for the limit's line to say.
    QVERIFY(guide->text().isEmpty());

    // A smaller quality: at once the line says a new prediction is coming, then gives it.
    child<QComboBox>("qualityBox")->setCurrentIndex(2);
    QVERIFY2(info->text().endsWith(QStringLiteral("\n予想を計算しています…")),
             qPrintable(info->text()));
    QTRY_VERIFY_WITH_TIMEOUT(predicted.match(info->text()).hasMatch(),
                             TestSupport::PredictionWaitMs);
    const double small = predicted.match(info->text()).captured(1).toDouble();
    QVERIFY2(small < high, qPrintable(QStringLiteral("%1 against %2").arg(small).arg(high)));

    // A limit far above it: within; a limit well below it: the quality gives way.
    setLimit(1000);
    static const QRegularExpression within(
        QStringLiteral("^この画質なら約 [0-9.]+ MB で上限内です$"));
    QTRY_VERIFY_WITH_TIMEOUT(within.match(guide->text()).hasMatch(), TestSupport::PredictionWaitMs);
    child<QComboBox>("qualityBox")->setCurrentIndex(0);
    setLimit(std::max(1, int(high / 4)));
    static const QRegularExpression over(
        QStringLiteral("^この画質だと約 [0-9.]+ MB になるため、上限に合わせて画質を下げます$"));
    QTRY_VERIFY_WITH_TIMEOUT(over.match(guide->text()).hasMatch(), TestSupport::PredictionWaitMs);
    QVERIFY(!guide->property("warning").toBool());
}

// A video that compressing would hardly make smaller: the line says so and offers the next
// smaller quality, which one click chooses.
void tst_SizeWindow::hardlySmaller()
{
    const QString path =
        makeClip(QStringLiteral("small.mp4"),
                 {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=8,noise=alls=10:allf=t", "-c:v",
                  "libx264", "-preset", "veryfast", "-crf", "34"});
    makeWindow();
    auto *quality = child<QComboBox>("qualityBox");
    quality->setCurrentIndex(0);
    drop(path);
    auto *button = child<QPushButton>("smallerButton");
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), TestSupport::PredictionWaitMs);
    QCOMPARE(child<QLabel>("sizeGuideLabel")->text(),
             QStringLiteral("圧縮してもほとんど小さくなりません"));
    QCOMPARE(button->text(), QStringLiteral("画質を「標準」にする"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(quality->currentData().toInt(), 1);
    QVERIFY(!button->isVisible());
    QVERIFY(
        child<QLabel>("inputInfoLabel")->text().endsWith(QStringLiteral("予想を計算しています…")));
}

void tst_SizeWindow::newerChoiceReplacesTheLine()
{
    const QString first = makeStandInInput(QStringLiteral("first.mp4"), 100);
    const QString second = makeStandInInput(QStringLiteral("second.mp4"), 100);
    // Every reading takes a second, then describes the 10 s clip.
    makeFakeWindow(QByteArray("[inspect]\nsleep 1000\n") + StandInDescription);
    auto *info = child<QLabel>("inputInfoLabel");
    drop(first);
    QCOMPARE(info->text(), Reading);
    // The start button stays usable while the file is read.
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
    QTRY_COMPARE(TestSupport::livingChildren().size(), 1);
    // Emptied while it is read, and another chosen: the line is the newer one's alone.
    auto *input = child<QLineEdit>("inputEdit");
    input->clear();
    QMetaObject::invokeMethod(input, &QLineEdit::editingFinished);
    QVERIFY(info->text().isEmpty());
    drop(second);
    QCOMPARE(input->text(), QDir::toNativeSeparators(second));
    QCOMPARE(info->text(), Reading);
    QTRY_COMPARE(TestSupport::livingChildren().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(info->text() != Reading, 20000);
    QVERIFY2(info->text().startsWith(QStringLiteral("320 × 240・25 fps・10秒・H.264 / AAC・")),
             qPrintable(info->text()));
    QVERIFY(TestSupport::livingChildren().isEmpty());
}

void tst_SizeWindow::closingEndsTheReading()
{
    makeFakeWindow("[inspect]\nsleep 60000\n");
    drop(makeStandInInput(QStringLiteral("slow.mp4"), 100));
    QTRY_COMPARE(TestSupport::livingChildren().size(), 1);
    QVERIFY(window->close());
    QVERIFY(TestSupport::livingChildren().isEmpty());
}

void tst_SizeWindow::refusedAtStart()
{
    // Five minutes of 128 kb/s audio beside a tiny picture: more than a 1 MB limit holds.
    const QString input =
        makeClip(QStringLiteral("long-audio.mp4"),
                 {"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=5:d=300", "-f", "lavfi", "-i",
                  "sine=f=440:d=300:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast",
                  "-c:a", "aac", "-b:a", "128k", "-ac", "2"});
    makeWindow();
    drop(input);
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("inputInfoLabel")->text() != Reading, 30000);
    setLimit(1);
    const QString detail = child<QLabel>("detailLabel")->text();

    TestSupport::answerNextMessageBox(QStringLiteral("キャンセル"));
    const int boxes = TestSupport::answeredBoxes();
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QCOMPARE(TestSupport::answeredBoxes(), boxes + 1);
    // A sentence a line, each whole; the fix as a button beside キャンセル.
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("音声だけで上限の 1 MB を超えてしまいます。\n上限を 5 MB "
                            "以上にしてください。"));
    QVERIFY(TestSupport::lastBoxLinesFitted());
    QCOMPARE(TestSupport::lastBoxButtons(),
             (QStringList{QStringLiteral("上限を 5 MB にする"), QStringLiteral("キャンセル")}));
    QCOMPARE(child<QSpinBox>("sizeLimitSpin")->value(), 1);
    // Nothing started: the window is as it was.
    QVERIFY(TestSupport::livingChildren().isEmpty());
    QVERIFY(child<QPushButton>("startButton")->isEnabled());
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"));
    QCOMPARE(child<QLabel>("detailLabel")->text(), detail);
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("long-audio_compressed.mp4"))));
}

void tst_SizeWindow::refusedByTheJob()
{
    // Started before the window's own reading is back, so the job's reading refuses the
    // limit: five hours of audio do not fit 1 MB.
    makeFakeWindow(QByteArray("[inspect]\nsleep 300\n") +
                   QByteArray(StandInDescription).replace("00:00:10.00", "05:00:00.00") +
                   "[encode]\noutput 1000\n");
    drop(makeStandInInput(QStringLiteral("late.mp4"), 100));
    setLimit(1);
    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    const int boxes = TestSupport::answeredBoxes();
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::answeredBoxes(), boxes + 1, 20000);
    QVERIFY2(TestSupport::lastBoxText().startsWith(QStringLiteral("音声だけで上限の 1 MB を")),
             qPrintable(TestSupport::lastBoxText()));
    // Back to the ready state: not an error of the video, and nothing was encoded.
    QTRY_VERIFY(child<QPushButton>("startButton")->isEnabled());
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"));
    QCOMPARE(child<QLabel>("previewLabel")->text(), QStringLiteral("プレビュー"));
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("late_compressed.mp4"))));
}

// Two minutes of 1080p at 30 fps, as the stand-in describes them.
static QByteArray twoMinutesFullHd()
{
    return QByteArray(StandInDescription)
        .replace("00:00:10.00", "00:02:00.00")
        .replace("320x240 [SAR 1:1 DAR 4:3]", "1920x1080 [SAR 1:1 DAR 16:9]")
        .replace("25 fps", "30 fps");
}

// Once the reading is back and a limit is on, the line under the limit row says what works
// for this video, and warns while the limit is too small.
void tst_SizeWindow::guidanceLine()
{
    makeFakeWindow(QByteArray("[inspect]\n") + twoMinutesFullHd());
    auto *guide = child<QLabel>("sizeGuideLabel");
    QVERIFY(guide->height() > 0);
    drop(makeStandInInput(QStringLiteral("long.mp4"), 200 * 1024 * 1024));
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("inputInfoLabel")->text() != Reading, 20000);
    // The limit is off: nothing to say.
    QVERIFY(guide->text().isEmpty());

    setLimit(10);
    static const QRegularExpression advice(
        QStringLiteral("^(10 MB では小さすぎます。)?この動画は (\\d+) MB 以上で収まります（720p "
                       "なら (\\d+) MB 以上）$"));
    QRegularExpressionMatch match = advice.match(guide->text());
    QVERIFY2(match.hasMatch(), qPrintable(guide->text()));
    QVERIFY(!match.captured(1).isEmpty());
    QVERIFY(guide->property("warning").toBool());
    const int smallest = match.captured(2).toInt();
    const int at720 = match.captured(3).toInt();
    QVERIFY2(smallest > 10 && at720 < smallest && at720 > 1,
             qPrintable(QStringLiteral("%1 %2").arg(smallest).arg(at720)));

    // The limit it names is the boundary: there the warning goes, a MB below it stays.
    setLimit(smallest - 1);
    QVERIFY(guide->property("warning").toBool());
    QVERIFY(guide->text().startsWith(QStringLiteral("%1 MB では小さすぎます。").arg(smallest - 1)));
    setLimit(smallest);
    QVERIFY(!guide->property("warning").toBool());
    QVERIFY(guide->text().startsWith(QStringLiteral("この動画は %1 MB 以上").arg(smallest)));

    // At 720p the least limit is the one named for 720p, and 480p is the next smaller.
    child<QComboBox>("resolutionBox")->setCurrentIndex(2);
    QVERIFY2(guide->text().startsWith(
                 QStringLiteral("この動画は %1 MB 以上で収まります（480p なら ").arg(at720)),
             qPrintable(guide->text()));
    // The info line shows what the result will be.
    QVERIFY2(child<QLabel>("inputInfoLabel")
                 ->text()
                 .startsWith(QStringLiteral("1920 × 1080 → 1280 × 720・30 fps・2分・")),
             qPrintable(child<QLabel>("inputInfoLabel")->text()));

    child<QCheckBox>("sizeLimitCheck")->setChecked(false);
    QVERIFY(guide->text().isEmpty());
}

void tst_SizeWindow::fixButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<bool>("starts");
    QTest::newRow("720p") << "720p で圧縮する" << 720 << true;
    QTest::newRow("the least limit") << "上限を %1 MB にする" << 0 << true;
    QTest::newRow("cancel") << "キャンセル" << 0 << false;
}

// A refusal offers its fixes as buttons: each applies its choice and starts the job.
void tst_SizeWindow::fixButtons()
{
    QFETCH(QString, button);
    QFETCH(int, resolution);
    QFETCH(bool, starts);
    makeFakeWindow(QByteArray("[inspect]\n") + twoMinutesFullHd() +
                   "[pass1]\nprogress 60000000\nprogress 120000000\n"
                   "[encode]\nprogress 120000000\noutput 1000\n"
                   "[verify]\nerr Duration: 00:02:00.00, start: 0.000000, bitrate: 8 kb/s\n"
                   "err Stream #0:0: Video: h264 (High), yuv420p(progressive), 1280x720\n");
    const QString input = makeStandInInput(QStringLiteral("fix.mp4"), 200 * 1024 * 1024);
    const QString output = work.filePath(QStringLiteral("fix_compressed.mp4"));
    QFile::remove(output);
    drop(input);
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("inputInfoLabel")->text() != Reading, 20000);
    setLimit(10);
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral("この動画は (\\d+) MB 以上"))
            .match(child<QLabel>("sizeGuideLabel")->text());
    QVERIFY(named.hasMatch());
    const int smallest = named.captured(1).toInt();
    const QString answer = button.contains(QStringLiteral("%1")) ? button.arg(smallest) : button;

    TestSupport::answerNextMessageBox(answer);
    if (starts)
        TestSupport::answerNextMessageBox(QStringLiteral("OK")); // the report
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QVERIFY(TestSupport::answeredBoxes() >= 1);
    QCOMPARE(TestSupport::lastBoxButtons(),
             (QStringList{QStringLiteral("720p で圧縮する"),
                          QStringLiteral("上限を %1 MB にする").arg(smallest),
                          QStringLiteral("キャンセル")}));
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("10 MB に収めると画質が粗くなりすぎます。\n解像度を「720p」にするか、\n"
                            "上限を %1 MB 以上にしてください。")
                 .arg(smallest));
    QVERIFY(TestSupport::lastBoxLinesFitted());

    QCOMPARE(child<QComboBox>("resolutionBox")->currentData().toInt(), resolution);
    QCOMPARE(child<QSpinBox>("sizeLimitSpin")->value(),
             button.contains(QStringLiteral("%1")) ? smallest : 10);
    if (!starts) {
        QVERIFY(TestSupport::livingChildren().isEmpty());
        QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"));
        QVERIFY(!QFileInfo::exists(output));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("statusLabel")->text(), QStringLiteral("圧縮完了"),
                              20000);
    QVERIFY(QFileInfo::exists(output));
    // The choice taken stays, and the guide no longer warns.
    QVERIFY(!child<QLabel>("sizeGuideLabel")->property("warning").toBool());
}

// A limit too small even at the smaller resolution the line names: the box offers that
// resolution with the limit it needs there, and the button applies both.
void tst_SizeWindow::resolutionFixWithItsLimit()
{
    makeFakeWindow(QByteArray("[inspect]\n") + twoMinutesFullHd() +
                   "[pass1]\nprogress 60000000\nprogress 120000000\n"
                   "[encode]\nprogress 120000000\noutput 1000\n"
                   "[verify]\nerr Duration: 00:02:00.00, start: 0.000000, bitrate: 8 kb/s\n"
                   "err Stream #0:0: Video: h264 (High), yuv420p(progressive), 1280x720\n");
    drop(makeStandInInput(QStringLiteral("tight.mp4"), 200 * 1024 * 1024));
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("inputInfoLabel")->text() != Reading, 20000);
    setLimit(1);
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral("^1 MB では小さすぎます。この動画は (\\d+) MB 以上で収ま"
                                          "ります（720p なら (\\d+) MB 以上）$"))
            .match(child<QLabel>("sizeGuideLabel")->text());
    QVERIFY2(named.hasMatch(), qPrintable(child<QLabel>("sizeGuideLabel")->text()));
    const int smallest = named.captured(1).toInt();
    const int at720 = named.captured(2).toInt();
    QVERIFY(at720 > 1 && at720 < smallest);

    const QString fix = QStringLiteral("720p・上限 %1 MB で圧縮する").arg(at720);
    // Answered with Cancel, the box only shows what it offers; then the fix itself.
    TestSupport::answerNextMessageBox(QStringLiteral("キャンセル"));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QCOMPARE(TestSupport::lastBoxButtons(),
             (QStringList{fix, QStringLiteral("上限を %1 MB にする").arg(smallest),
                          QStringLiteral("キャンセル")}));
    QCOMPARE(child<QComboBox>("resolutionBox")->currentData().toInt(), 0);
    QCOMPARE(child<QSpinBox>("sizeLimitSpin")->value(), 1);

    // The job starts with both taken.
    TestSupport::answerNextMessageBox(fix);
    TestSupport::answerNextMessageBox(QStringLiteral("OK")); // the report
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QCOMPARE(child<QComboBox>("resolutionBox")->currentData().toInt(), 720);
    QCOMPARE(child<QSpinBox>("sizeLimitSpin")->value(), at720);
    QVERIFY(!child<QLabel>("sizeGuideLabel")->property("warning").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("statusLabel")->text(), QStringLiteral("圧縮完了"),
                              20000);
}

// A file the reading found no video in cannot be started, and the info line says why; a video
// added next makes a list with it, whose row for the file says at once that it cannot be
// compressed; that row removed, the video is the one to start.
void tst_SizeWindow::noVideoDisablesStart()
{
    const QString sound =
        makeClip(QStringLiteral("song.m4a"), {"-f", "lavfi", "-i", "sine=d=3", "-c:a", "aac"});
    const QString video =
        makeClip(QStringLiteral("short.mp4"), {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2",
                                               "-c:v", "libx264", "-preset", "ultrafast"});
    makeWindow();
    auto *start = child<QPushButton>("startButton");
    drop(sound);
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("inputInfoLabel")->text() != Reading, 30000);
    QCOMPARE(child<QLabel>("inputInfoLabel")->text(),
             QStringLiteral("映像が入っていないファイルです（音声だけのファイルです）。"));
    QVERIFY(!start->isEnabled());
    // With a limit on, no guidance for a file that cannot be compressed at all.
    setLimit(5);
    QVERIFY(child<QLabel>("sizeGuideLabel")->text().isEmpty());
    QVERIFY(!start->isEnabled());

    drop(video);
    auto *rows = child<QTreeWidget>("queueRows");
    QVERIFY(rows->isVisibleTo(window.get()));
    QCOMPARE(rows->topLevelItemCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(rows->topLevelItem(0)->text(2),
                              QStringLiteral("圧縮できません（音声だけのファイル）"), 30000);
    QVERIFY(start->isEnabled());
    rows->setCurrentItem(rows->topLevelItem(0));
    QTest::mouseClick(child<QPushButton>("queueRemoveButton"), Qt::LeftButton);
    QTRY_VERIFY(!rows->isVisibleTo(window.get()));
    QCOMPARE(child<QLineEdit>("inputEdit")->text(), QDir::toNativeSeparators(video));
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("inputInfoLabel")->text() != Reading, 30000);
    QVERIFY(child<QLabel>("inputInfoLabel")->text().startsWith(QStringLiteral("320 × 240")));
    QVERIFY(start->isEnabled());
}

// Typed or pasted paths are taken on Enter or when the field is left, as a drop would be;
// the focus then goes to the start button.
void tst_SizeWindow::typedPaths()
{
    const QString video = makeClip(QStringLiteral("typed clip.mp4"),
                                   {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-c:v",
                                    "libx264", "-preset", "ultrafast"});
    makeWindow();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *input = child<QLineEdit>("inputEdit");
    auto *info = child<QLabel>("inputInfoLabel");

    // Pasted as Windows' "Copy as path" gives it: in quotes.
    input->setFocus();
    input->setText(QLatin1Char('"') + QDir::toNativeSeparators(video) + QLatin1Char('"'));
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(input->text(), QDir::toNativeSeparators(video));
    QCOMPARE(QApplication::focusWidget(), child<QPushButton>("startButton"));
    QTRY_VERIFY_WITH_TIMEOUT(info->text().startsWith(QStringLiteral("320 × 240")), 30000);

    // Leaving the field unchanged reads nothing again.
    input->setFocus();
    child<QComboBox>("qualityBox")->setFocus();
    QVERIFY(info->text().startsWith(QStringLiteral("320 × 240")));
    QVERIFY(TestSupport::livingChildren().isEmpty());

    // A folder, or a file that is not there, is not taken; the line says why.
    input->setFocus();
    input->setText(QDir::toNativeSeparators(work.path()));
    child<QComboBox>("qualityBox")->setFocus();
    QCOMPARE(info->text(), QStringLiteral("フォルダーではなく、動画ファイルを指定してください"));
    input->setFocus();
    input->setText(work.filePath(QStringLiteral("missing.mp4")));
    QTest::keyClick(input, Qt::Key_Enter);
    QCOMPARE(info->text(), QStringLiteral("ファイルが見つかりません"));
    QCOMPARE(QApplication::focusWidget(), input);

    // The output folder likewise: a folder that exists is kept, in the system's form.
    auto *output = child<QLineEdit>("outputDirEdit");
    output->setFocus();
    output->setText(QStringLiteral("  ") + work.path() + QStringLiteral("/  "));
    QTest::keyClick(output, Qt::Key_Return);
    QCOMPARE(output->text(), QDir::toNativeSeparators(work.path()));
    QCOMPARE(QSettings().value(QStringLiteral("outputDir")).toString(),
             QDir::toNativeSeparators(work.path()));
    output->setText(work.filePath(QStringLiteral("no such folder")));
    QTest::keyClick(output, Qt::Key_Return);
    QCOMPARE(QSettings().value(QStringLiteral("outputDir")).toString(),
             QDir::toNativeSeparators(work.path()));
    output->clear();
    QTest::keyClick(output, Qt::Key_Return);
    QVERIFY(!QSettings().contains(QStringLiteral("outputDir")));

    // A second file typed while one is chosen joins it: a list of the two, and the field is
    // ready for the next.
    input->setFocus();
    input->setText(QDir::toNativeSeparators(video));
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(input->text(), QDir::toNativeSeparators(video));
    const QString second = work.filePath(QStringLiteral("typed second.mp4"));
    QVERIFY(QFile::copy(video, second));
    input->setFocus();
    input->setText(QDir::toNativeSeparators(second));
    QTest::keyClick(input, Qt::Key_Return);
    auto *rows = child<QTreeWidget>("queueRows");
    QVERIFY(rows->isVisibleTo(window.get()));
    QCOMPARE(rows->topLevelItemCount(), 2);
    QCOMPARE(rows->topLevelItem(0)->text(0), QStringLiteral("typed clip.mp4"));
    QCOMPARE(rows->topLevelItem(1)->text(0), QStringLiteral("typed second.mp4"));
    QVERIFY(input->text().isEmpty());
    QCOMPARE(child<QLabel>("detailLabel")->text(), QStringLiteral("1 本を一覧に加えました"));
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::livingChildren().isEmpty(), 30000);
}

void tst_SizeWindow::limitedJobReport()
{
    const QString input =
        makeClip(QStringLiteral("limited.mp4"),
                 {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=10,noise=alls=20:allf=t+u", "-f",
                  "lavfi", "-i", "sine=f=440:d=10:sample_rate=48000", "-c:v", "libx264", "-preset",
                  "ultrafast", "-crf", "18", "-c:a", "aac"});
    makeWindow();
    drop(input);
    child<QComboBox>("resolutionBox")->setCurrentIndex(3); // 480p
    setLimit(1);
    // The quality still counts with a limit: the result is the quality's when that fits.
    QVERIFY(child<QComboBox>("qualityBox")->isEnabled());

    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    // While it runs, none of the choices can change.
    for (const char *name : {"qualityBox", "resolutionBox", "sizeLimitCheck", "sizeLimitSpin",
                             "sizeChoice10", "sizeChoice25", "sizeChoice100"})
        QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("startButton")->isEnabled(), 120000);

    const QString output = work.filePath(QStringLiteral("limited_compressed.mp4"));
    const qint64 size = QFileInfo(output).size();
    QVERIFY(size > 0 && size <= 1000 * 1000);
    const QString sizeText = sizeChangeText(QFileInfo(input).size(), size);
    QCOMPARE(child<QLabel>("detailLabel")->text(),
             sizeText + QStringLiteral("　|　上限 1 MB　|　CPU (x264)"));
    QVERIFY2(TestSupport::lastBoxText().startsWith(QStringLiteral("圧縮が完了しました。\n\n") +
                                                   sizeText + QStringLiteral("　|　上限 1 MB\n")),
             qPrintable(TestSupport::lastBoxText()));
    QCOMPARE(TestSupport::shownVideoSize(TestSupport::probeStreams(output)), QSize(854, 480));
    // Back to idle with the limit still on: the quality can be chosen.
    QVERIFY(child<QComboBox>("qualityBox")->isEnabled());
    QVERIFY(child<QSpinBox>("sizeLimitSpin")->isEnabled());
}

void tst_SizeWindow::overLimitReport()
{
    // The encoder misses: a 1.5 MB result for a 1 MB limit.
    makeFakeWindow(QByteArray("[inspect]\n") + StandInDescription +
                   "[pass1]\nprogress 5000000\nprogress 10000000\n"
                   "[encode]\nprogress 10000000\noutput 1572864\n");
    const QString input = makeStandInInput(QStringLiteral("over.mp4"), 8 * 1024 * 1024);
    drop(input);
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("inputInfoLabel")->text() != Reading, 20000);
    setLimit(1);
    TestSupport::answerNextMessageBox(QStringLiteral("OK"));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("startButton")->isEnabled(), 20000);

    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("圧縮完了"));
    QCOMPARE(
        child<QLabel>("detailLabel")->text(),
        QStringLiteral(
            "8.0 MB → 1.5 MB（元の 19%）　|　上限 1 MB を超えました（1,572,864 バイト）　|　CPU "
            "(x264)"));
    QVERIFY2(TestSupport::lastBoxText().contains(
                 QStringLiteral("上限 1 MB を超えました（1,572,864 バイト）")),
             qPrintable(TestSupport::lastBoxText()));
}

void tst_SizeWindow::stopInFirstPass()
{
    makeFakeWindow(QByteArray("[inspect]\n") + StandInDescription +
                   "[pass1]\nprogress 2000000\nhang\n[encode]\noutput 2000000\n");
    drop(makeStandInInput(QStringLiteral("stopped.mp4"), 100));
    setLimit(1);
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    // The 2 MB file at the quality is over the limit: the analysis follows.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("statusLabel")->text(),
                              QStringLiteral("CPU (x264) でサイズに収めるための下調べ（1/2）"),
                              20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        child<QLabel>("detailLabel")->text().startsWith(QStringLiteral("進捗: ")), 20000);
    // Closing now would keep nothing, and the question says so.
    TestSupport::answerNextMessageBox(QStringLiteral("No"));
    QVERIFY(!window->close());
    QCOMPARE(TestSupport::lastBoxText(), firstPassCloseQuestion());
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("startButton")->isEnabled(), 20000);
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("中止しました"));
    QCOMPARE(child<QLabel>("detailLabel")->text(), firstPassStoppedText());
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("stopped_compressed.mp4"))));
}

// While x264 encodes at the quality level under a limit, what was encoded is kept only when it
// is within the limit, and the close question says so.
void tst_SizeWindow::closeAtTheQuality()
{
    makeFakeWindow(QByteArray("[inspect]\n") + StandInDescription +
                   "[encode]\nprogress 1000000\noutput 1000\nwaitq\nexit 0\n");
    drop(makeStandInInput(QStringLiteral("quality.mp4"), 100));
    setLimit(1);
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        child<QLabel>("detailLabel")->text().startsWith(QStringLiteral("進捗: ")), 20000);
    QCOMPARE(child<QLabel>("statusLabel")->text(),
             QStringLiteral("CPU (x264) で圧縮中…（選んだ画質で）"));
    TestSupport::answerNextMessageBox(QStringLiteral("No"));
    QVERIFY(!window->close());
    QCOMPARE(TestSupport::lastBoxText(),
             QStringLiteral("圧縮中です。中止して終了しますか？\n（ここまでの動画は、上限に収まっ"
                            "ていれば保存されます）"));
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    QCOMPARE(child<QLabel>("statusLabel")->text(),
             QStringLiteral("中止しています…（上限に収まれば、ここまでの動画を保存します）"));
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("startButton")->isEnabled(), 20000);
    QVERIFY(child<QLabel>("statusLabel")->text().startsWith(QStringLiteral("中止しました")));
    QVERIFY(child<QLabel>("detailLabel")->text() != firstPassStoppedText());
}

QTEST_MAIN(tst_SizeWindow)
#include "tst_sizewindow.moc"
