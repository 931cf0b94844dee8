/*
 * Tests how a second start finds the first over a local socket or pipe and hands its paths across,
 * and how the messages between them are encoded, framed and read back. The message tests call
 * InstanceMessage directly, without a connection. The others mostly put a SingleInstance in this
 * process and start helper processes against it, judging by the role a helper prints and the
 * openRequested signals a spy collects. Both sides share this thread's event loop, so waits must
 * keep it running or the first instance could not answer. They meet by name inside a temporary
 * runtime folder, which initTestCase has to set before a helper starts.
 */
#include "platform/SingleInstance.h"
#include "process/ProcessUtil.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>

#include <aclapi.h>
#else
#include <QLocalServer>
#include <QLocalSocket>
#endif

namespace {

// A start of instancehelper: a second program of the user, or a first one to be killed.
class Helper
{
public:
    // The default argument is evaluated at each construction, so a Helper made inside a test
    // already sees the XDG_RUNTIME_DIR that initTestCase has set.
    explicit Helper(
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(environment);
        ProcessUtil::prepareChild(process);
    }
    // Kills whatever still runs, such as a helper that became the first instance and listens on,
    // and waits so that the QProcess is not destroyed with a live child.
    ~Helper()
    {
        process.kill();
        process.waitForFinished();
    }
    // The helper takes the name, then the time-out in milliseconds, then any number of paths. With
    // no paths it still gets the first two.
    void start(const QString &name, const QStringList &paths, int timeoutMs = HandOverTimeoutMs)
    {
        process.start(QStringLiteral(KIRIMO_INSTANCEHELPER),
                      QStringList{name, QString::number(timeoutMs)} + paths);
    }
    // Its lines so far, after what the event loop has for us.
    QStringList lines()
    {
        // Only whole lines are taken; a half-written one stays in the process's buffer until its
        // end arrives.
        while (process.canReadLine())
            received.append(QString::fromUtf8(process.readLine()).trimmed());
        // The list only grows, so a caller may ask again without losing earlier lines.
        return received;
    }
    // Waits for the line that says how the start went.
    QString role()
    {
        // Waiting through qWaitFor keeps the event loop turning, which a SingleInstance in this
        // process needs to serve the helper. A blocking wait here would hold up both until the
        // helper gave up.
        if (!QTest::qWaitFor([this] { return !lines().isEmpty(); }, 60000))
            return QStringLiteral("(no answer)");
        return received.first();
    }
    // True for any end, a kill included, so a test that cares how the helper ended must check the
    // exit code as well.
    bool ended()
    {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, 60000);
    }

    QProcess process;
    QStringList received;
};

// Writes raw bytes to the meeting point, as a caller that misbehaves would, and keeps the
// connection open until it is dropped.
class RawCaller
{
public:
    // Reaches the server without SingleInstance's own client code, so the name has to be turned
    // into a pipe path or a socket file here. RuntimeLocation follows XDG_RUNTIME_DIR, which leads
    // to the test's temporary folder.
    bool connectTo(const QString &name)
    {
#ifdef Q_OS_WIN
        const std::wstring pipe = QStringLiteral("\\\\.\\pipe\\%1").arg(name).toStdWString();
        handle = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
        return handle != INVALID_HANDLE_VALUE;
#else
        socket.connectToServer(
            QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(name));
        return socket.waitForConnected(5000);
#endif
    }
    bool send(const QByteArray &bytes)
    {
#ifdef Q_OS_WIN
        DWORD written = 0;
        // The handle was opened without overlapped mode, so the write blocks until it is done; a
        // short write counts as a failure.
        return WriteFile(handle, bytes.constData(), DWORD(bytes.size()), &written, nullptr) &&
               written == DWORD(bytes.size());
#else
        socket.write(bytes);
        return socket.waitForBytesWritten(5000);
#endif
    }
    // Only the Windows handle needs closing by hand; the QLocalSocket closes itself when it is
    // destroyed.
    ~RawCaller()
    {
#ifdef Q_OS_WIN
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
#endif
    }

private:
#ifdef Q_OS_WIN
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    QLocalSocket socket;
#endif
};

