#pragma once

#include <QList>

// The whole queue's progress as one share and one remaining time, worked out from the rows'
// lengths: a long video counts for more of the queue than a short one. A pure function.

// One row of a run, as the share sees it.
struct QueueShareRow
{
    // The length of the video in seconds; -1 when its reading has not told it (yet). Such a
    // row counts as long as the average of the known ones, or all rows count alike when no
    // length is known.
    double durationSec = -1;
    // How much of the row is behind: 0 for a waiting row, 1 for a finished one, the current
    // row's progress (0..1) in between.
    double done = 0;
};

struct QueueShare
{
    double percent = 0;       // 0..100
    qint64 remainingSec = -1; // -1 while nothing has been measured yet
};

// The share of the rows' length that is behind, and the time the rest takes at the pace so
// far: workedSec is the time spent on the rows that count (finished ones and the current one).
// A run without rows is complete.
QueueShare queueShare(const QList<QueueShareRow> &rows, double workedSec);
