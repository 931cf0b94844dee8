#pragma once

#include "encoders/Encoder.h"
#include "encoders/EncoderArguments.h"
#include "engine/Containers.h"
#include "engine/InputInfo.h"
#include "engine/SizeTarget.h"

#include <QString>
#include <QStringList>

// What a job makes of the reading of its input before it encodes: the streams it writes and,
// under a limit, its size plan. The job and the prediction of it start from the same plan, so
// that a sample is encoded exactly as the job will be.
struct JobPlan
{
    QString inputPath;
    QString outputPath;
    QualityLevel quality = 1;
    int maxShortSide = 0;
    int sizeLimitMb = 0; // 0: none
    // reencodeAudio: as the first attempt writes the audio (under a limit, as its plan says).
    StreamPlan streams;
    // Under a limit; a verdict other than Fits refuses the job.
    SizePlan size;

    bool limited() const { return sizeLimitMb > 0; }
};

JobPlan planJob(const InputInfo &info, const QString &inputPath, const QString &outputPath,
                QualityLevel quality, int maxShortSide, int sizeLimitMb);

// One run of one encoder's attempt.
struct RunTarget
{
    Encoder encoder = Encoder::X264;
    // Under a limit: which of the encoder's runs (a two-pass encoder starts AtQuality).
    LimitPass pass = LimitPass::Single;
    QString passLog;      // the two passes' statistics files begin with this
    QString analysisPath; // the analysis pass's throwaway file
    // Where the compressed file is written; empty: the default temporary name of outputPath.
    QString temporaryPath;
};

// The pass an encoder's first run under a limit is: x264 at the quality, the others capped.
LimitPass firstLimitPass(Encoder encoder);

// The complete argument list of one run of the job.
QStringList runArguments(const JobPlan &plan, const RunTarget &run);
