#include "process/JobObject.h"
#include "process/ProcessUtil.h"

#include <QProcess>

#include <windows.h>

namespace ProcessUtil {

void hideConsole(QProcess &process)
{
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NO_WINDOW; });
}

void attachToJob(QProcess &process)
{
    // The job is made on the first call whatever the child's state; a pid of 0 is skipped there.
    const qint64 pid = process.processId();
    JobObject::attach(pid > 0 ? static_cast<unsigned long>(pid) : 0UL);
}

} // namespace ProcessUtil
