/*
 * Gives the tests their view of processes, memory and open descriptors by reading the text that
 * Linux keeps under /proc, and wraps a few system calls for links, PATH and signals. The parent
 * and state of a process come from one reader of its stat line, which the child list and the
 * liveness test share; the argument search and the name lookup ask that liveness test first.
 * Nothing is cached, so an answer holds only for the moment of the call.
 */
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <unistd.h>

namespace TestSupport {

namespace {

// Fields of /proc/PID/stat after the command name: state is the first, parent id the second.
bool readStat(qint64 pid, char *state, qint64 *parent)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    // The name stands in parentheses and may itself hold spaces or ')', so the last one ends it:
    // from "42 (a) b) S 7 1" the rest is "S 7 1", giving state S and parent 7.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields.at(0).isEmpty())
        return false;
    *state = fields.at(0).at(0);
    *parent = fields.at(1).toLongLong();
    return true;
}

} // namespace

QList<qint64> livingChildren()
{
    QList<qint64> children;
    const qint64 self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        char state = 0;
        qint64 parent = 0;
        if (isPid && readStat(pid, &state, &parent) && parent == self && state != 'Z' &&
            state != 'X')
            children.append(pid);
    }
    return children;
}

QList<qint64> processesWithArgument(const QString &argument)
{
    QList<qint64> found;
    const QByteArray wanted = QFile::encodeName(argument);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!isPid || !isAlive(pid) || !commandLine.open(QIODevice::ReadOnly))
            continue;
        // Arguments are separated by NUL bytes, so only a whole argument matches, not a part of
        // one.
        if (commandLine.readAll().split('\0').contains(wanted))
            found.append(pid);
    }
    return found;
}

bool isAlive(qint64 pid)
{
    char state = 0;
    qint64 parent = 0;
    return readStat(pid, &state, &parent) && state != 'Z' && state != 'X';
}

bool runsBelowNormal(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    const int close = stat.lastIndexOf(')');
    // After the name: state, then the fields up to the niceness, the 19th of the line.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // State is the line's third field and index 0 here, so the 19th is index 16.
    return close >= 0 && fields.size() > 16 && fields.at(16).toInt() > 0;
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!isAlive(pid) || !comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel cuts this name to 15 characters, and a newline follows it.
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

void setPathVariable(const QStringList &folders)
{
    qputenv("PATH", QFile::encodeName(folders.join(QDir::listSeparator())));
}

bool hardLink(const QString &existing, const QString &newName)
{
    return ::link(QFile::encodeName(existing).constData(),
                  QFile::encodeName(newName).constData()) == 0;
}

bool symbolicLink(const QString &target, const QString &link)
{
    return QFile::link(target, link);
}

namespace {

// A size in KiB from a line of /proc/self/status ("VmHWM:", "VmRSS:"); -1 when there is none.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // A line such as "VmRSS:   5120 kB" leaves "5120 kB" after trimming, hence 5120.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

qint64 peakMemoryKiB()
{
    return statusKiB("VmHWM:");
}

qint64 residentMemoryKiB()
{
    return statusKiB("VmRSS:");
}

int openHandleCount()
{
    // Sockets and pipes show up as links to no real path, which QDir lists only with the System
    // flag.
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

void killProcess(qint64 pid)
{
    // kill() takes 0 or a negative id as a process group or more, so such ids must not reach it.
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace TestSupport