// A length prefix with no body, to announce any size without sending it. The highest byte goes
// first: 258 becomes 00 00 01 02.
QByteArray lengthOnly(quint32 length)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(length, bytes.data());
    return bytes;
}

} // namespace

// One program per user: a second start hands its paths to the first and ends.
class tst_SingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void decode_data();
    void decode();
    void manyPathsInSeveralMessages();
    void reader();

    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void serverLeftByACrashIsReplaced();
    void malformedCallersAreIgnored_data();
    void malformedCallersAreIgnored();
#ifndef Q_OS_WIN
    void anotherUserIsNotReached();
    void silentServerLeavesTheStartAlone();
#else
    void nameIsTheUsers();
    void pipeIsOnlyTheUsers();
#endif

private:
    QString uniqueName();

    QTemporaryDir runtime;
    // Counts the names given out so far; uniqueName raises it before use, so the first name ends
    // in 1.
    int names = 0;
};

void tst_SingleInstance::initTestCase()
{
    TestSupport::watchProcessWarnings();
    QVERIFY(runtime.isValid());
    // The user's own runtime folder stays untouched; children inherit this one.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

// Joins the process id and a counter, as in kirimo-test-1234-1. The id keeps two test runs apart,
// which matters for pipes since they do not live in the temporary folder; the counter keeps each
// test and data row clear of what an earlier one left.
QString tst_SingleInstance::uniqueName()
{
    return QStringLiteral("kirimo-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++names);
}

void tst_SingleInstance::decode_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<QStringList>("paths");

    const QByteArray header("KIRIMO-OPEN 1\n");
    QTest::newRow("no path") << header << true << QStringList();
    // The length is given because the text holds NULs, at which a plain C string would end: two
    // paths of 8 bytes, each with its NUL, make 18.
    QTest::newRow("two paths") << header + QByteArray("C:\\a.mp4\0/b c.mkv\0", 18) << true
                               << QStringList{QStringLiteral("C:\\a.mp4"),
                                              QStringLiteral("/b c.mkv")};
    QTest::newRow("Japanese") << header + QStringLiteral("夏 の 動画.mp4").toUtf8() + '\0' << true
                              << QStringList{QStringLiteral("夏 の 動画.mp4")};
    QTest::newRow("another header")
        << QByteArray("KIRIMO-OPEN 2\n/a\0", 16) << false << QStringList();
    QTest::newRow("no header") << QByteArray("/a.mp4\0", 7) << false << QStringList();
    QTest::newRow("empty") << QByteArray() << false << QStringList();
    QTest::newRow("no final NUL") << header + "/a.mp4" << false << QStringList();
    QTest::newRow("an empty path") << header + QByteArray("/a\0\0", 4) << false << QStringList();
    QTest::newRow("not UTF-8") << header + QByteArray("/\xff\xfe.mp4\0", 8) << false
                               << QStringList();
    // The 14 bytes of header and the final NUL come on top of MaxBytes, so the message is 15 bytes
    // over the limit while its form is otherwise right.
    QTest::newRow("too long") << header + QByteArray(InstanceMessage::MaxBytes, 'a') + '\0' << false
                              << QStringList();
}

void tst_SingleInstance::decode()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, wellFormed);
    QFETCH(QStringList, paths);

    const std::optional<QStringList> decoded = InstanceMessage::decode(message);
    // A message without paths is well formed and gives an empty list, which is not the same as no
    // list at all. For malformed rows the paths column is not looked at.
    QCOMPARE(decoded.has_value(), wellFormed);
    if (wellFormed)
        QCOMPARE(*decoded, paths);
}

