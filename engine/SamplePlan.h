#pragma once

#include <QList>

// Which short pieces of a video are encoded to predict the whole job: a pure function of the
// length, so that the window's prediction and the benchmark choose the same pieces.

// Up to this length the whole video is the sample: pieces would cover most of it anyway, and
// the joins between pieces would cost more than they save.
constexpr double WholeClipUpToSec = 15.0;
// Pieces lie between these shares of the length: the first and last seconds are often a
// title or a fade that says little about the rest.
constexpr double SamplesFrom = 0.05;
constexpr double SamplesTo = 0.95;
// The share of the length that the pieces take together, as long as the piece count allows:
// the prediction is meant to cost a few percent of the job.
constexpr double SampleShare = 0.02;
constexpr int MinSamplePieces = 3;
constexpr int MaxSamplePieces = 6;
// A variable frame rate spreads the frames unevenly over the length, so more places are read.
constexpr int MaxVariableRatePieces = 8;
// Pieces of one second up to this length, of two beyond it.
constexpr double LongPiecesFromSec = 300.0;

struct SamplePiece
{
    double startSec = 0;
    double lengthSec = 0;

    bool operator==(const SamplePiece &other) const
    {
        return startSec == other.startSec && lengthSec == other.lengthSec;
    }
};

struct SamplePlan
{
    QList<SamplePiece> pieces; // in order of their start; empty: nothing can be predicted
    bool wholeClip = false;    // the only piece is the whole video

    double sampledSec() const;
};

// The pieces for a video of durationSec (≤ 0 or not finite: unknown, and then none, since
// bytes per second say nothing of a total without a length). variableFrameRate asks for more
// pieces, spread the same way.
SamplePlan planSamples(double durationSec, bool variableFrameRate = false);

// Whether a stream's stated frame rates say that its frames do not come at one rate: the
// average rate (fps) differs from the base rate (tbr) by more than a percent.
bool looksVariableFrameRate(double fps, double tbr);
