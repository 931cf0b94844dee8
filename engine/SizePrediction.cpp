/*
 * Turns the measurements of short encodes into a forecast of the whole job's size and time.
 * readSampleStatsLine() collects frame statistics into a SampleMeasure, while predictionInput()
 * supplies from the plan what the pieces cannot tell: length, audio and kept streams.
 * forecastJob() joins the two, and its forecast goes to predictedFit() and then, with that
 * verdict, to predictedJobSec(). remainingFromPrediction() later blends the predicted time with
 * the running job's own estimate. Unknown values travel as -1, or as a forecast of 0 bytes, and
 * each step passes them on instead of failing.
 */
#include "engine/SizePrediction.h"

#include "engine/Containers.h"
#include "engine/JobPlan.h"
#include "engine/MatroskaAttachments.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

bool indexMovedToFront(const QString &extension)
{
    const QString suffix = extension.toLower();
    return suffix == QLatin1String("mp4") || suffix == QLatin1String("mov") ||
           suffix == QLatin1String("m4v");
}

// The video bytes a piece stands for, and the key frames it had on top of what the same time
// in the middle of the job has: the one it starts on.
struct PieceVideo
{
    double seconds = 0;
    double steadyBytes = 0; // without the piece's first key frame
    double keyFrameBytes = 0;
    double framesPerSec = 0;
};

// audioBytesPerSec matters only for a sample without frame statistics, where audio has to be
// subtracted from the file's size. The caller must have ruled out a sampledSec of 0, since the
// frame rate divides by it.
PieceVideo pieceVideo(const SampleMeasure &sample, double audioBytesPerSec, bool wholeClip)
{
    PieceVideo piece;
    piece.seconds = sample.sampledSec;
    if (sample.hasFrameStats()) {
        piece.keyFrameBytes = sample.intra.averageBytes;
        // A whole clip keeps its first key frame, because the job has that one too. A piece loses
        // one key frame of average size here, and forecastJob() adds back the number the full
        // length needs.
        piece.steadyBytes = double(sample.videoBytes()) - (wholeClip ? 0 : piece.keyFrameBytes);
        piece.framesPerSec = (sample.intra.frames + sample.inter.frames) / sample.sampledSec;
    } else {
        // Without frame types the file's bytes, less its audio and headers, are the video.
        piece.steadyBytes = std::max(0.0, double(sample.fileBytes - PredictedHeaderBytes) -
                                              audioBytesPerSec * sample.sampledSec);
    }
    return piece;
}

} // namespace

qint64 SampleMeasure::videoBytes() const
{
    // Here 0 means that the encoder reported nothing, not that the video is empty, so callers
    // check hasFrameStats() first.
    if (!hasFrameStats())
        return 0;
    return qint64(
        std::llround(intra.frames * intra.averageBytes + inter.frames * inter.averageBytes));
}

double steadyEncodeSec(const QList<ProgressMark> &marks, double sampledSec)
{
    if (marks.size() < 2 || sampledSec <= 0)
        return -1;
    const ProgressMark &first = marks.first();
    const ProgressMark &last = marks.last();
    const double moved = last.positionSec - first.positionSec;
    if (last.atMs - first.atMs < MinSteadySpanMs || moved <= 0)
        return -1;
    // Reports at 200 ms (0.2 s of video) and 700 ms (1.2 s) show 1 s of video taking 0.5 s, so a 2
    // s piece gets 1 s.
    return sampledSec * (last.atMs - first.atMs) / 1000.0 / moved;
}

bool readSampleStatsLine(const QString &line, SampleMeasure &measure)
{
    // Compiled once and reused for each line. A letter I, P or B must follow "frame ", so ffmpeg's
    // progress lines ("frame=  57") do not match.
    static const QRegularExpression frameStats(
        QStringLiteral("\\bframe ([IPB]):\\s*(\\d+)\\s+Avg QP:\\s*[0-9.]+\\s+size:\\s*(\\d+)"));
    const QRegularExpressionMatch match = frameStats.match(line);
    if (!match.hasMatch())
        return false;
    const int frames = match.captured(2).toInt();
    const double bytes = match.captured(3).toDouble();
    // The average is weighted by frame count: 10 P frames of 100 bytes and then 30 B frames of 20
    // give 1600 / 40 = 40 bytes. Because lines add up, each run needs a fresh measure.
    FrameTypeStats &stats = match.captured(1) == QLatin1String("I") ? measure.intra : measure.inter;
    // P and B frames are pooled: their bytes are what counts.
    const double total = stats.frames * stats.averageBytes + frames * bytes;
    stats.frames += frames;
    stats.averageBytes = stats.frames > 0 ? total / stats.frames : 0;
    return true;
}