// Checks that a long list is split between paths, never inside one: each message must decode by
// itself, and the parts joined in order must give the list back. The 3000 paths come to about
// 224,000 bytes in UTF-8, as each Japanese character takes three.
void tst_SingleInstance::manyPathsInSeveralMessages()
{
    QStringList paths;
    for (int i = 0; i < 3000; ++i)
        paths.append(
            QStringLiteral("C:/Users/名前/動画/とても長い名前の動画ファイル %1.mp4").arg(i));
    const QList<QByteArray> messages = InstanceMessage::encode(paths);
    QVERIFY(messages.size() > 1);
    QStringList decoded;
    for (const QByteArray &message : messages) {
        QVERIFY(message.size() <= InstanceMessage::MaxBytes);
        const std::optional<QStringList> part = InstanceMessage::decode(message);
        QVERIFY(part);
        decoded += *part;
    }
    QCOMPARE(decoded, paths);
    // An empty list still makes one message, so a start without files has something to send.
    QCOMPARE(InstanceMessage::encode({}).size(), 1);
}

void tst_SingleInstance::reader()
{
    using State = InstanceMessage::Reader::State;
    const QByteArray message = InstanceMessage::encode({QStringLiteral("/a.mp4")}).first();
    const QByteArray framed = InstanceMessage::frame(message);

    // A byte at a time, as a slow pipe may deliver it.
    InstanceMessage::Reader slow;
    // Every byte but the last must leave the reader asking for more, including those that cut the
    // length prefix apart.
    for (int i = 0; i < framed.size() - 1; ++i)
        QCOMPARE(slow.add(framed.mid(i, 1)), State::More);
    QCOMPARE(slow.add(framed.right(1)), State::Complete);
    QCOMPARE(slow.message(), message);

    InstanceMessage::Reader trailing;
    // One byte beyond the announced length spoils the whole input; the reader does not return the
    // message and keep the rest.
    QCOMPARE(trailing.add(framed + "x"), State::Refused);
    InstanceMessage::Reader huge;
    // Refused on the length alone, before any byte of the body has come.
    QCOMPARE(huge.add(lengthOnly(InstanceMessage::MaxBytes + 1)), State::Refused);
}

void tst_SingleInstance::secondStartHandsOver_data()
{
    QTest::addColumn<QStringList>("paths");
    // Spaces, Japanese and backslashes have to survive both the helper's command line and the
    // message. The strings are compared exactly, so neither side may convert separators, whatever
    // the platform.
    QTest::newRow("files") << QStringList{QStringLiteral("/videos/夏休み の 動画.mp4"),
                                          QStringLiteral("C:\\Users\\a b\\c.mkv")};
    QTest::newRow("nothing: only to the front") << QStringList();
}

void tst_SingleInstance::secondStartHandsOver()
{
    QFETCH(QStringList, paths);
    const QString name = uniqueName();
    SingleInstance first(name);
    QCOMPARE(first.start({}), SingleInstance::Role::First);
    // The spy is attached before the helper starts, so no request can slip past it.
    QSignalSpy opened(&first, &SingleInstance::openRequested);

    Helper second;
    second.start(name, paths);
    QCOMPARE(second.role(), QStringLiteral("handed-over"));
    QVERIFY(second.ended());
    QCOMPARE(second.process.exitCode(), 0);
    // The helper's output and the signal reach this process separately, so the request may still
    // be on its way when the helper has ended.
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toStringList(), paths);

    // And again: the first goes on listening.
    Helper third;
    third.start(name, {QStringLiteral("/x.mp4")});
    QCOMPARE(third.role(), QStringLiteral("handed-over"));
    QTRY_COMPARE(opened.count(), 2);
    QCOMPARE(opened.at(1).at(0).toStringList(), QStringList{QStringLiteral("/x.mp4")});
}

