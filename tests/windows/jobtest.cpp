// Checks the program's job object under Windows (or Wine). One executable, three roles:
//   jobtest parent FILE  starts three sleeping children of itself, puts the first two into the
//                        program's job, checks the job's bookkeeping, writes the three ids to
//                        FILE and exits; the job handle goes with it.
//   jobtest check FILE   run afterwards: the two members must be gone, the third must still
//                        run (it is ended here).
//   jobtest child        sleeps; ends by itself after ten minutes at the latest.
#include "process/JobObject.h"
#include "tests/windows/Report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace {

const DWORD ChildSleepMs = 600000;
// Only a guard against hanging: the members normally end as soon as the parent is gone.
const DWORD MemberEndGuardMs = 60000;

using Report::check;

bool startChild(PROCESS_INFORMATION *info)
{
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" child";
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    std::memset(info, 0, sizeof(*info));
    return CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, info);
}

bool isRunning(HANDLE process)
{
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

bool inJob(HANDLE process, HANDLE job)
{
    BOOL result = FALSE;
    return IsProcessInJob(process, job, &result) && result;
}

// Ids of the processes in the job.
std::vector<ULONG_PTR> jobMembers(HANDLE job)
{
    // The record is a header of two counts followed by the ids; room for 64 is plenty here.
    std::vector<ULONG_PTR> buffer(2 + 64);
    auto *list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST *>(buffer.data());
    if (!job ||
        !QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                   static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), nullptr))
        return {};
    return std::vector<ULONG_PTR>(list->ProcessIdList,
                                  list->ProcessIdList + list->NumberOfProcessIdsInList);
}

int runParent(const char *pidFile)
{
    PROCESS_INFORMATION children[3];
    for (PROCESS_INFORMATION &child : children) {
        if (!startChild(&child)) {
            std::printf("FAILED: cannot start a child (error %lu)\n", GetLastError());
            return 1;
        }
    }
    JobObject::attach(children[0].dwProcessId);
    JobObject::attach(children[1].dwProcessId);

    void *job = JobObject::programJob();
    check(job != nullptr, "the job object exists");
    check(JobObject::programJob() == job, "every call returns the same job handle");
    check(inJob(children[0].hProcess, job) && inJob(children[1].hProcess, job),
          "both attached children are in the job");
    check(!inJob(children[2].hProcess, job), "the third child is not in the job");

    // A console child may start a console host of its own, which then joins the job too; so
    // the job is looked into rather than its members only counted.
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    std::memset(&accounting, 0, sizeof(accounting));
    const bool queried = job && QueryInformationJobObject(job, JobObjectBasicAccountingInformation,
                                                          &accounting, sizeof(accounting), nullptr);
    check(queried, "the job's accounting can be read");
    std::printf("job: %lu active, %lu in total\n", accounting.ActiveProcesses,
                accounting.TotalProcesses);
    check(accounting.ActiveProcesses >= 2 && accounting.TotalProcesses >= 2,
          "the job counts both attached children");

    const std::vector<ULONG_PTR> members = jobMembers(job);
    auto isMember = [&members](DWORD id) {
        return std::find(members.begin(), members.end(), id) != members.end();
    };
    check(isMember(children[0].dwProcessId) && isMember(children[1].dwProcessId) &&
              !isMember(children[2].dwProcessId),
          "the job's member list holds both attached children and not the third");

    check(isRunning(children[0].hProcess) && isRunning(children[1].hProcess) &&
              isRunning(children[2].hProcess),
          "all three children run while the parent lives");

    FILE *out = std::fopen(pidFile, "w");
    if (out) {
        std::fprintf(out, "%lu %lu %lu\n", children[0].dwProcessId, children[1].dwProcessId,
                     children[2].dwProcessId);
        std::fclose(out);
    }
    check(out != nullptr, "the child ids are written");

    for (PROCESS_INFORMATION &child : children) {
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    return Report::exitCode();
}

// Whether the process ends (or has already gone) within the guard time.
bool ends(DWORD processId)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(process, MemberEndGuardMs) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

int runCheck(const char *pidFile)
{
    unsigned long ids[3] = {0, 0, 0};
    FILE *in = std::fopen(pidFile, "r");
    const bool read = in && std::fscanf(in, "%lu %lu %lu", &ids[0], &ids[1], &ids[2]) == 3;
    if (in)
        std::fclose(in);
    if (!read) {
        std::printf("FAILED: no child ids in %s\n", pidFile);
        return 1;
    }

    check(ends(ids[0]), "the first attached child ended with the parent");
    check(ends(ids[1]), "the second attached child ended with the parent");

    // By now the job has done its work, so a living third child really was left alone.
    HANDLE survivor = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, ids[2]);
    check(survivor && isRunning(survivor), "the child outside the job outlived the parent");
    if (survivor) {
        TerminateProcess(survivor, 0);
        WaitForSingleObject(survivor, MemberEndGuardMs);
        CloseHandle(survivor);
    }
    return Report::exitCode();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "child") == 0) {
        Sleep(ChildSleepMs);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "parent") == 0)
        return runParent(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "check") == 0)
        return runCheck(argv[2]);
    std::printf("usage: jobtest parent FILE | jobtest check FILE | jobtest child\n");
    return 2;
}
