#include "engine/RunEnd.h"

#include <algorithm>
#include <cmath>

namespace {

RunDecision decideAnalysisEnd(const RunFacts &facts)
{
    // The analysis writes no video: a stop keeps nothing, however the run ended.
    if (facts.stopAsked)
        return RunDecision::Cancel;
    if (facts.failedToStart)
        return RunDecision::FailToStart;
    // It writes its statistics and its throwaway file into the destination's folder.
    if (facts.writeProblem != WriteProblem::None)
        return RunDecision::FailStatisticsWrite;
    if (!facts.clean)
        return facts.inputReadError ? RunDecision::FailInputRead : RunDecision::FailAttempt;
    return RunDecision::FinalPass;
}

bool overLimit(const RunFacts &facts)
{
    return facts.pass == LimitPass::AtQuality && facts.limitBytes > 0 &&
           facts.fileBytes > facts.limitBytes;
}

} // namespace

RunDecision decideRunEnd(const RunFacts &facts)
{
    if (facts.pass == LimitPass::Analysis)
        return decideAnalysisEnd(facts);
    if (facts.failedToStart)
        return RunDecision::FailToStart;

    const bool haveFile = facts.fileExists && facts.fileBytes > 0;
    if (facts.stopSent) {
        // What ffmpeg closed itself after a stop is read back; a run that had encoded all of
        // the input before the stop reached it is the whole result (unless, at the quality
        // level, it is over the limit: then it goes as a part, which the limit refuses).
        if (!facts.clean || facts.writeProblem != WriteProblem::None || !haveFile)
            return RunDecision::Cancel;
        if (facts.ranToEnd && !overLimit(facts))
            return RunDecision::Verify;
        return facts.positionSec > 0 ? RunDecision::VerifyPart : RunDecision::Cancel;
    }

    // Another encoder would fill the same disk.
    if (facts.writeProblem == WriteProblem::DiskFull)
        return RunDecision::FailDiskFull;
    if (facts.abandoned)
        return facts.stopAsked ? RunDecision::Cancel : RunDecision::TwoPasses;
    // ffmpeg exits with 0 even when writing the index failed at the very end.
    if (facts.writeProblem == WriteProblem::Failed)
        return RunDecision::FailWrite;
    // A read error of the input with a file to show goes to the reading: what was saved may be
    // a video. Without one it is the input's failure, whatever the encoder.
    if (facts.inputReadError && (!facts.clean || !haveFile))
        return RunDecision::FailInputRead;
    if (!facts.clean) {
        if (facts.stopAsked)
            return RunDecision::Cancel;
        // x264 ends at once when the statistics of the first pass do not match what the
        // second one sees.
        if (facts.pass == LimitPass::Final && facts.statisticsRefused)
            return RunDecision::FailStatistics;
        return RunDecision::RetryOrFailAttempt;
    }
    if (!facts.fileExists)
        return RunDecision::FailFileGone;
    if (facts.fileBytes == 0)
        return RunDecision::FailEmptyFile;
    if (overLimit(facts))
        return facts.stopAsked ? RunDecision::Cancel : RunDecision::TwoPasses;
    // A stop that came while ffmpeg was finishing the file changes nothing.
    return RunDecision::Verify;
}

int stopDrainLimitMs(double positionSec, qint64 runMs)
{
    double drainMs = StopDrainCapMs;
    if (positionSec > 0 && runMs > 0) {
        const double speed = positionSec / (double(runMs) / 1000.0);
        drainMs = std::min(double(StopDrainCapMs), StopDrainVideoSec / speed * 1000.0);
    }
    return int(std::ceil(drainMs)) + StopDrainGraceMs;
}
