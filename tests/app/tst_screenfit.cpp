#include "app/AppIdentity.h"
#include "app/Display.h"
#include "app/MainWindow.h"
#include "app/QueueList.h"
#include "engine/CommandLine.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

#include <memory>

namespace {

// Screens of the offscreen platform, side by side: native size, scale in percent and the
// taskbar's height in the scaled pixels that Windows gives it (40 on Windows 10, 48 on 11).
// The available area is what the taskbar leaves free.
struct ScreenSetup
{
    const char *name;
    int width;
    int height;
    int percent;
    int taskbar;
};
const ScreenSetup Screens[] = {
    {"1920x1080 at 100%", 1920, 1080, 100, 0},
    {"1280x680 at 100%", 1280, 680, 100, 0},
    {"2560x1440 at 150%", 2560, 1440, 150, 0},
    {"1366x768 at 100% with a 40 px taskbar", 1366, 768, 100, 40},
    {"1366x768 at 100% with a 48 px taskbar", 1366, 768, 100, 48},
    {"1366x768 at 125%", 1366, 768, 125, 0},
    {"1366x768 at 125% with a 40 px taskbar", 1366, 768, 125, 40},
    {"1366x768 at 125% with a 48 px taskbar", 1366, 768, 125, 48},
    {"1366x768 at 150% with a 40 px taskbar", 1366, 768, 150, 40},
    {"1366x768 at 150% with a 48 px taskbar", 1366, 768, 150, 48},
    {"1920x1080 at 150% with a 48 px taskbar", 1920, 1080, 150, 48},
    {"1920x1080 at 175%", 1920, 1080, 175, 0},
    {"1920x1080 at 175% with a 48 px taskbar", 1920, 1080, 175, 48},
    {"1600x1000 at 200%", 1600, 1000, 200, 0},
    {"1600x1000 at 200% with a 48 px taskbar", 1600, 1000, 200, 48},
};

QByteArray screenConfig()
{
    QJsonArray screens;
    int x = 0;
    for (const ScreenSetup &setup : Screens) {
        screens.append(QJsonObject{{"name", QString::fromLatin1(setup.name)},
                                   {"x", x},
                                   {"y", 0},
                                   {"width", setup.width},
                                   {"height", setup.height - setup.taskbar * setup.percent / 100},
                                   {"logicalDpi", 96 * setup.percent / 100.0},
                                   {"logicalBaseDpi", 96}});
        x += setup.width;
    }
    return QJsonDocument(QJsonObject{{"screens", screens}}).toJson();
}

const char *const FixedWidgets[] = {
    "introLabel",        "inputEdit",   "inputBrowseButton", "outputDirEdit", "outputBrowseButton",
    "outputResetButton", "qualityBox",  "encoderBox",        "startButton",   "cancelButton",
    "statusLabel",       "progressBar", "detailLabel"};

} // namespace

// The window on screens of laptop sizes and scale factors: it keeps its layout where it fits
// and shrinks only the preview, keeping 16:9, where its frame would reach past the available
// area; the pictures are then scaled smoothly to the smaller preview.
class tst_ScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void firstShow_data();
    void firstShow();
    void movedBetweenScreens();
    void withList_data();
    void withList();

private:
    QScreen *screenNamed(const QString &name) const;
    void showOn(QScreen *screen);
    template <typename T> T *child(const char *name)
    {
        return TestSupport::namedChild<T>(window.get(), name);
    }
    QLabel *preview() { return child<QLabel>("previewLabel"); }

    QTemporaryDir settingsDir;
    std::unique_ptr<MainWindow> window;
    // Sizes of every widget but the preview on a screen with room to spare.
    QHash<QString, QSize> referenceSizes;
    int referenceWidth = 0;
    int referenceHeight = 0;
};

