#pragma once

#include "bench/Measure.h"

#include <QTextStream>

// Where the benchmark writes: its tables to standard output, its progress and problems to
// standard error.
inline QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

inline QTextStream &diag()
{
    static QTextStream stream(stderr);
    return stream;
}

// The heading of a run's tables, with what the machine was doing when it began.
inline void printHeading(const QString &title, const QString &label)
{
    out() << "## " << title << ": " << label << " (" << Measure::usableCpus()
          << " CPUs usable; load average at start " << Measure::loadAverage() << ")\n\n";
    out().flush();
}
