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
    const qint64 pid = process.processId();
    if (pid <= 0)
        return;
    JobObject::attach(static_cast<unsigned long>(pid));
}

} // namespace ProcessUtil
