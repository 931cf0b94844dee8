// Renames on real files: replacing, refusing a taken name, and Windows' long and locked names
// (run under Wine for the Windows build).
#include "engine/OutputFile.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

using TestSupport::readFile;
using TestSupport::writeFile;

// A folder under root whose path is at least length characters long.
QString deepFolder(const QString &root, int length)
{
    QString path = root;
    // Each level adds 50 characters while i has one digit: a root of 60 with a length of 280 grows
    // to 310 in five levels.
    for (int i = 0; path.size() < length; ++i)
        path += QStringLiteral("/folder-%1-%2").arg(i).arg(QString(40, QLatin1Char('x')));
    // An empty result means the folders could not be made; the caller must check for it.
    return QDir().mkpath(path) ? path : QString();
}

} // namespace

// The rename tests write different bytes to the old and the new file, so the content read back
// shows which of them ended up at which name.
class TestFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void extendedLengthPath_data();
    void extendedLengthPath();
    void moveWithoutReplacing_data();
    void moveWithoutReplacing();
    void replaceFile();
    void longPath();
#ifdef Q_OS_WIN
    void lockedResult_data();
    void lockedResult();
#endif

private:
    // Parent of the folders the tests create; it is removed with its contents when the test object
    // is destroyed.
    QTemporaryDir work;
};

void TestFileSystem::extendedLengthPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // 260 characters exactly: "C:\" and a name of 257.
    const QString name257(257, QLatin1Char('n'));
    const QString name256(256, QLatin1Char('n'));
    QTest::newRow("short, slashes turned") << "C:/Users/a/clip.mp4"
                                           << "C:\\Users\\a\\clip.mp4";
    // The longest path that stays plain: 3 characters for the drive and 256 for the name.
    QTest::newRow("259 characters") << "C:/" + name256 << "C:\\" + name256;
    QTest::newRow("260 characters") << "C:/" + name257 << "\\\\?\\C:\\" + name257;
    QTest::newRow("dots resolved") << "D:/a/./b/../" + name257 << "\\\\?\\D:\\a\\" + name257;
    QTest::newRow("doubled separators")
        << "C:\\a\\\\b//" + name257 << "\\\\?\\C:\\a\\b\\" + name257;
    // Surplus dot-dot parts are dropped at the root instead of eating the drive.
    QTest::newRow("dot-dot stops at the drive") << "C:/../../" + name257 << "\\\\?\\C:\\" + name257;
    // A share takes the form \\?\UNC\server\share, so the two leading slashes are replaced, not
    // kept behind the prefix.
    QTest::newRow("network share")
        << "//server/share/dir/" + name257 << "\\\\?\\UNC\\server\\share\\dir\\" + name257;
    // Server and share together are the root here, so dot-dot must not remove the share.
    QTest::newRow("dot-dot stops at the share")
        << "\\\\server\\share\\..\\" + name257 << "\\\\?\\UNC\\server\\share\\" + name257;
    // A path that has the prefix must not get a second one.
    QTest::newRow("already extended") << "\\\\?\\C:\\" + name257 << "\\\\?\\C:\\" + name257;
    QTest::newRow("device namespace") << "\\\\.\\pipe\\" + name257 << "\\\\.\\pipe\\" + name257;
    // The prefix works only with absolute paths, so here only the slashes are turned.
    QTest::newRow("relative stays") << "dir/" + name257 << "dir\\" + name257;
    // Without a share name there is no root to build on: no prefix is added, and the doubled
    // separator stays.
    QTest::newRow("server without share stays")
        << "//server//" + name257 << "\\\\server\\\\" + name257;
    QTest::newRow("japanese") << QStringLiteral("C:/ユーザー/動画/") + name257
                              << QStringLiteral("\\\\?\\C:\\ユーザー\\動画\\") + name257;
}

void TestFileSystem::extendedLengthPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(FileSystem::extendedLengthPath(path), expected);
}