void tst_ScreenFit::initTestCase()
{
    applyApplicationIdentity();
    TestSupport::watchProcessWarnings();
    QVERIFY(settingsDir.isValid());
    TestSupport::isolateSettings(settingsDir.path());
    qputenv("PATH", settingsDir.path().toLocal8Bit()); // no ffmpeg: the window starts no probe
    QCOMPARE(QGuiApplication::screens().size(), int(std::size(Screens)));

    QScreen *large = screenNamed(QStringLiteral("1920x1080 at 100%"));
    QVERIFY(large);
    showOn(large);
    for (const char *name : FixedWidgets)
        referenceSizes.insert(QString::fromLatin1(name), child<QWidget>(name)->size());
    referenceWidth = window->width();
    referenceHeight = window->height();
    window.reset();
}

void tst_ScreenFit::cleanup()
{
    window.reset();
    TestSupport::verifyClean();
}

QScreen *tst_ScreenFit::screenNamed(const QString &name) const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

void tst_ScreenFit::showOn(QScreen *screen)
{
    window = std::make_unique<MainWindow>();
    window->setScreen(screen);
    // Placed low, as a system might: showing must keep the frame inside the screen all the same.
    window->move(screen->availableGeometry().topLeft() + QPoint(30, 90));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_ScreenFit::firstShow_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("percent");
    for (const ScreenSetup &setup : Screens)
        QTest::newRow(setup.name) << QString::fromLatin1(setup.name) << setup.percent;
}

void tst_ScreenFit::firstShow()
{
    QFETCH(QString, screen);
    QFETCH(int, percent);
    QScreen *target = screenNamed(screen);
    QVERIFY(target);
    showOn(target);
    QCOMPARE(window->screen(), target);
    QCOMPARE(window->devicePixelRatioF(), percent / 100.0);
    const QRect area = target->availableGeometry();

    // The whole frame, the detail line included, is on the screen.
    const QRect framed = window->frameGeometry();
    qInfo("%s: window %d px high, %d with its frame, preview %dx%d, in %d", qPrintable(screen),
          window->height(), framed.height(), preview()->width(), preview()->height(),
          area.height());
    QTRY_VERIFY2(area.contains(framed), qPrintable(QStringLiteral("frame %1,%2 %3x%4 in %5x%6")
                                                       .arg(window->frameGeometry().x())
                                                       .arg(window->frameGeometry().y())
                                                       .arg(window->frameGeometry().width())
                                                       .arg(window->frameGeometry().height())
                                                       .arg(area.width())
                                                       .arg(area.height())));
    auto *detail = child<QLabel>("detailLabel");
    QVERIFY(detail->isVisible());
    const QRect detailOnScreen(detail->mapToGlobal(QPoint(0, 0)), detail->size());
    QVERIFY(area.contains(detailOnScreen));
    QVERIFY(
        window->rect().contains(QRect(detail->mapTo(window.get(), QPoint(0, 0)), detail->size())));

    // Only the preview changes: 16:9, as large as the room allows.
    const QSize size = preview()->size();
    QCOMPARE(size.width() * 9, size.height() * 16);
    QVERIFY(size.height() <= PreviewHeight);
    const int frameHeight = framed.height();
    if (referenceHeight + framed.height() - window->height() <= area.height())
        QCOMPARE(size, QSize(PreviewWidth, PreviewHeight));
    else if (size.height() < PreviewHeight)
        QVERIFY2(frameHeight + 9 > area.height(), "the preview could be larger");
    QCOMPARE(window->minimumWidth(), 620);
    QCOMPARE(window->width(), referenceWidth);
    // On the lowest screens the introduction goes; nothing else changes its size.
    for (const char *name : FixedWidgets) {
        QWidget *widget = child<QWidget>(name);
        if (!widget->isVisible()) {
            QCOMPARE(QByteArray(name), QByteArray("introLabel"));
            continue;
        }
        QCOMPARE(widget->size(), referenceSizes.value(QString::fromLatin1(name)));
    }
    QCOMPARE(preview()->text(), QStringLiteral("プレビュー"));

    // A picture: one-pixel stripes, which a smooth scaling blends into grey.
    QImage frame(PreviewWidth, PreviewHeight, QImage::Format_RGB888);
    for (int x = 0; x < PreviewWidth; ++x) {
        for (int y = 0; y < PreviewHeight; ++y)
            frame.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
    }
    auto *queue = window->findChild<JobQueue *>();
    QVERIFY(queue);
    emit queue->previewFrame(0, frame);
    const QPixmap shown = preview()->pixmap();
    QCOMPARE(shown.deviceIndependentSize().toSize(), size);
    if (size == QSize(PreviewWidth, PreviewHeight)) {
        QCOMPARE(shown.size(), frame.size()); // as it always was: the frame itself
    } else {
        QCOMPARE(shown.devicePixelRatio(), percent / 100.0);
        QCOMPARE(shown.size(), (QSizeF(size) * (percent / 100.0)).toSize());
        // Scaled at all (not so at 125 %, where the smaller preview is the frame's own size
        // in device pixels), it is scaled smoothly: the stripes blend into greys.
        const QImage image = shown.toImage();
        int greys = 0;
        for (int x = 0; x < image.width(); ++x) {
            const int red = image.pixelColor(x, image.height() / 2).red();
            greys += red > 0 && red < 255;
        }
        if (shown.size() != frame.size())
            QVERIFY2(greys > image.width() / 4, qPrintable(QString::number(greys)));
    }
}

