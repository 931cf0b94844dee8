/*
 * Reads CPU time, peak memory, load and usable CPUs from the kernel, and counts instructions by
 * way of perf. A failed read gives -1, or "unknown" for the load, which sets it apart from a real
 * 0. The counter tries perf once when it is made; if that works, program() and arguments() wrap a
 * command in "perf stat", which writes to a file named after this process, and lastCount() parses
 * that file after the run.
 */
#include "bench/Measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

#include <sched.h>
#include <sys/resource.h>

namespace Measure {

namespace {

qint64 cpuMs(int who)
{
    rusage usage{};
    if (getrusage(who, &usage) != 0)
        return -1;
    // Each part is cut to whole milliseconds: 1 s and 250900 µs give 1250.
    const auto ms = [](const timeval &tv) {
        return qint64(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

qint64 selfCpuMs()
{
    return cpuMs(RUSAGE_SELF);
}

qint64 childrenCpuMs()
{
    return cpuMs(RUSAGE_CHILDREN);
}

qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The line reads like "VmHWM:  51234 kB": 6 skips the key, and the first word left is the
        // number.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return -1;
    return CPU_COUNT(&set);
}

QString loadAverage()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(loadavg.readAll()).section(QLatin1Char(' '), 0, 2);
}

InstructionCounter::InstructionCounter()
{
    countFile = QDir(QDir::tempPath())
                    .filePath(QStringLiteral("kirimo-bench-instructions-%1.txt")
                                  .arg(QCoreApplication::applicationPid()));
    const QString perf = QStandardPaths::findExecutable(QStringLiteral("perf"));
    if (perf.isEmpty())
        return;
    QProcess trial;
    trial.setProcessChannelMode(QProcess::MergedChannels);
    // Set before the trial, as program() and arguments() return the plain command while it is
    // false.
    usable = true;
    trial.start(program(QStringLiteral("true")), arguments(QStringLiteral("true"), {}));
    // perf may be installed and still not be allowed to count, so a good exit is not enough: the
    // file must also hold a user count above 0.
    usable = trial.waitForFinished(30000) && trial.exitStatus() == QProcess::NormalExit &&
             trial.exitCode() == 0 && lastCount().user > 0;
}

InstructionCounter::~InstructionCounter()
{
    QFile::remove(countFile);
}

QString InstructionCounter::program(const QString &program) const
{
    return usable ? QStringLiteral("perf") : program;
}

QStringList InstructionCounter::arguments(const QString &program, const QStringList &args) const
{
    if (!usable)
        return args;
    // Old counts go first, so that a run that writes none is not credited with those of the run
    // before. For the same reason lastCount() has to be read before the next call of arguments().
    QFile::remove(countFile);
    // Children inherit the counter: the whole process tree is counted.
    return QStringList{QStringLiteral("stat"), QStringLiteral("-x,"),
                       QStringLiteral("-e"),   QStringLiteral("instructions:u,instructions"),
                       QStringLiteral("-o"),   countFile,
                       QStringLiteral("--"),   program} +
           args;
}

InstructionCounter::Count InstructionCounter::lastCount() const
{
    Count count;
    QFile file(countFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return count;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() < 3)
            continue;
        bool ok = false;
        // A line holds the value, its unit and the event name, separated by commas. An event that
        // could not be counted has text in place of the number and stays at -1.
        const qint64 value = fields.at(0).toLongLong(&ok);
        if (!ok)
            continue;
        if (fields.at(2) == "instructions:u")
            count.user = value;
        else if (fields.at(2) == "instructions")
            count.all = value;
    }
    return count;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    // 1, 2, 3, 4 have mid 2 and give (2 + 3) / 2 = 2.5; 1, 2, 3 have mid 1 and give 2.
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values.at(mid) : (values.at(mid - 1) + values.at(mid)) / 2;
}

} // namespace Measure
