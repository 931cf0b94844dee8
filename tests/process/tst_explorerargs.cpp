/*
 * Checks at two levels that a path handed to the Windows file manager stays in one piece. The
 * first test compares the argument string that FileManager builds with the expected text, then
 * splits it with explorerItems and expects two items. On Windows a second test starts a recorder
 * program through FileManager::startExplorer and puts the command line that arrived through the
 * same checks. The recorder finds its output file through an environment variable, so that must be
 * set before the start, and its marker file must be awaited before the record is read.
 */
#include "platform/FileManager.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The command line split the way explorer reads it: at commas and blanks outside double
// quotes. A path must come through as one item.
QStringList explorerItems(const QString &commandLine)
{
    QStringList items;
    QString item;
    bool quoted = false;
    // The quotes stay in the item. For example /select,"C:\a,b" gives /select and "C:\a,b": the
    // first comma splits, the second stands inside quotes.
    for (const QChar c : commandLine) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && (c == QLatin1Char(',') || c == QLatin1Char(' '))) {
            // Separators in a row give no empty items.
            if (!item.isEmpty())
                items.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    // The last item has no separator after it, so the loop has not added it.
    if (!item.isEmpty())
        items.append(item);
    return items;
}

// A path longer than the classic 260-character limit.
QString longPath(const QString &root)
{
    QString path = root;
    // Many short folder names rather than one long one, as a single name has its own limit. From
    // C:\Users\me, 11 characters, twelve rounds of 25 reach 311.
    while (path.size() < 300)
        path += QStringLiteral("\\とても長いフォルダーの名前 0123456789");
    return path + QStringLiteral("\\旅行,1日目_compressed.mp4");
}

} // namespace

// The folder button's call of the Windows file manager: "/select," and the path must reach
// explorer as one piece whatever the file is called.
class tst_ExplorerArgs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void selectArguments_data();
    void selectArguments();
#ifdef Q_OS_WIN
    void explorerGetsTheCommandLine_data();
    void explorerGetsTheCommandLine();
#endif
};

void tst_ExplorerArgs::initTestCase()
{
    TestSupport::watchProcessWarnings();
}

void tst_ExplorerArgs::cleanup()
{
    TestSupport::verifyClean();
}

void tst_ExplorerArgs::selectArguments_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QStringLiteral("C:\\Users\\me\\Videos\\clip_compressed.mp4")
                           << QStringLiteral(
                                  "/select,\"C:\\Users\\me\\Videos\\clip_compressed.mp4\"");
    QTest::newRow("comma, no blank")
        << QStringLiteral("C:\\Users\\me\\Videos\\旅行,1日目_compressed.mp4")
        << QStringLiteral("/select,\"C:\\Users\\me\\Videos\\旅行,1日目_compressed.mp4\"");
    QTest::newRow("comma and blanks")
        << QStringLiteral("C:\\Users\\me\\My Videos\\旅行, 1日目 _compressed.mp4")
        << QStringLiteral("/select,\"C:\\Users\\me\\My Videos\\旅行, 1日目 _compressed.mp4\"");
    QTest::newRow("Japanese only") << QStringLiteral("D:\\動画\\夏休み_compressed.mkv")
                                   << QStringLiteral("/select,\"D:\\動画\\夏休み_compressed.mkv\"");
    // These characters mean something to a command shell; they must arrive unchanged, with %PATH%
    // not expanded.
    QTest::newRow("other punctuation")
        << QStringLiteral("C:\\clips\\rock&roll;(live)=1'%PATH%_compressed.mp4")
        << QStringLiteral("/select,\"C:\\clips\\rock&roll;(live)=1'%PATH%_compressed.mp4\"");
    QTest::newRow("forward slashes as Qt gives them")
        << QStringLiteral("C:/Users/me/Videos/a,b_compressed.mp4")
        << QStringLiteral("/select,\"C:\\Users\\me\\Videos\\a,b_compressed.mp4\"");
    QTest::newRow("network share")
        << QStringLiteral("\\\\nas\\videos\\clip,2_compressed.mp4")
        << QStringLiteral("/select,\"\\\\nas\\videos\\clip,2_compressed.mp4\"");
    const QString longOne = longPath(QStringLiteral("C:\\Users\\me"));
    QTest::newRow("longer than 260") << longOne << QStringLiteral("/select,\"%1\"").arg(longOne);
}

void tst_ExplorerArgs::selectArguments()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);

    const QString arguments = FileManager::explorerSelectArguments(path);
    QCOMPARE(arguments, expected);
    // One row uses forward slashes, while the arguments must hold backslashes.
    const QString native = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QCOMPARE(explorerItems(arguments), (QStringList{QStringLiteral("/select"),
                                                    QLatin1Char('"') + native + QLatin1Char('"')}));
}

#ifdef Q_OS_WIN
void tst_ExplorerArgs::explorerGetsTheCommandLine_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");

    QTest::newRow("comma, no blank")
        << QStringLiteral("旅行") << QStringLiteral("旅行,1日目_compressed.mp4");
    QTest::newRow("comma and blanks")
        << QStringLiteral("My Videos") << QStringLiteral("旅行, 1日目 _compressed.mp4");
    QTest::newRow("Japanese only")
        << QStringLiteral("動画") << QStringLiteral("夏休み_compressed.mkv");
    // Empty names mark the row whose path is built at run time from the temporary folder.
    QTest::newRow("longer than 260") << QString() << QString();
}

void tst_ExplorerArgs::explorerGetsTheCommandLine()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    // Neither the folder nor the file in this path is created; only the text of the command line
    // is under test.
    const QString path =
        file.isEmpty() ? longPath(QDir::toNativeSeparators(work.path()))
                       : QDir::toNativeSeparators(work.filePath(folder + QLatin1Char('/') + file));
    QVERIFY(path.size() > (file.isEmpty() ? 300 : 0));

    // The recorder stands in for explorer.exe and writes down the command line it was given.
    const QString record = work.filePath(QStringLiteral("commandline.txt"));
    // Set before the start, because the recorder gets its copy of the environment when it is
    // created.
    qputenv("KIRIMO_COMMANDLINE_RECORD", QDir::toNativeSeparators(record).toUtf8());
    const QString recorder = QDir::toNativeSeparators(QStringLiteral(KIRIMO_CMDRECORDER));
    QVERIFY(FileManager::startExplorer(recorder, path));
    qunsetenv("KIRIMO_COMMANDLINE_RECORD");
    // The recorder runs as a separate process, so its marker is polled for, up to 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record + QStringLiteral(".done")), 60000);

    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    // Qt writes the program first, quoted when it holds a blank.
    const QString commandLine = QString::fromUtf8(recorded.readAll());
    const QString program = recorder.contains(QLatin1Char(' '))
                                ? QLatin1Char('"') + recorder + QLatin1Char('"')
                                : recorder;
    QVERIFY2(commandLine.startsWith(program + QLatin1Char(' ')), qPrintable(commandLine));
    // Cuts off the program and the blank after it, leaving what explorer would read as its
    // arguments.
    const QString arguments = commandLine.mid(program.size()).trimmed();
    QCOMPARE(arguments, QStringLiteral("/select,\"%1\"").arg(path));
    QCOMPARE(explorerItems(arguments),
             (QStringList{QStringLiteral("/select"), QLatin1Char('"') + path + QLatin1Char('"')}));
}
#endif

QTEST_GUILESS_MAIN(tst_ExplorerArgs)
#include "tst_explorerargs.moc"