void tst_ScreenFit::movedBetweenScreens()
{
    QScreen *large = screenNamed(QStringLiteral("2560x1440 at 150%"));
    QScreen *laptop = screenNamed(QStringLiteral("1366x768 at 125% with a 48 px taskbar"));
    QVERIFY(large && laptop);
    showOn(large);
    QCOMPARE(preview()->size(), QSize(PreviewWidth, PreviewHeight));

    window->windowHandle()->setScreen(laptop);
    window->move(laptop->availableGeometry().topLeft());
    QTRY_COMPARE(window->screen(), laptop);
    QTRY_VERIFY(preview()->height() < PreviewHeight);
    QTRY_VERIFY(window->frameGeometry().height() <= laptop->availableGeometry().height());

    window->windowHandle()->setScreen(large);
    window->move(large->availableGeometry().topLeft());
    QTRY_COMPARE(window->screen(), large);
    QTRY_COMPARE(preview()->size(), QSize(PreviewWidth, PreviewHeight));
    QCOMPARE(window->height(), window->sizeHint().height());
}

void tst_ScreenFit::withList_data()
{
    firstShow_data();
}

// With a list the rows are the window's main part: the preview gives way to them, the window
// widens to show a row's facts whole where the screen is wide enough, and stays on the screen.
void tst_ScreenFit::withList()
{
    QFETCH(QString, screen);
    QScreen *target = screenNamed(screen);
    QVERIFY(target);
    showOn(target);
    const bool fullPreviewAlone = preview()->size() == QSize(PreviewWidth, PreviewHeight);
    const QRect area = target->availableGeometry();

    // Ten videos dropped: the list appears under the input row.
    QTemporaryDir videos;
    QList<QUrl> urls;
    for (int i = 0; i < 10; ++i) {
        const QString path = videos.filePath(QStringLiteral("clip%1.mp4").arg(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        urls.append(QUrl::fromLocalFile(path));
    }
    QVERIFY(TestSupport::dragAndDrop(window.get(), urls));
    auto *list = child<QueueList>("queueList");
    auto *rows = child<QTreeWidget>("queueRows");
    QCOMPARE(rows->topLevelItemCount(), 10);
    QVERIFY(list->isVisible());
    const int rowHeight = rows->visualItemRect(rows->topLevelItem(0)).height();
    QVERIFY(rowHeight > 0);
    const int rowsInSight = rows->viewport()->height() / rowHeight;
    qInfo("%s: window %dx%d, %d rows in sight (%d asked), preview %dx%d%s", qPrintable(screen),
          window->width(), window->height(), rowsInSight, list->visibleRows(), preview()->width(),
          preview()->height(), preview()->isHidden() ? " (hidden)" : "");
    QTRY_VERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("frame %1x%2 in %3x%4")
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(area.width())
                                .arg(area.height())));
    for (QWidget *widget : {child<QWidget>("detailLabel"), child<QWidget>("startButton"),
                            child<QWidget>("queueRemoveButton"), static_cast<QWidget *>(rows)}) {
        QVERIFY(widget->isVisible());
        QVERIFY(window->rect().contains(
            QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size())));
    }
    // The row buttons sit beside the rows, not above them.
    auto *remove = child<QWidget>("queueRemoveButton");
    QVERIFY(remove->mapTo(window.get(), QPoint(0, 0)).x() >=
            rows->mapTo(window.get(), QPoint(rows->width(), 0)).x());

    // The preview gives way first; the list shows fewer rows only where even the smallest
    // preview leaves no room, and at least the rows it was asked for wherever the window
    // alone has its full preview.
    QCOMPARE(preview()->width() * 9, preview()->height() * 16);
    // The smallest preview goes before the rows get fewer.
    if (preview()->isHidden() || list->visibleRows() < QueueRowsShown)
        QCOMPARE(preview()->height(), MinPreviewHeight);
    if (list->visibleRows() < QueueRowsShown)
        QVERIFY(preview()->isHidden());
    if (fullPreviewAlone)
        QVERIFY2(rowsInSight >= QueueRowsShown, qPrintable(QString::number(rowsInSight)));

    // As wide as a usual video's facts need, where the screen is that wide.
    const QString facts =
        QStringLiteral("1920 × 1080 → 1280 × 720・29.97 fps・12分34秒・H.264 / AAC・1.21 GB");
    const int factsWidth = rows->fontMetrics().horizontalAdvance(facts);
    if (area.width() >= 1366)
        QVERIFY2(
            rows->header()->sectionSize(1) > factsWidth,
            qPrintable(
                QStringLiteral("%1 for %2").arg(rows->header()->sectionSize(1)).arg(factsWidth)));
    QVERIFY(window->width() >= referenceWidth);

    // A taller window gives its extra height to the rows.
    const int extra = area.height() - window->frameGeometry().height();
    if (extra >= 40) {
        const QSize previewBefore = preview()->size();
        const int rowsBefore = rows->height();
        window->resize(window->width(), window->height() + 40);
        QTRY_COMPARE(rows->height(), rowsBefore + 40);
        QCOMPARE(preview()->size(), previewBefore);
    }

    // The list emptied, the window is the one video's again, as wide as before.
    QTest::mouseClick(child<QPushButton>("queueClearButton"), Qt::LeftButton);
    QTRY_VERIFY(!list->isVisible());
    QVERIFY(preview()->isVisible());
    QCOMPARE(window->width(), referenceWidth);
    QTRY_VERIFY(area.contains(window->frameGeometry()));
}

int main(int argc, char *argv[])
{
    // The screens are the platform's: they are set before the application starts. The
    // platform's options are split at colons, so on Windows, where an absolute path has one
    // after its drive, the file is named relative to the current folder.
#ifdef Q_OS_WIN
    QTemporaryDir configDir(QStringLiteral("screenfit-XXXXXX"));
#else
    QTemporaryDir configDir;
#endif
    QFile config(configDir.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly) || config.write(screenConfig()) < 0)
        qFatal("cannot write the screen configuration");
    config.close();
#ifdef Q_OS_WIN
    const QString configPath = QDir::current().relativeFilePath(config.fileName());
#else
    const QString configPath = config.fileName();
#endif
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(configPath));

    QApplication app(argc, argv);
    tst_ScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
