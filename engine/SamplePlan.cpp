/*
 * Chooses which stretches of a video stand for the whole: none for an unknown length, the entire
 * clip when it is short, else pieces of equal length spread evenly. The result depends on the
 * arguments alone.
 */
#include "engine/SamplePlan.h"

#include <algorithm>
#include <cmath>

double SamplePlan::sampledSec() const
{
    double total = 0;
    for (const SamplePiece &piece : pieces)
        total += piece.lengthSec;
    return total;
}

SamplePlan planSamples(double durationSec, bool variableFrameRate)
{
    SamplePlan plan;
    if (!(durationSec > 0) || !std::isfinite(durationSec))
        return plan;
    if (durationSec <= WholeClipUpToSec) {
        plan.wholeClip = true;
        plan.pieces.append({0, durationSec});
        return plan;
    }
    const double pieceSec = durationSec >= LongPiecesFromSec ? 2.0 : 1.0;
    const int most = variableFrameRate ? MaxVariableRatePieces : MaxSamplePieces;
    const int least = variableFrameRate ? MinSamplePieces + 2 : MinSamplePieces;
    // At 60 s the share asks for 1 piece, raised to 3. They start at 3, 29.5 and 56 s, and the
    // last ends at 57 s, the upper bound.
    const int count =
        std::clamp(int(std::floor(durationSec * SampleShare / pieceSec)), least, most);
    // Evenly spaced centres between the two bounds, each piece inside them.
    const double from = durationSec * SamplesFrom;
    const double span = durationSec * (SamplesTo - SamplesFrom) - pieceSec;
    for (int i = 0; i < count; ++i) {
        const double start = from + span * (count == 1 ? 0.5 : double(i) / (count - 1));
        // Whole milliseconds, so that the arguments and the arithmetic agree exactly.
        plan.pieces.append({std::round(start * 1000) / 1000, pieceSec});
    }
    return plan;
}

bool looksVariableFrameRate(double fps, double tbr)
{
    // Negated comparisons, so that NaN counts as unknown just as zero does.
    if (!(fps > 0) || !(tbr > 0))
        return false;
    return std::abs(fps - tbr) / tbr > 0.01;
}
