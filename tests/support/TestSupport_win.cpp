#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <stdlib.h>
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

namespace TestSupport {

namespace {

// A process handle that closes itself.
class ProcessHandle
{
public:
    ProcessHandle(qint64 pid, DWORD access)
        : handle(pid > 0 ? OpenProcess(access, FALSE, DWORD(pid)) : nullptr)
    {}
    ~ProcessHandle()
    {
        if (handle)
            CloseHandle(handle);
    }
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;

    HANDLE get() const { return handle; }
    // A process that has exited stays an object while handles to it are open.
    bool running() const { return handle && WaitForSingleObject(handle, 0) == WAIT_TIMEOUT; }

private:
    HANDLE handle;
};

// Wine starts its desktop process (explorer.exe) as a child of the first program that needs
// it; on a loaded machine that can be a test program rather than the runner's setup. It is not
// the program's doing and outlives it by design.
bool isWinesDesktop(const PROCESSENTRY32W &entry)
{
    static const bool underWine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return underWine && _wcsicmp(entry.szExeFile, L"explorer.exe") == 0;
}

} // namespace

QList<qint64> livingChildren()
{
    QList<qint64> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == self && !isWinesDesktop(entry) &&
            isAlive(entry.th32ProcessID))
            children.append(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return children;
}

bool isAlive(qint64 pid)
{
    return ProcessHandle(pid, SYNCHRONIZE).running();
}

bool runsBelowNormal(qint64 pid)
{
    const ProcessHandle process(pid, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION);
    if (!process.running())
        return false;
    const DWORD priority = GetPriorityClass(process.get());
    return priority == BELOW_NORMAL_PRIORITY_CLASS || priority == IDLE_PRIORITY_CLASS;
}

QString processName(qint64 pid)
{
    const ProcessHandle process(pid, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION);
    if (!process.running())
        return {};
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    if (!QueryFullProcessImageNameW(process.get(), 0, image, &length))
        return {};
    return QFileInfo(QString::fromWCharArray(image, int(length))).fileName();
}

void setPathVariable(const QStringList &folders)
{
    const QString value = folders.join(QDir::listSeparator());
    _wputenv_s(L"PATH", reinterpret_cast<const wchar_t *>(value.utf16()));
}

bool hardLink(const QString &existing, const QString &newName)
{
    return CreateHardLinkW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(newName).utf16()),
                           reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(existing).utf16()),
                           nullptr) != 0;
}

bool symbolicLink(const QString &target, const QString &link)
{
    // QFile::link would make a shortcut, which the file system does not follow.
    const QString nativeTarget = QDir::toNativeSeparators(target);
    const QString nativeLink = QDir::toNativeSeparators(link);
    // Wine 8 reports success without making the link, so it is looked at afterwards.
    return CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(nativeLink.utf16()),
                               reinterpret_cast<const wchar_t *>(nativeTarget.utf16()),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
           QFileInfo(link).isSymLink();
}

qint64 peakMemoryKiB()
{
    PROCESS_MEMORY_COUNTERS counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return -1;
    return qint64(counters.PeakWorkingSetSize / 1024);
}

void killProcess(qint64 pid)
{
    const ProcessHandle process(pid, PROCESS_TERMINATE);
    if (process.get())
        TerminateProcess(process.get(), 1);
}

} // namespace TestSupport