void TestFileSystem::moveWithoutReplacing_data()
{
    QTest::addColumn<QString>("taken"); // "", "file" or "folder"
    QTest::addColumn<bool>("sourceThere");
    QTest::addColumn<bool>("byLink");

    // The link variant is called only outside Windows, which makes four rows there and eight
    // elsewhere.
    const bool ways[] = {
        false,
#ifndef Q_OS_WIN
        true,
#endif
    };
    for (const bool byLink : ways) {
        const char *way = byLink ? "by link" : "by rename";
        QTest::addRow("%s: free name", way) << "" << true << byLink;
        QTest::addRow("%s: file at the name", way) << "file" << true << byLink;
        QTest::addRow("%s: folder at the name", way) << "folder" << true << byLink;
        QTest::addRow("%s: no source", way) << "" << false << byLink;
    }
}

void TestFileSystem::moveWithoutReplacing()
{
    QFETCH(QString, taken);
    QFETCH(bool, sourceThere);
    QFETCH(bool, byLink);

    // A fresh folder for each row, so that files left by one row cannot take a name in the next.
    QTemporaryDir dir(work.filePath(QStringLiteral("move-XXXXXX")));
    QVERIFY(dir.isValid());
    const QString from = dir.filePath(QStringLiteral("動画.mp4.kirimo-part"));
    const QString to = dir.filePath(QStringLiteral("動画.mp4"));
    if (sourceThere)
        QVERIFY(writeFile(from, "new"));
    if (taken == QLatin1String("file"))
        QVERIFY(writeFile(to, "old"));
    else if (taken == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(to));

    QString error;
    // Starts as true, so the rows with a free name prove that the call sets it to false.
    bool exists = true;
#ifdef Q_OS_WIN
    Q_UNUSED(byLink);
    const bool moved = FileSystem::moveWithoutReplacing(from, to, &error, &exists);
#else
    const bool moved = byLink ? FileSystem::moveWithoutReplacingByLink(from, to, &error, &exists)
                              : FileSystem::moveWithoutReplacing(from, to, &error, &exists);
#endif
    const bool expectMoved = taken.isEmpty() && sourceThere;
    QCOMPARE(moved, expectMoved);
    // Tells the two failures apart: a missing source reports false and a taken name true, while
    // both give an error text.
    QCOMPARE(exists, !taken.isEmpty());
    QCOMPARE(error.isEmpty(), expectMoved);
    if (expectMoved) {
        QCOMPARE(readFile(to), QByteArray("new"));
        QVERIFY(!QFile::exists(from));
        return;
    }
    // A refused move must leave both names as they were: the source keeps its bytes and the target
    // stays the old file or folder.
    if (sourceThere)
        QCOMPARE(readFile(from), QByteArray("new"));
    if (taken == QLatin1String("file"))
        QCOMPARE(readFile(to), QByteArray("old"));
    else if (taken == QLatin1String("folder"))
        QVERIFY(QFileInfo(to).isDir());
}

