#include "process/ProcessUtil.h"

#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ProcessUtil {

namespace {
constexpr int LowPriorityNice = 10;
}

void prepareChild(QProcess &process, ChildPriority priority)
{
    const pid_t parent = ::getpid();
    const bool low = priority == ChildPriority::Low;
    // Runs in the child between fork and exec, possibly in a vfork-style clone that shares the
    // parent's memory: only system calls here, no allocation and no Qt.
    process.setChildProcessModifier([parent, low] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the death signal was armed.
        if (::getppid() != parent)
            ::_exit(127);
        // The niceness of background work in most desktops' own tools.
        if (low)
            ::setpriority(PRIO_PROCESS, 0, LowPriorityNice);
    });
}

void attachToJob(QProcess &) {}

void applyPriority(QProcess &, ChildPriority) {}

qint64 writtenBytes(const QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid <= 0)
        return -1;
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // "wchar" counts every byte the child passed to write(), cached or not.
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace ProcessUtil
