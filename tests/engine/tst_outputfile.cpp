// Where a finished file goes when its own name cannot be given: numbered names beside the
// result, chosen on real files, never replacing one.
#include "engine/OutputFile.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::readFile;
using TestSupport::writeFile;

// The naming tests compare strings only and touch no files. The tests of keepUnderFreeName() work
// on real ones, each run in a fresh folder inside work, so leftovers of one row cannot take a name
// in another.
class TestOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void numberedSibling_data();
    void numberedSibling();
    void ownNames_data();
    void ownNames();
    void freeName_data();
    void freeName();
    void everyNumberTaken();
    void failureOtherThanATakenName();
    void unwritableFolderNamed();

private:
    QTemporaryDir work;
};

// The number goes before the extension, after a space and in brackets. What counts as the
// extension is decided within the file name alone, and these paths need not exist.
void TestOutputFile::numberedSibling_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    QTest::newRow("extension") << "/home/a/clip_compressed.mp4" << 2
                               << "/home/a/clip_compressed (2).mp4";
    QTest::newRow("no extension") << "/home/a/clip" << 3 << "/home/a/clip (3)";
    // The last dot of the whole path is in the folder here. Splitting there would change the
    // folder name instead of giving "clip (2)".
    QTest::newRow("dots in folders, no extension")
        << "/home/a/v1.2/clip" << 2 << "/home/a/v1.2/clip (2)";
    // Only the last dot of the name starts the extension: "my.holiday" stays whole and ".mkv"
    // moves behind the number.
    QTest::newRow("dots in folders and name")
        << "/home/a.b/my.holiday.mkv" << 2 << "/home/a.b/my.holiday (2).mkv";
    // A dot at the start of the name does not begin an extension, so the number goes to the end.
    QTest::newRow("leading dot only") << "/home/a/.clip" << 2 << "/home/a/.clip (2)";
    QTest::newRow("capital extension")
        << "C:/Users/a/CLIP.MP4" << 999 << "C:/Users/a/CLIP (999).MP4";
    QTest::newRow("bare name") << "clip.mov" << 10 << "clip (10).mov";
    QTest::newRow("japanese")
        << QStringLiteral("/home/ユーザー/動画.フォルダー/旅行_compressed.mp4") << 2
        << QStringLiteral("/home/ユーザー/動画.フォルダー/旅行_compressed (2).mp4");
    QTest::newRow("japanese, no extension")
        << QStringLiteral("/home/動画/記録") << 4 << QStringLiteral("/home/動画/記録 (4)");
}

void TestOutputFile::numberedSibling()
{
    QFETCH(QString, path);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(numberedSiblingPath(path, n), expected);
}

// The two kinds of name are built differently. The mark of a kept part goes before the extension,
// so the file keeps its type; the temporary suffix goes after the whole name, extension included.
void TestOutputFile::ownNames_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("secondTemporary");
    QTest::newRow("extension") << "/home/a/clip_compressed.mp4"
                               << "/home/a/clip_compressed（途中まで）.mp4"
                               << "/home/a/clip_compressed.mp4.2.kirimo-part";
    QTest::newRow("no extension, dots in folders") << "/home/a.b/clip"
                                                   << "/home/a.b/clip（途中まで）"
                                                   << "/home/a.b/clip.2.kirimo-part";
    QTest::newRow("japanese") << "C:/動画/休暇 clip_compressed.MKV"
                              << "C:/動画/休暇 clip_compressed（途中まで）.MKV"
                              << "C:/動画/休暇 clip_compressed.MKV.2.kirimo-part";
}

// The name of a part kept after a stop, and the temporary names a job passes on to.
void TestOutputFile::ownNames()
{
    QFETCH(QString, result);
    QFETCH(QString, part);
    QFETCH(QString, secondTemporary);
    QCOMPARE(partResultPath(result), part);
    // Number 1 must give the same name as the call without a number, while 2 is written into the
    // name as ".2" before the suffix.
    QCOMPARE(temporaryOutputPath(result, 1), temporaryOutputPath(result));
    QCOMPARE(temporaryOutputPath(result, 2), secondTemporary);
    // The numbered form has to be recognised as temporary too.
    QVERIFY(isTemporaryOutputPath(secondTemporary));
}

void TestOutputFile::freeName_data()
{
    QTest::addColumn<QString>("resultName");
    // What is already there besides the result itself: files, or folders when ending in "/".
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<bool>("resultIsFolder");
    QTest::addColumn<QString>("expectedName");

    // The search starts at 2, since the result itself stands for the first.
    QTest::newRow("file at the result")
        << "clip_compressed.mp4" << QStringList() << false << "clip_compressed (2).mp4";
    QTest::newRow("folder at the result")
        << "clip_compressed.mp4" << QStringList() << true << "clip_compressed (2).mp4";
    QTest::newRow("(2) taken") << "clip_compressed.mp4" << QStringList{"clip_compressed (2).mp4"}
                               << false << "clip_compressed (3).mp4";
    // Folders take a name just as files do: 2 is a folder and 3 a file, so 4 is the first one
    // free.
    QTest::newRow("(2) a folder, (3) a file")
        << "clip_compressed.mp4"
        << QStringList{"clip_compressed (2).mp4/", "clip_compressed (3).mp4"} << true
        << "clip_compressed (4).mp4";
    // No file has the name with (2) yet, but its temporary file exists. That reserves the number,
    // and the search goes on to 3.
    QTest::newRow("(2) being written by another job")
        << "clip_compressed.mp4" << QStringList{"clip_compressed (2).mp4.kirimo-part"} << false
        << "clip_compressed (3).mp4";
    QTest::newRow("(2) being written by another job")
        << "clip_compressed.mp4" << QStringList{"clip_compressed (2).mp4.kirimo-part"} << false
        << "clip_compressed (3).mp4";
    QTest::newRow("japanese") << QStringLiteral("旅行_compressed.mp4")
                              << QStringList{QStringLiteral("旅行_compressed (2).mp4")} << false
                              << QStringLiteral("旅行_compressed (3).mp4");
}

