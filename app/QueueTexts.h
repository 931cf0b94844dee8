#pragma once

#include "engine/JobQueue.h"

#include <QString>

// Pure helpers for what the window shows of a queue. Translated in the window's context
// ("MainWindow"), like the other texts of the window.

// A row's state: "待機中", "圧縮中 45%" ("圧縮中" while the progress is unknown),
// "完了（224.5 MB → 83.0 MB）", "失敗（reason）", "中止", "スキップ".
QString rowStateText(const QueueRow &row);

// The whole run: "3 / 10 本・残り 約 12分"; the count alone while no time can be told.
QString queueProgressText(int endedRows, int totalRows, qint64 remainingSec);

// The report's first line: "10 本中 9 本を圧縮しました（1 本は失敗）", the rows not done
// named by kind.
QString queueSummaryText(const QueueSummary &summary);

// The question before a run: "3 本は同じ名前のファイルがあります".
QString existingResultsText(int count);
