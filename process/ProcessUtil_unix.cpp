#include "process/ProcessUtil.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace ProcessUtil {

void hideConsole(QProcess &process)
{
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec, possibly in a vfork-style clone that shares the
    // parent's memory: only system calls here, no allocation and no Qt.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the death signal was armed.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

void attachToJob(QProcess &) {}

} // namespace ProcessUtil
