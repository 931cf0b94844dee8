/*
 * Carries out the child-process helpers through Win32: a creation flag before the start, then a
 * priority class, a job and a write counter reached by process id.
 */
#include "process/JobObject.h"
#include "process/ProcessUtil.h"

#include <QProcess>

#include <windows.h>

namespace ProcessUtil {

void prepareChild(QProcess &process, ChildPriority)
{
    // This replaces any modifier already installed, so PipeReader::attach(), which chains the
    // previous one, has to come after it.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NO_WINDOW; });
}

void applyPriority(QProcess &process, ChildPriority priority)
{
    const qint64 pid = process.processId();
    if (priority != ChildPriority::Low || pid <= 0)
        return;
    // Fails when the child has already gone; its priority no longer matters then.
    HANDLE handle = OpenProcess(PROCESS_SET_INFORMATION, FALSE, DWORD(pid));
    if (!handle)
        return;
    SetPriorityClass(handle, BELOW_NORMAL_PRIORITY_CLASS);
    CloseHandle(handle);
}

void attachToJob(QProcess &process)
{
    // The job is made on the first call whatever the child's state; a pid of 0 is skipped there.
    const qint64 pid = process.processId();
    JobObject::attach(pid > 0 ? static_cast<unsigned long>(pid) : 0UL);
}

qint64 writtenBytes(const QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid <= 0)
        return -1;
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!handle)
        return -1;
    IO_COUNTERS counters{};
    const bool ok = GetProcessIoCounters(handle, &counters) != 0;
    CloseHandle(handle);
    // The count is cumulative, so two calls have to be compared to see recent work.
    return ok ? qint64(counters.WriteTransferCount) : -1;
}

} // namespace ProcessUtil
