#include "platform/KeepAwake.h"
#include "platform/PowerControl.h"
#include "platform/TaskbarProgress.h"
#include "process/ProcessUtil.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

Q_DECLARE_METATYPE(PowerAction)

namespace {

#ifdef Q_OS_LINUX

// A private bus: dbus-daemon as a child of the test, tied to its life.
class PrivateBus
{
public:
    bool start()
    {
        ProcessUtil::prepareChild(daemon);
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted())
            return false;
        while (!daemon.canReadLine()) {
            if (!daemon.waitForReadyRead(30000))
                return false;
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        daemon.terminate();
        daemon.waitForFinished();
    }

    QProcess daemon;
    QString address;
};

// The stand-in service of inhibitstandin.cpp on one of the buses; its lines are its events.
class StandIn
{
public:
    bool start(const QString &mode, const QString &address)
    {
        ProcessUtil::prepareChild(process);
        process.start(QStringLiteral(KIRIMO_INHIBITSTANDIN), {mode, address});
        return waitFor(QStringLiteral("ready"));
    }
    ~StandIn()
    {
        process.kill();
        process.waitForFinished();
    }
    // Waits until this line has come so many times (at most 30 s, then false).
    bool waitFor(const QString &line, int times = 1)
    {
        return QTest::qWaitFor(
            [&] {
                while (process.canReadLine())
                    events.append(QString::fromUtf8(process.readLine()).trimmed());
                return events.count(line) >= times;
            },
            30000);
    }
    // The events so far, after what the event loop has for us.
    QStringList eventsNow()
    {
        QTest::qWait(200);
        while (process.canReadLine())
            events.append(QString::fromUtf8(process.readLine()).trimmed());
        return events;
    }

    QProcess process;
    QStringList events;
};

const QString LoginInhibit = QStringLiteral("inhibit sleep|Kirimo|動画を圧縮しています|block");
const QString ScreenSaverInhibit = QStringLiteral("inhibit Kirimo|動画を圧縮しています");

#endif

} // namespace

// The system's own services, for real: the sleep inhibitor on Linux against stand-ins for
// logind and the screen saver on private buses (never the machine's own), the Windows calls
// as they are (Wine fakes SetThreadExecutionState; its taskbar may be missing).
class tst_PlatformServices : public QObject
{
    Q_OBJECT

private slots:
#ifdef Q_OS_LINUX
    void initTestCase();
    void logindInhibitorHeldUntilReleased();
    void logindInhibitorClosedWithTheService();
    void answerAfterTheReleaseIsGivenBack();
    void holdAgainAfterRelease();
    void screenSaver_data();
    void screenSaver();
    void noBusAtAll();
    void logindPowerRequest_data();
    void logindPowerRequest();
#endif
#ifdef Q_OS_WIN
    void shutdownPrivilege();
    void executionState();
    void taskbarButton();
#endif

private:
#ifdef Q_OS_LINUX
    QDBusConnection systemBus()
    {
        return QDBusConnection(QStringLiteral("private-system"));
    }
    QDBusConnection sessionBus()
    {
        return QDBusConnection(QStringLiteral("private-session"));
    }

    PrivateBus system;
    PrivateBus session;
#endif
};

#ifdef Q_OS_LINUX

void tst_PlatformServices::initTestCase()
{
    if (!system.start() || !session.start())
        QSKIP("dbus-daemon is not available");
    QVERIFY(QDBusConnection::connectToBus(system.address, QStringLiteral("private-system"))
                .isConnected());
    QVERIFY(QDBusConnection::connectToBus(session.address, QStringLiteral("private-session"))
                .isConnected());
}

void tst_PlatformServices::logindInhibitorHeldUntilReleased()
{
    StandIn logind;
    QVERIFY(logind.start(QStringLiteral("login1"), system.address));
    StandIn screenSaver;
    QVERIFY(screenSaver.start(QStringLiteral("screensaver"), session.address));

    const std::unique_ptr<KeepAwake> keep = dbusKeepAwake(systemBus(), sessionBus());
    QVERIFY(keep->hold());
    QVERIFY(logind.waitFor(LoginInhibit));
    // Held: the descriptor stays open while the job runs; the screen saver is not asked.
    QCOMPARE(logind.eventsNow(), QStringList({QStringLiteral("ready"), LoginInhibit}));
    keep->release();
    QVERIFY(logind.waitFor(QStringLiteral("closed 1")));
    QCOMPARE(screenSaver.eventsNow(), QStringList{QStringLiteral("ready")});
}