void tst_SingleInstance::serverLeftByACrashIsReplaced()
{
    const QString name = uniqueName();
    {
        Helper crashed;
        crashed.start(name, {});
        QCOMPARE(crashed.role(), QStringLiteral("first"));
        // A kill gives the helper no chance to clean up, unlike a normal exit. The wait that
        // follows makes sure it is gone before the next start tries the name.
        crashed.process.kill();
        QVERIFY(crashed.ended());
    }
#ifndef Q_OS_WIN
    // What a crash leaves behind on Linux: the socket file, with nobody listening.
    QVERIFY(QFileInfo::exists(runtime.filePath(name)));
#endif
    SingleInstance next(name);
    QCOMPARE(next.start({QStringLiteral("/a.mp4")}), SingleInstance::Role::First);
    QSignalSpy opened(&next, &SingleInstance::openRequested);
    Helper second;
    second.start(name, {QStringLiteral("/b.mp4")});
    QCOMPARE(second.role(), QStringLiteral("handed-over"));
    QTRY_COMPARE(opened.count(), 1);
}

void tst_SingleInstance::malformedCallersAreIgnored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Read as a length with the highest byte first, the opening "GET " is 0x47455420, which
    // announces about 1.2 billion bytes.
    const QByteArray junk("GET / HTTP/1.1\r\n\r\n");
    QTest::newRow("junk") << junk;
    QTest::newRow("a framed message of another kind") << InstanceMessage::frame("hello\0");
    QTest::newRow("a length beyond the limit") << lengthOnly(0x7fffffff) + junk;
    // Ten bytes end inside the frame, since the header alone has 14, so the reader keeps waiting
    // and only the time-out can end the connection.
    QTest::newRow("half a message, then silence")
        << InstanceMessage::frame(InstanceMessage::encode({QStringLiteral("/a.mp4")}).first())
               .left(10);
    QTest::newRow("nothing at all") << QByteArray();
}

void tst_SingleInstance::malformedCallersAreIgnored()
{
    QFETCH(QByteArray, bytes);
    const QString name = uniqueName();
    SingleInstance first(name);
    // A short time-out: a caller that stalls is dropped after it.
    QCOMPARE(first.start({}, 500), SingleInstance::Role::First);
    QSignalSpy opened(&first, &SingleInstance::openRequested);

    {
        // Declared before the helper and so destroyed after it: the bad connection stays open on
        // this side during the whole second start, and only the server can end it.
        RawCaller caller;
        QVERIFY(caller.connectTo(name));
        // With no bytes, connecting is the whole misbehaviour; send would have nothing to wait for
        // and would report failure.
        if (!bytes.isEmpty())
            QVERIFY(caller.send(bytes));
        // The next start is served once the bad caller has been dropped.
        Helper second;
        second.start(name, {QStringLiteral("/good.mp4")});
        QCOMPARE(second.role(), QStringLiteral("handed-over"));
    }
    // Had the bad caller caused a request, it would have been the first one recorded, and the
    // comparison of the paths below would fail.
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toStringList(), QStringList{QStringLiteral("/good.mp4")});
}

#ifndef Q_OS_WIN

void tst_SingleInstance::anotherUserIsNotReached()
{
    const QString name = uniqueName();
    SingleInstance first(name);
    QCOMPARE(first.start({}), SingleInstance::Role::First);
    QSignalSpy opened(&first, &SingleInstance::openRequested);
    // Only the owner may connect to the socket.
    const QFileInfo socket(runtime.filePath(name));
    QVERIFY(socket.exists());
    // The mask leaves only the group and other bits, all of which must be clear; the owner's bits
    // are not compared.
    QCOMPARE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());

    // Another user has a runtime folder of their own: their start does not meet this one.
    QTemporaryDir theirs;
    QVERIFY(theirs.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Changes only the copy handed to this helper. The name stays the same, so the folder is all
    // that separates the two starts.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), theirs.path());
    Helper other(environment);
    other.start(name, {QStringLiteral("/theirs.mp4")});
    QCOMPARE(other.role(), QStringLiteral("first"));
    QVERIFY(QFileInfo::exists(QDir(theirs.path()).filePath(name)));

    // And this user's next start still reaches the first.
    Helper second;
    second.start(name, {QStringLiteral("/mine.mp4")});
    QCOMPARE(second.role(), QStringLiteral("handed-over"));
    // Still one request: the start from the other folder, made earlier, has added none.
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toStringList(), QStringList{QStringLiteral("/mine.mp4")});
}

