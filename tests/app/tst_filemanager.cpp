/*
 * Compresses a generated clip through a real MainWindow and checks where the report's folder
 * button leads: to a ShowItems call over D-Bus while a file manager owns the service name, or to a
 * folder URL given to QDesktopServices when none does. initTestCase() starts a private bus and
 * diverts file URLs to recordOpenedUrl(), so both outcomes end in lists the tests can read. Qt
 * Test runs the two tests in the order of their declaration, and the second needs the first to
 * have released the service name and left opened empty.
 */
#include "app/AppIdentity.h"
#include "app/MainWindow.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <memory>

// Stands in for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        shown += uris;
    }
};

// The completion box's folder button: the file is shown selected by the desktop's file manager,
// and without one its folder is opened by the default handler.
class tst_FileManager : public QObject
{
    Q_OBJECT

public slots:
    // setUrlHandler() finds this by its name as a string, so it must stay an invokable slot with a
    // single QUrl argument.
    void recordOpenedUrl(const QUrl &url) { opened.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void showsFileSelected();
    void fallsBackToFolder();

private:
    // Compresses a clip in a new window and opens the folder from the report; the window stays
    // until cleanup(), so that the bus's answer reaches it.
    QString compressOnce(const QString &name);

    std::unique_ptr<MainWindow> window;
    QTemporaryDir work;
    qint64 busPid = 0;
    FakeFileManager fileManager;
    QList<QUrl> opened;
};

void tst_FileManager::initTestCase()
{
    applyApplicationIdentity();
    TestSupport::watchProcessWarnings();
    QVERIFY(work.isValid());
    TestSupport::isolateSettings(work.path());
    qputenv("PATH", QFileInfo(TestSupport::ffmpeg()).absolutePath().toLocal8Bit());

    // A bus of our own, daemonised so it is not a child of the test.
    QProcess bus;
    // The absolute path matters because PATH now holds just ffmpeg's directory. With --fork the
    // started process exits once the daemon runs, which is what waitForFinished() waits for.
    bus.start(QStringLiteral("/usr/bin/dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--fork"),
               QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    if (!bus.waitForFinished(10000) || bus.exitCode() != 0)
        QSKIP("dbus-daemon is not available");
    const QStringList lines =
        QString::fromUtf8(bus.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    busPid = lines.at(1).toLongLong();
    // Qt reads this address when the shared session connection is first made, so it has to be set
    // before any call to sessionBus().
    qputenv("DBUS_SESSION_BUS_ADDRESS", lines.at(0).toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "recordOpenedUrl");
}

void tst_FileManager::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // busPid stays 0 if no bus was started, and kill() with pid 0 would signal the test's own
    // process group.
    if (busPid > 0)
        ::kill(pid_t(busPid), SIGTERM);
}

void tst_FileManager::cleanup()
{
    window.reset();
    TestSupport::verifyClean();
}

QString tst_FileManager::compressOnce(const QString &name)
{
    const QString input = work.filePath(name + QStringLiteral(".mp4"));
    if (!TestSupport::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"), QStringLiteral("testsrc2=s=320x240:d=1"),
                                 QStringLiteral("-crf"), QStringLiteral("5"), input}))
        return {};

    window = std::make_unique<MainWindow>();
    auto *status = window->findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *start = window->findChild<QPushButton *>(QStringLiteral("startButton"));
    if (!QTest::qWaitFor([&] { return status->text() == QStringLiteral("待機中"); }, 60000))
        return {};
    // Both events are delivered synchronously by sendEvent(), so data may live on the stack. The
    // enter event goes first, as in a real drag.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(input)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);

    TestSupport::answerNextMessageBox(QStringLiteral("フォルダーを開く"));
    start->click();
    // qWaitFor() tests its condition at once, so this counts on the button being disabled when
    // click() returns with the job still running.
    if (!QTest::qWaitFor([&] { return start->isEnabled(); }, 60000))
        return {};
    return work.filePath(name + QStringLiteral("_compressed.mp4"));
}

void tst_FileManager::showsFileSelected()
{
    // The object is registered before the name, so a caller that finds the service also finds
    // ShowItems on it.
    QVERIFY(QDBusConnection::sessionBus().registerObject(
        QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
        QDBusConnection::ExportAllSlots));
    QVERIFY(QDBusConnection::sessionBus().registerService(
        QStringLiteral("org.freedesktop.FileManager1")));
    const QString output = compressOnce(QStringLiteral("shown"));
    QVERIFY(!output.isEmpty());
    // The call arrives through the event loop, hence the retrying compare. One list entry is
    // expected, the file's own URL and not its folder's.
    QTRY_COMPARE(fileManager.shown, QStringList{QUrl::fromLocalFile(output).toString()});
    QVERIFY(opened.isEmpty());
    // Releasing the name is what leaves fallsBackToFolder() without a file manager.
    QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

void tst_FileManager::fallsBackToFolder()
{
    // The list still holds the URL from showsFileSelected(), which would fail the final check.
    fileManager.shown.clear();
    const QString output = compressOnce(QStringLiteral("fallback"));
    QVERIFY(!output.isEmpty());
    QTRY_COMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(work.path())});
    QVERIFY(fileManager.shown.isEmpty());
}

QTEST_MAIN(tst_FileManager)
#include "tst_filemanager.moc"
