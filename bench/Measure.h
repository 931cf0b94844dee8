#pragma once

#include <QList>
#include <QString>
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

// Median of the values; -1 for an empty list.
double median(QList<double> values);

} // namespace Measure