void tst_SingleInstance::silentServerLeavesTheStartAlone()
{
    // A program that listens but never answers (hung): the start runs on its own instead of
    // handing its files into the void, and does not take the socket away.
    const QString name = uniqueName();
    QLocalServer silent;
    QVERIFY(silent.listen(runtime.filePath(name)));
    Helper second;
    // The short time-out of 300 ms keeps the test quick, as the helper has to wait it out before
    // it gives up on the server.
    second.start(name, {QStringLiteral("/a.mp4")}, 300);
    QCOMPARE(second.role(), QStringLiteral("alone"));
    QVERIFY(silent.isListening());
    QVERIFY(QFileInfo::exists(runtime.filePath(name)));
}

#else

void tst_SingleInstance::nameIsTheUsers()
{
    // The pipe's name holds the user's SID and session, so that users do not share it.
    QVERIFY2(userInstanceName().startsWith(QLatin1String("Kirimo-S-1-")),
             qPrintable(userInstanceName()));
}

void tst_SingleInstance::pipeIsOnlyTheUsers()
{
    const QString name = uniqueName();
    SingleInstance first(name);
    QCOMPARE(first.start({}), SingleInstance::Role::First);

    // The access rules as the system keeps them for the pipe, read through a caller's handle.
    const std::wstring path = QStringLiteral("\\\\.\\pipe\\%1").arg(name).toStdWString();
    // READ_CONTROL is the right needed to read the access rules; GENERIC_READ alone is asked for
    // as any caller would.
    HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    QVERIFY(pipe != INVALID_HANDLE_VALUE);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &dacl, nullptr, &descriptor);
    CloseHandle(pipe);
    QCOMPARE(read, DWORD(ERROR_SUCCESS));
    // The system allocated the descriptor and the caller must free it with LocalFree. The access
    // list points into that block, so it has to live until the last check.
    const std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
    // A missing list would mean access for everyone, the opposite of an empty one, so it must be
    // ruled out before the entries are counted.
    QVERIFY(dacl);

    HANDLE token = nullptr;
    QVERIFY(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    // This call is meant to fail: it only reports the size, because the SID at the end varies in
    // length.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    QVERIFY(GetTokenInformation(token, TokenUser, user.data(), size, &size));
    CloseHandle(token);
    // Points into the user buffer, which therefore has to outlive the comparison below.
    const PSID self = reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;

    // One rule: this user may do everything. Nobody else is named, so nobody else gets in.
    QCOMPARE(int(dacl->AceCount), 1);
    void *ace = nullptr;
    QVERIFY(GetAce(dacl, 0, &ace));
    const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
    QCOMPARE(int(allowed->Header.AceType), int(ACCESS_ALLOWED_ACE_TYPE));
    // The SID is stored in place at the end of the entry and SidStart is merely its first part,
    // hence the address.
    QVERIFY(EqualSid(PSID(&allowed->SidStart), self));
    // Windows keeps the rule's rights mapped to the pipe's own; Wine keeps GENERIC_ALL as given.
    QVERIFY2((allowed->Mask & GENERIC_ALL) ||
                 (allowed->Mask & FILE_ALL_ACCESS) == DWORD(FILE_ALL_ACCESS),
             qPrintable(QString::number(allowed->Mask, 16)));
}

#endif

// Runs with a QCoreApplication: the sockets, processes and waits need an event loop, but no
// display.
QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