// Sets up a finished temporary file, an occupied result name and the names already taken, then
// checks where the file went and that everything else is as before.
void TestOutputFile::freeName()
{
    QFETCH(QString, resultName);
    QFETCH(QStringList, taken);
    QFETCH(bool, resultIsFolder);
    QFETCH(QString, expectedName);

    // Qt replaces the XXXXXX with random characters, so each data row gets its own empty folder.
    QTemporaryDir dir(work.filePath(QStringLiteral("freeName-XXXXXX")));
    QVERIFY(dir.isValid());
    const QString result = dir.filePath(resultName);
    const QString part = temporaryOutputPath(result);
    // Every file has its own content, so reading it back later shows which file ended up under
    // which name.
    QVERIFY(writeFile(part, "verified"));
    if (resultIsFolder)
        QVERIFY(QDir().mkdir(result));
    else
        QVERIFY(writeFile(result, "old result"));
    // Each taken file holds its own name as content, which the last loop compares. For folders the
    // closing "/" is only a mark and is cut off.
    for (const QString &name : taken) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
        else
            QVERIFY(writeFile(dir.filePath(name), name.toUtf8()));
    }

    // The rename over the result is what fails first when a folder holds the name.
    QString error;
    // Besides failing with a message, the rename must leave the finished file in place, because
    // keepUnderFreeName() is to move it next.
    if (resultIsFolder) {
        QVERIFY(!FileSystem::replaceFile(part, result, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFile::exists(part));
    }

    // Drops the message of the failed rename, which would otherwise make the check for an empty
    // error below fail.
    error.clear();
    const QString kept = keepUnderFreeName(part, result, &error);
    QCOMPARE(kept, dir.filePath(expectedName));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(readFile(kept), QByteArray("verified"));
    // The file was moved, not copied: nothing remains under the temporary name.
    QVERIFY(!QFile::exists(part));
    // Nothing that was there has changed.
    if (resultIsFolder)
        QVERIFY(QFileInfo(result).isDir());
    else
        QCOMPARE(readFile(result), QByteArray("old result"));
    for (const QString &name : taken) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QFileInfo(dir.filePath(name.chopped(1))).isDir());
        else
            QCOMPARE(readFile(dir.filePath(name)), name.toUtf8());
    }
}

// With every number up to the limit in use, the answer is an empty path and a message.
void TestOutputFile::everyNumberTaken()
{
    QTemporaryDir dir(work.filePath(QStringLiteral("full-XXXXXX")));
    QVERIFY(dir.isValid());
    const QString result = dir.filePath(QStringLiteral("clip.mp4"));
    const QString part = temporaryOutputPath(result);
    QVERIFY(writeFile(part, "verified"));
    QVERIFY(writeFile(result, "old"));
    // Fills every number from 2 to the limit, inclusive. Each file holds its number, so a replaced
    // one would show.
    for (int n = 2; n <= HighestFreeNameNumber; ++n)
        QVERIFY(writeFile(numberedSiblingPath(result, n), QByteArray::number(n)));

    QString error;
    QVERIFY(keepUnderFreeName(part, result, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    // The finished file stays where it was, and no numbered file was touched.
    QCOMPARE(readFile(part), QByteArray("verified"));
    QCOMPARE(readFile(numberedSiblingPath(result, 2)), QByteArray("2"));
    QCOMPARE(readFile(numberedSiblingPath(result, HighestFreeNameNumber)),
             QByteArray::number(HighestFreeNameNumber));
    // The search must stop at the limit and not take the next number, although that one is free.
    QVERIFY(!QFile::exists(numberedSiblingPath(result, HighestFreeNameNumber + 1)));
}

void TestOutputFile::failureOtherThanATakenName()
{
    // A finished file that has gone: the first failure is the answer, not 998 more tries.
    QTemporaryDir dir(work.filePath(QStringLiteral("gone-XXXXXX")));
    QVERIFY(dir.isValid());
    const QString result = dir.filePath(QStringLiteral("clip.mp4"));
    QString error;
    // The temporary file is never written here, so the move has no source and fails for a reason
    // that another number cannot cure.
    QVERIFY(keepUnderFreeName(temporaryOutputPath(result), result, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    // The failed attempt must not leave a file under the name it tried.
    QVERIFY(QDir(dir.path()).isEmpty());
}

// The message names the folder as the system writes it and says what to do.
void TestOutputFile::unwritableFolderNamed()
{
    // Only the wording is checked, so the folder does not have to exist.
    const QString folder = QStringLiteral("/home/user/動画/書けない");
    QCOMPARE(
        destinationUnwritableText(folder),
        QStringLiteral("保存先のフォルダー「%1」に書き込めません。別のフォルダーを選んでください。")
            .arg(QDir::toNativeSeparators(folder)));
#ifdef Q_OS_WIN
    // The comparison above builds its expected text with toNativeSeparators() as well; here the
    // backslashes are spelled out, independent of that function.
    QVERIFY(destinationUnwritableText(QStringLiteral("C:/Users/a/Videos"))
                .contains(QStringLiteral("「C:\\Users\\a\\Videos」")));
#endif
}

QTEST_GUILESS_MAIN(TestOutputFile)

#include "tst_outputfile.moc"