void tst_PlatformServices::logindInhibitorClosedWithTheService()
{
    StandIn logind;
    QVERIFY(logind.start(QStringLiteral("login1"), system.address));
    auto keep = dbusKeepAwake(systemBus(), sessionBus());
    QVERIFY(keep->hold());
    QVERIFY(logind.waitFor(LoginInhibit));
    keep.reset();
    QVERIFY(logind.waitFor(QStringLiteral("closed 1")));
}

void tst_PlatformServices::answerAfterTheReleaseIsGivenBack()
{
    StandIn logind;
    QVERIFY(logind.start(QStringLiteral("login1"), system.address));
    const std::unique_ptr<KeepAwake> keep = dbusKeepAwake(systemBus(), sessionBus());
    // Released before the answer can have arrived: the descriptor it brings is closed.
    QVERIFY(keep->hold());
    keep->release();
    QVERIFY(logind.waitFor(QStringLiteral("closed 1")));
    QCOMPARE(logind.events.count(LoginInhibit), 1);
}

void tst_PlatformServices::holdAgainAfterRelease()
{
    StandIn logind;
    QVERIFY(logind.start(QStringLiteral("login1"), system.address));
    const std::unique_ptr<KeepAwake> keep = dbusKeepAwake(systemBus(), sessionBus());
    QVERIFY(keep->hold());
    QVERIFY(keep->hold()); // held already: not asked twice
    keep->release();
    QVERIFY(keep->hold());
    QVERIFY(logind.waitFor(QStringLiteral("closed 1")));
    QVERIFY(logind.waitFor(LoginInhibit, 2));
    // The second one is held.
    QVERIFY(!logind.eventsNow().contains(QStringLiteral("closed 2")));
    keep->release();
    QVERIFY(logind.waitFor(QStringLiteral("closed 2")));
}

void tst_PlatformServices::screenSaver_data()
{
    // What is on the system bus: no bus at all, a bus without logind, a logind that refuses.
    QTest::addColumn<QString>("system");
    QTest::newRow("no system bus") << QStringLiteral("none");
    QTest::newRow("no logind") << QStringLiteral("empty");
    QTest::newRow("logind refuses") << QStringLiteral("refusing-login1");
}

void tst_PlatformServices::screenSaver()
{
    QFETCH(QString, system);
    StandIn logind;
    if (system == QLatin1String("refusing-login1"))
        QVERIFY(logind.start(system, this->system.address));
    StandIn screenSaver;
    QVERIFY(screenSaver.start(QStringLiteral("screensaver"), session.address));
    const QDBusConnection systemConnection =
        system == QLatin1String("none")
            ? QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/kirimo-no-bus"),
                                            QStringLiteral("none"))
            : systemBus();

    const std::unique_ptr<KeepAwake> keep = dbusKeepAwake(systemConnection, sessionBus());
    QVERIFY(keep->hold());
    QVERIFY(screenSaver.waitFor(ScreenSaverInhibit));
    QCOMPARE(screenSaver.eventsNow(), QStringList({QStringLiteral("ready"), ScreenSaverInhibit}));
    keep->release();
    QVERIFY(screenSaver.waitFor(QStringLiteral("uninhibit 41")));

    // Released at once. Without a system bus the screen saver is asked at once, and its cookie
    // is given back when it comes; otherwise logind's answer comes first, and after the
    // release nobody is asked. A hold after that gets the next cookie either way.
    QVERIFY(keep->hold());
    keep->release();
    QVERIFY(keep->hold());
    const bool askedAtOnce = system == QLatin1String("none");
    QVERIFY(screenSaver.waitFor(ScreenSaverInhibit, askedAtOnce ? 3 : 2));
    if (askedAtOnce)
        QVERIFY(screenSaver.waitFor(QStringLiteral("uninhibit 42")));
    keep->release();
    QVERIFY(screenSaver.waitFor(QStringLiteral("uninhibit %1").arg(askedAtOnce ? 43 : 42)));
    QCOMPARE(screenSaver.eventsNow().count(ScreenSaverInhibit), askedAtOnce ? 3 : 2);
}

void tst_PlatformServices::noBusAtAll()
{
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/kirimo-no-bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    const std::unique_ptr<KeepAwake> keep = dbusKeepAwake(none, none);
    QVERIFY(!keep->hold());
    keep->release();
}

void tst_PlatformServices::logindPowerRequest_data()
{
    QTest::addColumn<QString>("standIn");
    QTest::addColumn<PowerAction>("action");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("accepted");
    // Nobody watches the end of a long run: never a password prompt.
    QTest::newRow("sleep") << QStringLiteral("login1") << PowerAction::Sleep
                           << QStringLiteral("suspend false") << true;
    QTest::newRow("shut down") << QStringLiteral("login1") << PowerAction::ShutDown
                               << QStringLiteral("poweroff false") << true;
    QTest::newRow("refused by the policy")
        << QStringLiteral("refusing-login1") << PowerAction::Sleep << QString() << false;
}

