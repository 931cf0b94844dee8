#pragma once

#include "engine/SizeTarget.h"

struct JobPlan;

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// What short encodes of pieces of a video say of the whole job: its size and its time. All
// pure functions; the runs themselves are the Predictor's.

// What the encoder says of one type of frame at the end of a run (x264: "frame P:57 Avg
// QP:27.33 size: 8991"): how many there were and their average bytes.
struct FrameTypeStats
{
    int frames = 0;
    double averageBytes = 0;
};

// One encoded piece, as its run and its throwaway file tell it.
struct SampleMeasure
{
    double sampledSec = 0; // the video's seconds that the piece covers
    qint64 fileBytes = 0;  // the throwaway file, all its streams and the container
    FrameTypeStats intra;  // I frames; all frame counts 0 where the encoder reports none
    FrameTypeStats inter;  // P and B frames together
    double runSec = 0;     // from the start of the run to its end
    double speed = -1;     // ffmpeg's last "speed" of the run (video seconds per second)
    // The encode's own time for sampledSec at the speed between its first and last progress
    // reports, without the run's start, the decoding up to the piece and the encoder's last
    // frames; -1 where the reports were too few to tell.
    double steadySec = -1;

    bool hasFrameStats() const { return intra.frames > 0; }
    qint64 videoBytes() const;
};

// The steady encode time of a piece from its progress reports: each report's position in the
// video against the milliseconds since the run's start. -1 when the reports span less than
// MinSteadySpanMs or move no further.
constexpr qint64 MinSteadySpanMs = 300;
struct ProgressMark
{
    qint64 atMs = 0;
    double positionSec = 0;
};
double steadyEncodeSec(const QList<ProgressMark> &marks, double sampledSec);

// Reads one line of a sample run's standard error into measure: the encoder's frame
// statistics. False for a line that says none of them.
bool readSampleStatsLine(const QString &line, SampleMeasure &measure);

// x264's longest distance between two key frames (its default), in frames.
constexpr int KeyFrameIntervalFrames = 250;
// Bytes that every file has whatever its length: the container's headers and the encoder's
// parameter sets.
constexpr qint64 PredictedHeaderBytes = 2 * 1024;
// mp4, mov and m4v get their index moved to the front after the encode: one more copy of the
// file, at about this speed.
constexpr double IndexMoveBytesPerSec = 400.0 * 1000 * 1000;
// The pieces' spread is shown as a range once its half is this share of the size or more.
constexpr double RangeShownFrom = 0.10;
// How far a prediction may be off, beyond the pieces' own spread. A limit counts as clearly
// over only when the prediction less this share is still over it: the benchmark's worst
// over-prediction (a screen recording, 26 %) stays within it (a prediction P over the real size
// R by up to a third has P × 0.75 ≤ R). Under-predictions, as large as 38 % where a video's start
// is unlike the rest, leave the job on its usual path.
constexpr double PredictionErrorShare = 0.25;

// What the job adds to the video that the pieces measure.
struct PredictionInput
{
    double durationSec = -1;
    bool wholeClip = false; // the single piece is the whole job's encode
    QList<SampleMeasure> samples;
    // All audio streams together, as the job writes them: copied at their stated bitrate,
    // converted at the AAC bitrate; -1 where a copied stream's rate is unknown (then read from
    // the pieces).
    int audioKbps = 0;
    // Copied subtitles (kbps) and attachments (bytes), as the size plan counts them.
    int keptKbps = 0;
    qint64 keptBytes = 0;
    QString extension; // of the result
};

// The inputs of one job from its plan: the length, the audio as the job writes it (the stated
// rate of copied streams, the AAC rate of converted ones), the copied subtitles and attachments
// as planJobSize counts them, and the result's extension. The pieces are left to the caller.
PredictionInput predictionInput(const InputInfo &info, const JobPlan &plan);

struct SizeForecast
{
    qint64 bytes = 0; // the best guess
    qint64 lowBytes = 0;
    qint64 highBytes = 0;
    double seconds = -1; // the job's time at the quality level; -1 when the runs say none
    bool showRange = false;

    bool isValid() const { return bytes > 0; }
};

// The result's size and time from the pieces: the video's bytes per second of the pieces over
// the whole length, with the key frames of the whole length where the encoder reports its frame
// types (each piece starts on one, which the whole job has only every KeyFrameIntervalFrames);
// the audio, the kept streams and the container's overhead added; the range from how much the
// pieces disagree. The time is the pieces' encode speed over the length (their steady speed
// where their reports tell it), plus one run's start and the job's reading of its result and
// the moving of the index. Invalid without a length or
// a measured piece.
SizeForecast forecastJob(const PredictionInput &input);

// What the prediction says of a job under a limit.
enum class PredictedFit : int
{
    Unknown = 0, // no prediction: the job finds out itself
    Under = 1,   // clearly within the limit at the quality level
    Near = 2,    // too close to tell
    Over = 3,    // clearly over: the two passes at the limit's rate can start at once
};

// Under or over only when the prediction, widened by its own error (the range, and at least
// PredictionErrorShare), is still on one side of limitBytes.
PredictedFit predictedFit(const SizeForecast &forecast, qint64 limitBytes);

// The time of the job the prediction leads to: at the quality level alone, or, when it is
// clearly over a limit and the encoder reaches limits in two passes, the two passes, whose
// analysis takes firstPassShare of them and whose second pass runs at about the quality's
// speed.
double predictedJobSec(const SizeForecast &forecast, PredictedFit fit, bool twoPasses,
                       const QSize &picture);

// Up to this share of the job the remaining time moves from the prediction over to the job's
// own speed.
constexpr double OwnSpeedFullFrom = 0.1;

// The remaining time of a job that was predicted to take predictedSec and is at fraction (0 to
// 1): the prediction's remaining part, weighed more by the job's own estimate (ownRemainingSec,
// -1: none yet) the further the job is, and only that from OwnSpeedFullFrom on.
qlonglong remainingFromPrediction(double predictedSec, double fraction, qlonglong ownRemainingSec);
