/*
 * Checks Settings against the QSettings store beneath it: values are stored raw and read through
 * Settings, or set through Settings and read back raw. initTestCase runs once and fixes the video
 * folder that later tests compare with. init runs before each test function and each data row and
 * gives the settings a new empty folder, so that no row sees what another one stored.
 */
#include "app/Settings.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The stored choices without a window: what invalid values read as, the one form folders are
// stored in, and where the file dialogs open.
class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readingWritesNothing();
    void quality_data();
    void quality();
    void folders_data();
    void folders();
    void dialogsOpenInVideosFirst();

private:
    // Replaced by init() for each run; assigning the new folder deletes the previous one from
    // disk.
    std::unique_ptr<QTemporaryDir> settingsDir;
    QTemporaryDir home;
    QString videos;
};

void tst_Settings::initTestCase()
{
    // A QSettings built without arguments, as in these tests, finds its store by these two names,
    // so they are set before the first one is made.
    QCoreApplication::setOrganizationName(QStringLiteral("Kirimo"));
    QCoreApplication::setApplicationName(QStringLiteral("Kirimo"));
    QVERIFY(home.isValid());
#ifndef Q_OS_WIN
    // The user's video folder as the desktop names it, in a folder of the test's own.
    videos = home.filePath(QStringLiteral("ビデオ"));
    QVERIFY(QDir().mkpath(videos));
    QFile dirs(home.filePath(QStringLiteral("user-dirs.dirs")));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_VIDEOS_DIR=\"" + videos.toUtf8() + "\"\n");
    // Closing flushes the buffered line, which has to be on disk before writableLocation reads the
    // file below.
    dirs.close();
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), videos);
#else
    videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    QVERIFY(!videos.isEmpty());
    // writableLocation can name a folder that does not exist yet; mkpath creates it and also
    // succeeds when it is already there.
    QVERIFY(QDir().mkpath(videos));
#endif
}

void tst_Settings::init()
{
    settingsDir = std::make_unique<QTemporaryDir>();
    QVERIFY(settingsDir->isValid());
    TestSupport::isolateSettings(settingsDir->path());
}

void tst_Settings::readingWritesNothing()
{
    const Settings settings;
    QCOMPARE(settings.quality(), 1);
    QCOMPARE(settings.encoderName(), QString());
    QCOMPARE(settings.inputDir(), QString());
    QCOMPARE(settings.outputDir(), QString());
    QCOMPARE(settings.resolution(), 0);
    QCOMPARE(settings.sizeLimitOn(), false);
    QCOMPARE(settings.sizeLimitMb(), 25);
    QCOMPARE(settings.inputDialogDir(), videos);
    // Comes last so that it catches a write made by the constructor or by one of the getters
    // above.
    QVERIFY(QSettings().allKeys().isEmpty());
}

void tst_Settings::quality_data()
{
    // A QVariant, so that rows can store a number or the text that a settings file gives back.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("high") << QVariant(0) << 0;
    QTest::newRow("small, as the file has it") << QVariant("2") << 2;
    QTest::newRow("beyond the choices") << QVariant(3) << 2;
    QTest::newRow("negative") << QVariant(-1) << 0;
    // A failed toInt() gives 0, which is a valid choice; expecting 1 shows that such text reads as
    // the default instead.
    QTest::newRow("not a number") << QVariant("best") << 1;
}

void tst_Settings::quality()
{
    QFETCH(QVariant, stored);
    QFETCH(int, read);
    QSettings().setValue(QStringLiteral("quality"), stored);
    QCOMPARE(Settings().quality(), read);
    // Writing goes through Settings this time: in the row that stored 3, the raw value becomes 2.
    Settings().setQuality(read);
    QCOMPARE(QSettings().value(QStringLiteral("quality")).toInt(), read);
}

void tst_Settings::folders_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
#ifdef Q_OS_WIN
    QTest::newRow("with slashes") << "C:/Users/user/Videos"
                                  << "C:\\Users\\user\\Videos"
                                  << "C:/Users/user/Videos";
    QTest::newRow("native") << "D:\\動画"
                            << "D:\\動画"
                            << "D:/動画";
    QTest::newRow("network share") << "//server/share/clips"
                                   << "\\\\server\\share\\clips"
                                   << "//server/share/clips";
#else
    QTest::newRow("absolute") << "/home/user/Videos"
                              << "/home/user/Videos"
                              << "/home/user/Videos";
    QTest::newRow("Japanese") << "/media/usb/動画"
                              << "/media/usb/動画"
                              << "/media/usb/動画";
    // A backslash is a character of a name here, not a separator.
    QTest::newRow("backslash in a name") << "/tmp/a\\b"
                                         << "/tmp/a\\b"
                                         << "/tmp/a\\b";
#endif
    // The spaces are dropped before storing. The row is shared by all platforms, so the stored
    // form is computed: \srv\out on Windows, /srv/out elsewhere.
    QTest::newRow("spaces around")
        << "  /srv/out  " << QDir::toNativeSeparators("/srv/out") << "/srv/out";
}

void tst_Settings::folders()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    QFETCH(QString, read);
    Settings settings;
    settings.setInputDir(given);
    settings.setOutputDir(given);
    QCOMPARE(QSettings().value(QStringLiteral("inputDir")).toString(), stored);
    QCOMPARE(QSettings().value(QStringLiteral("outputDir")).toString(), stored);
    QCOMPARE(settings.inputDir(), read);
    QCOMPARE(settings.outputDir(), read);

    // Either form that an older version or a hand-edited file holds reads the same.
    QSettings().setValue(QStringLiteral("inputDir"), QDir::fromNativeSeparators(stored));
    // The raw write came after settings was built, so the getter has to reflect the store as it is
    // now.
    QCOMPARE(settings.inputDir(), read);

    // An empty folder removes the key instead of storing an empty text.
    settings.setOutputDir(QString());
    QVERIFY(!QSettings().contains(QStringLiteral("outputDir")));
    QCOMPARE(settings.outputDir(), QString());
}

void tst_Settings::dialogsOpenInVideosFirst()
{
    Settings settings;
    QCOMPARE(settings.inputDialogDir(), videos);
    QCOMPARE(settings.outputDialogDir(), videos);

    QTemporaryDir last;
    QVERIFY(last.isValid());
    settings.setInputDir(last.path());
    // One folder is given with slashes and the other in native form; both must come back as
    // last.path().
    settings.setOutputDir(QDir::toNativeSeparators(last.path()));
    QCOMPARE(settings.inputDialogDir(), last.path());
    QCOMPARE(settings.outputDialogDir(), last.path());

    // A folder that has gone since (an unplugged drive) is not where a dialog opens.
    QVERIFY(last.remove());
    // The stored folders are unchanged here; only the disk differs, so existence has to be checked
    // at each call.
    QCOMPARE(settings.inputDialogDir(), videos);
    QCOMPARE(settings.outputDialogDir(), videos);
}

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
