#pragma once

#include "encoders/EncoderArguments.h"
#include "engine/StderrParse.h"

#include <QtGlobal>

// What follows the end of one encode run of a job: a pure function of what the job knows of the
// run, so that every ending is decided in one place.

// What the job knows when one of its encode runs (the analysis pass included) has ended.
struct RunFacts
{
    LimitPass pass = LimitPass::Single;
    bool failedToStart = false;
    bool clean = false;     // exited by itself with code 0
    bool stopAsked = false; // the user asked for a stop before the run ended
    // "q" went out while the run was still encoding (a stop that came while ffmpeg was only
    // finishing the file does not count).
    bool stopSent = false;
    // The run had encoded the whole input: it said so before the stop went out, the stop never
    // reached it, or its last position is the input's end.
    bool ranToEnd = false;
    // The run at the quality level was ended on purpose: its file would be over the limit.
    bool abandoned = false;
    WriteProblem writeProblem = WriteProblem::None;
    bool inputReadError = false;
    bool statisticsRefused = false; // x264 refused the analysis pass's statistics
    double positionSec = 0;         // the last position ffmpeg reported
    bool fileExists = false;
    qint64 fileBytes = 0;
    qint64 limitBytes = 0; // 0: no size limit
};

enum class RunDecision
{
    FailToStart,         // ffmpeg could not be started: the job fails
    Verify,              // read the file back; it is the whole result
    VerifyPart,          // read the file back; it is the part a stop leaves
    FinalPass,           // the analysis pass is done: the final pass follows
    TwoPasses,           // the file at the quality level would be over the limit
    Cancel,              // the job ends as stopped, nothing kept
    RetryOrFailAttempt,  // ffmpeg failed: a refused stream is retried, else the next encoder
    FailAttempt,         // the next encoder follows
    FailStatistics,      // x264 refused the statistics: the next encoder follows
    FailEmptyFile,       // ffmpeg wrote an empty file: the next encoder follows
    FailDiskFull,        // the job fails: the destination is full
    FailWrite,           // the job fails: the destination refused a write
    FailStatisticsWrite, // the job fails: the analysis pass could not write its files
    FailFileGone,        // the job fails: the written file disappeared
    FailInputRead,       // the job fails: the input could not be read
};

RunDecision decideRunEnd(const RunFacts &facts);

// A run whose last position is this close to the input's length has encoded all of it (the
// last report may fall a frame or an audio packet short).
constexpr double RunEndToleranceSec = 0.5;

// What ffmpeg still encodes after "q": its encoder's queue, measured at 1 to 2 s of video.
constexpr double StopDrainVideoSec = 2.0;
// Beyond the time that queue takes at the run's own speed, a stopped ffmpeg gets this long.
constexpr int StopDrainGraceMs = 3000;
// The queue's time is counted at most at this (a run too slow to measure).
constexpr int StopDrainCapMs = 30000;

// How long after "q" an ffmpeg that still reports positions is waited for before it is killed:
// the time its encoder's queue takes at the run's speed (positionSec of video encoded in runMs),
// capped, plus a grace. A run that has shown no speed gets the cap.
int stopDrainLimitMs(double positionSec, qint64 runMs);
