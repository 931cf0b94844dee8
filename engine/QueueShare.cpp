#include "engine/QueueShare.h"

#include <algorithm>
#include <cmath>

QueueShare queueShare(const QList<QueueShareRow> &rows, double workedSec)
{
    QueueShare share;
    if (rows.isEmpty()) {
        share.percent = 100;
        share.remainingSec = 0;
        return share;
    }

    double knownSum = 0;
    int known = 0;
    for (const QueueShareRow &row : rows) {
        if (row.durationSec > 0) {
            knownSum += row.durationSec;
            ++known;
        }
    }
    // Without any length each row weighs one; else an unknown length weighs the average.
    const double fallback = known > 0 ? knownSum / known : 1.0;

    double total = 0;
    double behind = 0;
    for (const QueueShareRow &row : rows) {
        const double length = known > 0 && row.durationSec > 0 ? row.durationSec : fallback;
        total += length;
        behind += length * std::clamp(row.done, 0.0, 1.0);
    }
    share.percent = std::clamp(100.0 * behind / total, 0.0, 100.0);
    if (behind >= total) {
        share.remainingSec = 0;
        return share;
    }
    // The pace is only worth showing once some of the length is behind and took some time.
    if (behind > 0 && workedSec > 0)
        share.remainingSec = std::llround((total - behind) * workedSec / behind);
    return share;
}
