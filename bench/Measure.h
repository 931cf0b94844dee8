#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Process figures read from the kernel, and the statistics the tables are made of.
namespace Measure {

// User plus system CPU time of this process, all its threads included.
qint64 selfCpuMs();
// User plus system CPU time of the children that have ended and been reaped so far.
qint64 childrenCpuMs();
// Peak resident memory of this process (VmHWM); -1 when it cannot be read.
qint64 peakResidentKiB();
// CPUs this process may run on.
int usableCpus();
// The machine's 1, 5 and 15 minute load averages, as the kernel writes them.
QString loadAverage();

// Instructions counted by "perf stat" over a program and every process it starts: those run in
// user space, which hardly move with the machine's load, and all of them, the kernel's work on
// the processes' behalf included (which moves by a few tenths of a percent with scheduling).
class InstructionCounter
{
public:
    struct Count
    {
        qint64 user = -1;
        qint64 all = -1;
    };

    InstructionCounter();
    ~InstructionCounter();

    // Whether perf can count here (found, and allowed to).
    bool available() const { return usable; }
    // The program and arguments that run program with args under the counter; program and args
    // themselves when it is not available.
    QString program(const QString &program) const;
    QStringList arguments(const QString &program, const QStringList &args) const;
    // The counts of the last run started with program()/arguments(); -1 where there are none.
    Count lastCount() const;

private:
    QString countFile;
    bool usable = false;
};

// Median of the values; -1 for an empty list.
double median(QList<double> values);

} // namespace Measure
