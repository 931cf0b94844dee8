#include "process/JobObject.h"

#include <cstring>

#include <windows.h>

namespace JobObject {

namespace {

static_assert(sizeof(void *) != 8 || sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION) == 144,
              "unexpected layout of the extended limit record");

HANDLE createJob()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    // Killing the members when the last handle goes is the only limit the program wants.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    std::memset(&limits, 0, sizeof(limits));
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

} // namespace

void *programJob()
{
    // A function-local static is initialised once, even when first calls race; a failed
    // creation is kept as nullptr and never tried again.
    static const HANDLE job = createJob();
    return job;
}

void attach(unsigned long processId)
{
    HANDLE job = programJob();
    if (!job || processId == 0)
        return;
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, processId);
    if (!child)
        return;
    // A child that cannot join simply runs untied.
    AssignProcessToJobObject(job, child);
    CloseHandle(child);
}

} // namespace JobObject
