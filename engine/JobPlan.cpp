/*
 * Turns an input's reading and the user's choices into one plan, then turns that plan and a single
 * run's encoder, pass and paths into the argument list for that run.
 */
#include "engine/JobPlan.h"

#include "engine/CommandLine.h"

#include <QFileInfo>

#include <algorithm>

JobPlan planJob(const InputInfo &info, const QString &inputPath, const QString &outputPath,
                QualityLevel quality, int maxShortSide, int sizeLimitMb)
{
    JobPlan plan;
    plan.inputPath = inputPath;
    plan.outputPath = outputPath;
    plan.quality = quality;
    plan.maxShortSide = maxShortSide;
    // A negative limit becomes 0, so limited() is false and no size plan is made.
    plan.sizeLimitMb = std::max(sizeLimitMb, 0);
    // suffix() is what follows the last dot: "mp4" for "a.b.mp4".
    plan.streams = planStreams(info, QFileInfo(outputPath).suffix());
    if (plan.limited()) {
        plan.size = planJobSize(info, inputPath, outputPath, plan.sizeLimitMb, maxShortSide);
        // A fitting size plan overrides the audio choice of planStreams() both ways: copyAudio
        // clears reencodeAudio, its absence sets it.
        if (plan.size.verdict == SizeVerdict::Fits)
            plan.streams.reencodeAudio = !plan.size.copyAudio;
    }
    return plan;
}

LimitPass firstLimitPass(Encoder encoder)
{
    return usesTwoPasses(encoder) ? LimitPass::AtQuality : LimitPass::Single;
}

QStringList runArguments(const JobPlan &plan, const RunTarget &run)
{
    EncodeSettings settings;
    settings.maxShortSide = plan.maxShortSide;
    settings.temporaryPath = run.temporaryPath;
    // plan.size is filled only under a limit; otherwise these settings keep their defaults.
    if (plan.limited()) {
        settings.rateArguments = targetVideoArguments(
            run.encoder, plan.quality, plan.size.videoKbps, run.pass, run.passLog,
            compressedPictureRate(plan.streams.video, plan.maxShortSide));
        settings.aacKbps = plan.size.aacKbps;
        if (run.pass == LimitPass::Analysis)
            settings.analysisPath = run.analysisPath;
    }
    return jobArguments(plan.inputPath, plan.outputPath, run.encoder, plan.quality, plan.streams,
                        settings);
}