void TestFileSystem::replaceFile()
{
    QTemporaryDir dir(work.filePath(QStringLiteral("replace-XXXXXX")));
    QVERIFY(dir.isValid());
    const QString from = dir.filePath(QStringLiteral("clip.mp4.kirimo-part"));
    const QString to = dir.filePath(QStringLiteral("clip.mp4"));
    QVERIFY(writeFile(from, "new"));
    QVERIFY(writeFile(to, "old"));
    QString error;
    QVERIFY2(FileSystem::replaceFile(from, to, &error), qPrintable(error));
    QCOMPARE(readFile(to), QByteArray("new"));
    QVERIFY(!QFile::exists(from));

    // A folder cannot be replaced by a file: the file keeps its name and the reason is given.
    QVERIFY(writeFile(from, "newer"));
    QVERIFY(QFile::remove(to));
    QVERIFY(QDir().mkdir(to));
    QVERIFY(!FileSystem::replaceFile(from, to, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(from), QByteArray("newer"));
}

void TestFileSystem::longPath()
{
    // Paths beyond Windows' short limit: rename, replace, refuse a taken name, tell identity.
    const QString folder = deepFolder(work.path(), FileSystem::MaxShortPath + 20);
    QVERIFY(!folder.isEmpty());
    const QString from = folder + QStringLiteral("/長い名前の動画.mp4.kirimo-part");
    const QString to = folder + QStringLiteral("/長い名前の動画.mp4");
    QVERIFY(to.size() > FileSystem::MaxShortPath);
    QVERIFY(writeFile(from, "first"));

    QString error;
    QVERIFY2(FileSystem::moveWithoutReplacing(from, to, &error), qPrintable(error));
    QCOMPARE(readFile(to), QByteArray("first"));
    // The same file spelled with an extra "/./" must be recognised as one.
    QVERIFY(FileSystem::sameFile(to, folder + QStringLiteral("/./長い名前の動画.mp4")));
    // The move has taken the name from away, so an existing file is compared with a missing one.
    QVERIFY(!FileSystem::sameFile(to, from));

    // Writes the source anew while the target is taken. The refused move must leave it in place,
    // as replaceFile then uses it.
    QVERIFY(writeFile(from, "second"));
    bool exists = false;
    QVERIFY(!FileSystem::moveWithoutReplacing(from, to, &error, &exists));
    QVERIFY(exists);
    QVERIFY2(FileSystem::replaceFile(from, to, &error), qPrintable(error));
    QCOMPARE(readFile(to), QByteArray("second"));
    QVERIFY(!QFile::exists(from));
}

#ifdef Q_OS_WIN
void TestFileSystem::lockedResult_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("open without delete sharing") << false;
    QTest::newRow("read-only") << true;
}

// The old result is held by a player that did not allow deleting it, or is read-only: the
// replacement fails and says why, and the finished file still gets a free name beside it.
void TestFileSystem::lockedResult()
{
    QFETCH(bool, readOnly);

    QTemporaryDir dir(work.filePath(QStringLiteral("locked-XXXXXX")));
    QVERIFY(dir.isValid());
    const QString result = dir.filePath(QStringLiteral("clip_compressed.mp4"));
    const QString part = temporaryOutputPath(result);
    QVERIFY(writeFile(part, "verified"));
    QVERIFY(writeFile(result, "old"));

    const std::wstring native = QDir::toNativeSeparators(result).toStdWString();
    HANDLE held = INVALID_HANDLE_VALUE;
    if (readOnly) {
        QVERIFY(SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_READONLY));
    } else {
        // FILE_SHARE_DELETE is left out on purpose: while this handle is open, Windows refuses to
        // delete or rename the file, though others may read and write it.
        held = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
    }

    QString replaceError;
    QString error;
    const bool replaced = FileSystem::replaceFile(part, result, &replaceError);
    // Runs while the old result is still locked or read-only, since that is the state the fallback
    // has to cope with.
    const QString kept = replaced ? QString() : keepUnderFreeName(part, result, &error);
    // The lock is released before the checks below, because a failing check returns at once and a
    // file still held or read-only could keep the temporary folder from being removed.
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    else
        SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_NORMAL);

    QVERIFY(!replaced);
    QVERIFY(!replaceError.isEmpty());
    QCOMPARE(readFile(result), QByteArray("old"));
    // The plain name is taken by the old result, so the first free one carries the number 2.
    QCOMPARE(kept, numberedSiblingPath(result, 2));
    QCOMPARE(readFile(kept), QByteArray("verified"));
    // The part file was moved to the free name, not copied, so nothing may remain at its own.
    QVERIFY(!QFile::exists(part));
}
#endif

QTEST_GUILESS_MAIN(TestFileSystem)

#include "tst_filesystem.moc"