PredictionInput predictionInput(const InputInfo &info, const JobPlan &plan)
{
    PredictionInput input;
    input.durationSec = info.durationSec;
    input.extension = QFileInfo(plan.outputPath).suffix();
    // The streams as planned for the container; the plan's own may convert the audio for a
    // limit.
    const SizeTargetInput sizes =
        sizeTargetInput(info, planStreams(info, input.extension), input.extension, plan.sizeLimitMb,
                        plan.maxShortSide);
    input.keptKbps = sizes.keptKbps;
    // A negative result counts as no attachments, so that it cannot shrink the forecast.
    if (plan.streams.keepAttachments)
        input.keptBytes = std::max<qint64>(matroskaAttachmentBytes(plan.inputPath), 0);

    // Converted audio has a known rate whatever the source states, so this returns before the
    // stated rates are looked at. The plan's AAC rate applies only when a limit is set and the
    // plan fits it; otherwise the default does.
    if (plan.streams.reencodeAudio) {
        const bool planned = plan.limited() && plan.size.verdict == SizeVerdict::Fits;
        input.audioKbps =
            int(sizes.audioKbps.size()) * (planned ? plan.size.aacKbps : EncodeSettings().aacKbps);
        return input;
    }
    input.audioKbps = 0;
    // One stream without a stated rate makes the whole sum unknown: the partial sum is dropped and
    // -1 makes forecastJob() estimate the audio from the pieces.
    for (const int rate : sizes.audioKbps) {
        if (rate <= 0) {
            input.audioKbps = -1;
            break;
        }
        input.audioKbps += rate;
    }
    return input;
}

SizeForecast forecastJob(const PredictionInput &input)
{
    SizeForecast forecast;
    const double length = input.durationSec;
    if (!(length > 0) || !std::isfinite(length))
        return forecast;
    QList<SampleMeasure> samples;
    for (const SampleMeasure &sample : input.samples) {
        // The divisions by sampledSec further down rely on this filter.
        if (sample.sampledSec > 0 && sample.fileBytes > 0)
            samples.append(sample);
    }
    if (samples.isEmpty())
        return forecast;

    const ContainerOverhead overhead = containerOverhead(input.extension);
    // A copied stream of unknown rate is read from the pieces: what their files hold beyond
    // the video, the headers and the container's share.
    double audioBytesPerSec = std::max(input.audioKbps, 0) * 1000.0 / 8;
    if (input.audioKbps < 0) {
        double rest = 0;
        double seconds = 0;
        for (const SampleMeasure &sample : std::as_const(samples)) {
            if (!sample.hasFrameStats())
                continue;
            const double streams =
                double(sample.fileBytes - PredictedHeaderBytes) / (1 + overhead.share) -
                overhead.kbps * 1000.0 / 8 * sample.sampledSec;
            // Clamped for each piece, so that one whose estimate falls below its video cannot
            // cancel audio found in the others.
            rest += std::max(0.0, streams - double(sample.videoBytes()));
            seconds += sample.sampledSec;
        }
        // Without frame statistics in any piece the rate stays 0, and pieceVideo() then leaves the
        // audio's bytes within the video's, where they are scaled by length all the same.
        audioBytesPerSec = seconds > 0 ? rest / seconds : 0;
    }

    // The video: the pieces' steady bytes per second over the length, and the key frames that
    // the length has.
    double seconds = 0;
    double steadyBytes = 0;
    double keyFrameBytes = 0;
    double frames = 0;
    int withStats = 0;
    QList<double> rates;
    for (const SampleMeasure &sample : std::as_const(samples)) {
        const PieceVideo piece = pieceVideo(sample, audioBytesPerSec, input.wholeClip);
        seconds += piece.seconds;
        steadyBytes += piece.steadyBytes;
        rates.append(piece.steadyBytes / piece.seconds);
        if (sample.hasFrameStats()) {
            keyFrameBytes += piece.keyFrameBytes;
            frames += piece.framesPerSec * piece.seconds;
            ++withStats;
        }
    }
    double videoBytes = steadyBytes / seconds * length;
    if (!input.wholeClip && withStats > 0) {
        const double framesPerSec = frames / seconds;
        // At 30 frames per second, 60 s hold 1800 frames; 1800 / 250 = 7.2 is rounded up to 8 key
        // frames, each counted at the pieces' average size.
        const double keyFrames = std::ceil(length * framesPerSec / KeyFrameIntervalFrames);
        videoBytes += keyFrameBytes / withStats * keyFrames;
    }

    const double audioBytes = audioBytesPerSec * length;
    const double keptBytes = input.keptKbps * 1000.0 / 8 * length + double(input.keptBytes);
    const double streams = videoBytes + audioBytes + keptBytes;
    const double total =
        streams * (1 + overhead.share) + overhead.kbps * 1000.0 / 8 * length + PredictedHeaderBytes;
    forecast.bytes = qint64(std::llround(total));

    // The pieces' spread: twice the standard error of their mean rate, carried over to the
    // video's share of the file.
    double spread = 0;
    // A single rate has no spread, and the division by size - 1 needs two. Rates of 90, 100 and
    // 110 have a deviation of 10, so the spread is 2 × 10 / 100 / √3, about 11.5 % of the video's
    // bytes.
    if (rates.size() > 1) {
        const double mean = std::accumulate(rates.cbegin(), rates.cend(), 0.0) / rates.size();
        double squares = 0;
        for (const double rate : std::as_const(rates))
            squares += (rate - mean) * (rate - mean);
        const double deviation = std::sqrt(squares / (rates.size() - 1));
        if (mean > 0)
            spread = 2 * deviation / mean / std::sqrt(double(rates.size())) * videoBytes;
    }
    // However much the pieces disagree, the low end stays at half the forecast or above, so it
    // cannot turn negative.
    forecast.lowBytes = qint64(std::llround(std::max(total - spread, total * 0.5)));
    forecast.highBytes = qint64(std::llround(total + spread));
    forecast.showRange = spread >= total * RangeShownFrom;

    // The time: one run's start, the length at the pieces' speed, the reading of the result and
    // the index's move.
    double encodeSec = 0;
    double startSec = 0;
    int timed = 0;
    for (const SampleMeasure &sample : std::as_const(samples)) {
        if (sample.runSec <= 0)
            continue;
        const double speed = sample.speed > 0 ? sample.speed : sample.sampledSec / sample.runSec;
        // The encode time is capped at the run's own time, which keeps the start time derived from
        // it at zero or more.
        const double encode = std::min(
            sample.steadySec > 0 ? sample.steadySec : sample.sampledSec / speed, sample.runSec);
        encodeSec += encode;
        startSec += sample.runSec - encode;
        ++timed;
    }
    if (timed > 0) {
        double sampled = 0;
        // Only pieces that were timed count, to match encodeSec; adding the others would make the
        // encode look faster than it was.
        for (const SampleMeasure &sample : std::as_const(samples))
            sampled += sample.runSec > 0 ? sample.sampledSec : 0;
        const double start = startSec / timed;
        // A whole clip has already been encoded in full, so its time is not scaled.
        forecast.seconds =
            input.wholeClip ? encodeSec + start : encodeSec / sampled * length + start;
        // The reading of the result costs about a run's start.
        forecast.seconds += start;
        if (indexMovedToFront(input.extension))
            forecast.seconds += total / IndexMoveBytesPerSec;
    }
    return forecast;
}

