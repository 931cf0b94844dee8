/*
 * Hands argument lists to openArguments and checks how it divides them into files and folders.
 * initTestCase fills a temporary folder once, before the other slots run, and the table in
 * sorts_data names its entries through a placeholder, since the real path is known only at run
 * time. sorts() swaps in that path and compares both lists, their order and the joined result. The
 * last slot covers relative names, which depend on the process's current directory.
 */
#include "app/OpenArguments.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// What a start takes from its command line: existing files and folders, nothing else.
class tst_OpenArguments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sorts_data();
    void sorts();
    void relativePathsAgainstTheWorkingFolder();

private:
    // Shared by the slots and removed with the test object; after initTestCase nothing here adds
    // to it or changes it.
    QTemporaryDir work;
};

void tst_OpenArguments::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("動画 フォルダー")));
    for (const char *name : {"a.mp4", "b.mkv", "夏休み の 動画.mp4", "動画 フォルダー/c.mov"})
        QVERIFY(TestSupport::writeFile(work.filePath(QString::fromUtf8(name)), "x"));
}

void tst_OpenArguments::sorts_data()
{
    // Arguments and the expected files and folders, named relative to the work folder; "@"
    // stands for the work folder's absolute path.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");

    const auto at = [](const char *name) {
        return QStringLiteral("@/") + QString::fromUtf8(name);
    };
    QTest::newRow("files in order") << QStringList{at("b.mkv"), at("a.mp4")}
                                    << QStringList{at("b.mkv"), at("a.mp4")} << QStringList();
    QTest::newRow("a folder") << QStringList{at("動画 フォルダー")} << QStringList()
                              << QStringList{at("動画 フォルダー")};
    QTest::newRow("a Japanese name with spaces")
        << QStringList{at("夏休み の 動画.mp4")} << QStringList{at("夏休み の 動画.mp4")}
        << QStringList();
    QTest::newRow("a missing file among others")
        << QStringList{at("missing.mp4"), at("a.mp4")} << QStringList{at("a.mp4")} << QStringList();
    // Apart from the URL and "/S", these are relative names, so the row relies on no entry such as
    // "offscreen" existing in the directory the test runs from.
    QTest::newRow("options and junk") << QStringList{QStringLiteral("--reset"),
                                                     QStringLiteral("-platform"),
                                                     QStringLiteral("offscreen"),
                                                     QString(),
                                                     QStringLiteral("   "),
                                                     QStringLiteral("\x01\x02"),
                                                     QStringLiteral("https://example.com/a.mp4"),
                                                     QStringLiteral("/S")}
                                      << QStringList() << QStringList();
    QTest::newRow("an option naming an existing file is still an option")
        << QStringList{QStringLiteral("-") + at("a.mp4")} << QStringList() << QStringList();
    // The first three arguments reach a.mp4 and the last two reach the folder. The expected
    // spelling is the tidied one: no "./", no "..", no slash at the end.
    QTest::newRow("each once, however spelt")
        << QStringList{at("a.mp4"), at("./a.mp4"), at("動画 フォルダー/../a.mp4"),
                       at("動画 フォルダー"), at("動画 フォルダー/")}
        << QStringList{at("a.mp4")} << QStringList{at("動画 フォルダー")};
    QTest::newRow("folders after files when handed on")
        << QStringList{at("動画 フォルダー"), at("a.mp4")} << QStringList{at("a.mp4")}
        << QStringList{at("動画 フォルダー")};
    QTest::newRow("nothing") << QStringList() << QStringList() << QStringList();
}

void tst_OpenArguments::sorts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);

    const QString root = work.path();
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), root);
    for (QString &path : files)
        path.replace(QLatin1Char('@'), root);
    for (QString &path : folders)
        path.replace(QLatin1Char('@'), root);
    // Explorer passes paths with backslashes.
    QStringList native;
    // Only the arguments are converted; the expected lists keep "/". On Windows the result must
    // therefore come back with forward slashes to compare equal. Elsewhere the call changes
    // nothing.
    for (const QString &argument : std::as_const(arguments))
        native.append(QDir::toNativeSeparators(argument));

    const OpenArguments sorted = openArguments(native);
    QCOMPARE(sorted.files, files);
    QCOMPARE(sorted.folders, folders);
    QCOMPARE(sorted.all(), files + folders);
    QCOMPARE(sorted.isEmpty(), files.isEmpty() && folders.isEmpty());
}

void tst_OpenArguments::relativePathsAgainstTheWorkingFolder()
{
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    const OpenArguments sorted =
        openArguments({QStringLiteral("a.mp4"), QStringLiteral("動画 フォルダー")});
    // The current directory belongs to the whole process. It is put back before the comparisons
    // because a failing QCOMPARE returns from the slot at once and would leave later code running
    // inside the temporary folder.
    QDir::setCurrent(before);
    QCOMPARE(sorted.files, QStringList{work.filePath(QStringLiteral("a.mp4"))});
    QCOMPARE(sorted.folders, QStringList{work.filePath(QStringLiteral("動画 フォルダー"))});
}

QTEST_GUILESS_MAIN(tst_OpenArguments)
#include "tst_openarguments.moc"
