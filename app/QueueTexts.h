#pragma once

#include "engine/JobQueue.h"

#include <QString>

// Pure helpers for what the window shows of a queue. Translated in the window's context
// ("MainWindow"), like the other texts of the window.

// A row's state: "待機中", "圧縮中 45%" ("圧縮中" while the progress is unknown),
// "完了（224.5 MB → 83.0 MB）", "失敗（reason）" (the run's own reason, such as "前の動画の圧縮結果
// と同じ名前になるため、圧縮しませんでした。", where it has one), "中止" ("中止（最初の
// 50秒を保存）" with a part kept), "スキップ" ("スキップ（音声だけのファイル）",
// "スキップ（reason）" where the run knows why).
QString rowStateText(const QueueRow &row);

// The whole run while endedRows of its totalRows have ended and percent of its length is behind:
// the place of the row at work, with the time left where one can be told: "4 本目 / 全 12 本・残り
// 約 12分", "12 本目 / 全 12 本・まもなく完了" at the end of the whole run.
QString queueProgressText(int endedRows, int totalRows, double percent, qint64 remainingSec);

// The report's first line: "12 本すべてを圧縮しました", or "10 本中 9 本を圧縮しました（1 本は
// 失敗）" with the rows not done named by kind.
QString queueSummaryText(const QueueSummary &summary);

// The question before a run: "3 本は同じ名前のファイルがあります".
QString existingResultsText(int count);

// What a stop of the current row keeps, as the questions say it: "ここまでの動画は保存されます"
// and the like. firstPass: the row is in the analysis pass of two.
QString stopKeepsNote(StopKeeps keeps, bool firstPass);

// The close question during a run. remaining is the rows still to end, the current one
// included; list is whether the run is of the window's list rather than of its one video.
QString closeQuestionText(int remaining, bool list, StopKeeps keeps, bool firstPass);

// The question on stopping a row of a list while rest rows wait after it.
QString stopRestQuestionText(int rest, StopKeeps keeps, bool firstPass);

// What adding videos to the list did: "3 本を一覧に加えました", with those that were there
// already; "この動画はすでに一覧にあります" when the one video chosen was.
QString addedToListText(int added, int alreadyListed);

// The report's 結果 column: the row's end in a word ("完了", "失敗", "中止", "スキップ"), since the
// sizes have columns of their own.
QString reportResultText(const QueueRow &row);

// The report's メモ column on why a row was not done: the reason of a failure or of a skip
// ("音声だけのファイルのため、圧縮しませんでした"), what a stop kept. Empty for a row done.
QString reportNoteText(const QueueRow &row);

// The state of a waiting row that its reading found no video in, which the run will not
// compress: "圧縮できません（音声だけのファイル）".
QString notVideoRowText(const InputInfo &reading);