void tst_PlatformServices::logindPowerRequest()
{
    QFETCH(QString, standIn);
    QFETCH(PowerAction, action);
    QFETCH(QString, asked);
    QFETCH(bool, accepted);

    // The stand-in on the private bus: the machine's own logind is out of reach.
    StandIn logind;
    QVERIFY(logind.start(standIn, system.address));
    QCOMPARE(logindPowerControl(systemBus())->request(action), accepted);
    if (!asked.isEmpty())
        QVERIFY(logind.waitFor(asked));
    QCOMPARE(logind.eventsNow().size(), asked.isEmpty() ? 1 : 2);

    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/kirimo-no-bus"), QStringLiteral("none"));
    QVERIFY(!logindPowerControl(none)->request(action));
}

#endif

#ifdef Q_OS_WIN

void tst_PlatformServices::shutdownPrivilege()
{
    // The part of sleep and shut-down that can run here: the privilege both need, enabled in
    // this process's own token. The requests themselves are never made by a test.
    QVERIFY(enableShutdownPrivilege());
    HANDLE token = nullptr;
    QVERIFY(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    LUID shutdown = {};
    QVERIFY(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &shutdown));
    DWORD size = 0;
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    QByteArray buffer(int(size), '\0');
    QVERIFY(GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size));
    CloseHandle(token);
    const auto *privileges = reinterpret_cast<const TOKEN_PRIVILEGES *>(buffer.constData());
    bool enabled = false;
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES &entry = privileges->Privileges[i];
        if (entry.Luid.LowPart == shutdown.LowPart && entry.Luid.HighPart == shutdown.HighPart)
            enabled = entry.Attributes & SE_PRIVILEGE_ENABLED;
    }
    QVERIFY(enabled);
}

void tst_PlatformServices::executionState()
{
    auto keep = systemKeepAwake();
    QVERIFY(keep->hold());
    // What the thread asks for now, as the system reports it when it is asked again.
    const EXECUTION_STATE held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    QVERIFY(held != 0);
    QVERIFY(held & ES_SYSTEM_REQUIRED);
    keep->release();
    keep.reset();
}

void tst_PlatformServices::taskbarButton()
{
    // Two plain windows: the button message for the other one must be ignored. Message-only
    // ones, which Wine makes without a display; the shell gives them no button, so only the
    // calls themselves are checked here.
    const auto makeWindow = [] {
        return CreateWindowExW(0, L"STATIC", L"Kirimo", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    };
    HWND window = makeWindow();
    HWND other = makeWindow();
    QVERIFY2(window && other, qPrintable(QString::number(GetLastError())));
    const UINT buttonCreated = RegisterWindowMessageW(L"TaskbarButtonCreated");
    QVERIFY(buttonCreated != 0);

    {
        auto taskbar = systemTaskbarProgress();
        QVERIFY(taskbar);
        taskbar->setWindow(WId(window));
        // Nothing can be shown before the shell has made the button.
        taskbar->setState(TaskbarState::Normal);
        taskbar->setValue(250);
        QCOMPARE(taskbarReport(*taskbar).lastResult, 0L);

        QVERIFY(PostMessageW(other, buttonCreated, 0, 0));
        QCoreApplication::processEvents();
        QVERIFY(!taskbarReport(*taskbar).buttonCreated);

        QVERIFY(PostMessageW(window, buttonCreated, 0, 0));
        QTRY_VERIFY(taskbarReport(*taskbar).buttonCreated);
        const TaskbarReport report = taskbarReport(*taskbar);
        qInfo("taskbar interface %s (result 0x%08lx)", report.connected ? "obtained" : "missing",
              static_cast<unsigned long>(report.lastResult));
        // Missing: silent from now on. Present: every call succeeds.
        for (const TaskbarState state :
             {TaskbarState::Indeterminate, TaskbarState::Normal, TaskbarState::Paused,
              TaskbarState::Error, TaskbarState::None}) {
            taskbar->setState(state);
            taskbar->setValue(600);
            const TaskbarReport now = taskbarReport(*taskbar);
            QCOMPARE(now.connected, report.connected);
            if (now.connected)
                QVERIFY2(SUCCEEDED(HRESULT(now.lastResult)),
                         qPrintable(QString::number(now.lastResult, 16)));
        }
        // A second message (Explorer restarted) shows the state again.
        QVERIFY(PostMessageW(window, buttonCreated, 0, 0));
        QCoreApplication::processEvents();
    }
    DestroyWindow(window);
    DestroyWindow(other);
}

#endif

QTEST_MAIN(tst_PlatformServices)
#include "tst_platformservices.moc"