PredictedFit predictedFit(const SizeForecast &forecast, qint64 limitBytes)
{
    if (!forecast.isValid() || limitBytes <= 0)
        return PredictedFit::Unknown;
    const double bytes = double(forecast.bytes);
    // A forecast of 100 MB with a narrow range gets a margin of 25 MB: a limit below 75 MB is
    // Over, one above 125 MB is Under, and anything from 75 to 125 MB is Near.
    const double margin = std::max(
        bytes * PredictionErrorShare,
        double(std::max(forecast.highBytes - forecast.bytes, forecast.bytes - forecast.lowBytes)));
    if (bytes - margin > double(limitBytes))
        return PredictedFit::Over;
    if (bytes + margin < double(limitBytes))
        return PredictedFit::Under;
    return PredictedFit::Near;
}

double predictedJobSec(const SizeForecast &forecast, PredictedFit fit, bool twoPasses,
                       const QSize &picture)
{
    if (forecast.seconds <= 0)
        return -1;
    if (fit != PredictedFit::Over || !twoPasses)
        return forecast.seconds;
    // The forecast covers only the second pass, which is the part left after the analysis. With an
    // analysis share of 0.2, 80 s become 80 / 0.8 = 100 s.
    return forecast.seconds / (1 - firstPassShare(picture));
}

qlonglong remainingFromPrediction(double predictedSec, double fraction, qlonglong ownRemainingSec)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (predictedSec <= 0)
        return ownRemainingSec;
    const double fromPrediction = predictedSec * (1 - fraction);
    if (ownRemainingSec < 0)
        return qlonglong(std::llround(fromPrediction));
    // For a prediction of 100 s at fraction 0.05, 95 s remain and the weight is 0.5; an own
    // estimate of 115 s then gives 105 s.
    const double weight = std::min(fraction / OwnSpeedFullFrom, 1.0);
    return qlonglong(
        std::llround((1 - weight) * fromPrediction + weight * double(ownRemainingSec)));
}
