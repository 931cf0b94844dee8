#include "engine/SizeTarget.h"

#include "engine/Containers.h"
#include "engine/MatroskaAttachments.h"
#include "engine/Scaling.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Compressor", text);
}

// A length the maths can divide by: positive and finite.
bool usableDuration(double seconds)
{
    return seconds > 0 && std::isfinite(seconds);
}

// The streams' bitrate (video and audio together) that a limit leaves over the length, after
// what is copied as it is; negative when that alone takes the limit.
double payloadKbps(const SizeTargetInput &input)
{
    const ContainerOverhead overhead = containerOverhead(input.extension);
    const double room = double(input.targetBytes) - FixedOverheadBytes - double(input.keptBytes);
    const double totalKbps = room * 8 / input.durationSec / 1000;
    return (totalKbps * RateSafety - overhead.kbps) / (1 + overhead.share) - input.keptKbps;
}

// The limit, in whole MB, that leaves the streams payload kbps: the inverse of payloadKbps,
// bounded by the largest limit there is.
int limitForPayload(const SizeTargetInput &input, double payload)
{
    const ContainerOverhead overhead = containerOverhead(input.extension);
    const double totalKbps =
        ((payload + input.keptKbps) * (1 + overhead.share) + overhead.kbps) / RateSafety;
    const double bytes =
        totalKbps * 1000 * input.durationSec / 8 + FixedOverheadBytes + double(input.keptBytes);
    const double mb = std::ceil(bytes / BytesPerMb);
    if (!(mb < MaxSizeLimitMb))
        return MaxSizeLimitMb + 1;
    return std::max(int(mb), 0);
}

// The copied audio's bitrate, or -1 when the audio cannot be copied or its bitrate is unknown.
int copiedAudioKbps(const SizeTargetInput &input)
{
    if (!input.audioCopyFits)
        return -1;
    // Each stream's rate bounded like the video's, so that a sum of hostile values stays an int.
    int total = 0;
    for (const int rate : input.audioKbps) {
        if (rate <= 0)
            return -1;
        total += std::min(rate, MaxVideoKbps);
    }
    return total;
}

// The least that the audio can take: copied where that is smaller than the least AAC.
int leastAudioKbps(const SizeTargetInput &input)
{
    const int least = int(input.audioKbps.size()) * MinAudioKbps;
    const int copied = copiedAudioKbps(input);
    return copied >= 0 ? std::min(copied, least) : least;
}

// Audio of the plan for streams that leave the video at least minVideo of payload.
void chooseAudio(const SizeTargetInput &input, double payload, int minVideo, SizePlan &plan)
{
    const int streams = int(input.audioKbps.size());
    const int copied = copiedAudioKbps(input);
    if (streams == 0 ||
        (copied >= 0 && copied <= payload * MaxCopiedAudioShare && payload - copied >= minVideo)) {
        plan.copyAudio = true;
        plan.aacKbps = streams > 0 ? aacKbpsWithin(copied / streams) : 0;
        plan.audioKbps = std::max(copied, 0);
        return;
    }
    // Never more than the richest stream had: a higher bitrate would not bring it back.
    int sourceCeiling = -1;
    for (const int rate : input.audioKbps)
        sourceCeiling = rate > 0 ? std::max(sourceCeiling, rate) : sourceCeiling;
    int chosen = MinAudioKbps;
    for (const int rate : aacBitratesKbps()) {
        const bool withinShare = streams * rate <= payload * ConvertedAudioShare;
        const bool leavesVideo = payload - streams * rate >= minVideo;
        const bool belowSource =
            sourceCeiling <= 0 || rate <= std::max(sourceCeiling, MinAudioKbps);
        if (withinShare && leavesVideo && belowSource) {
            chosen = rate;
            break;
        }
    }
    // Where the copy takes less than the least AAC (a thin mono track), the copy is kept.
    if (copied >= 0 && copied <= streams * chosen && payload - copied >= minVideo) {
        plan.copyAudio = true;
        plan.aacKbps = aacKbpsWithin(copied / streams);
        plan.audioKbps = copied;
        return;
    }
    plan.copyAudio = false;
    plan.aacKbps = chosen;
    plan.audioKbps = streams * chosen;
}

SizePlan planAtResolution(const SizeTargetInput &input)
{
    SizePlan plan;
    plan.picture = scaledSize(input.picture, input.maxShortSide);
    if (!usableDuration(input.durationSec)) {
        plan.verdict = SizeVerdict::NoDuration;
        return plan;
    }
    const double payload = payloadKbps(input);
    const int minVideo = minimumVideoKbps(plan.picture, input.fps);
    const int leastAudio = leastAudioKbps(input);
    plan.smallestMb =
        std::clamp(limitForPayload(input, minVideo + leastAudio), MinSizeLimitMb, MaxSizeLimitMb);
    if ((input.keptBytes > 0 || input.keptKbps > 0) && payload <= 0) {
        plan.verdict = SizeVerdict::KeptTooLarge;
        return plan;
    }
    if (leastAudio > 0 && payload <= leastAudio) {
        plan.verdict = SizeVerdict::AudioTooLarge;
        return plan;
    }
    if (payload - leastAudio < minVideo) {
        plan.verdict = SizeVerdict::VideoTooSmall;
        return plan;
    }
    chooseAudio(input, payload, minVideo, plan);
    double video = payload - plan.audioKbps;
    if (input.inputKbps > 0)
        video =
            std::min(video, std::max(double(minVideo), double(input.inputKbps - plan.audioKbps)));
    plan.videoKbps = int(std::clamp(video, double(minVideo), double(MaxVideoKbps)));
    plan.smallestMb = 0;
    return plan;
}

} // namespace

int validSizeLimitMb(int mb)
{
    return mb >= MinSizeLimitMb && mb <= MaxSizeLimitMb ? mb : DefaultSizeLimitMb;
}

const QList<int> &aacBitratesKbps()
{
    static const QList<int> rates{128, 96, 64, 48, MinAudioKbps};
    return rates;
}

int aacKbpsWithin(int kbpsPerStream)
{
    for (const int rate : aacBitratesKbps()) {
        if (rate <= kbpsPerStream)
            return rate;
    }
    return MinAudioKbps;
}

int minimumVideoKbps(const QSize &picture, double fps)
{
    if (!picture.isValid() || picture.isEmpty())
        return MinVideoKbpsFloor;
    const double frames = fps > 0 ? std::min(fps, 30.0) : 30.0;
    const double kbps =
        double(picture.width()) * picture.height() * frames * MinBitsPerPixel / 1000;
    return std::max(MinVideoKbpsFloor, int(std::ceil(std::min(kbps, double(MaxVideoKbps)))));
}

ContainerOverhead containerOverhead(const QString &extension)
{
    switch (containerClass(extension)) {
    case ContainerClass::Matroska:
        return {6, 0.002};
    case ContainerClass::Avi:
        return {28, 0.005};
    case ContainerClass::MpegTs:
        // 188-byte packets: a header each, and a padded packet at the end of every frame.
        return {80, 0.025};
    case ContainerClass::Asf:
        return {18, 0.012};
    case ContainerClass::Flv:
        return {14, 0.003};
    case ContainerClass::Mp4Family:
    case ContainerClass::Mov:
    case ContainerClass::Other:
        break;
    }
    return {10, 0.003};
}

SizeTargetInput sizeTargetInput(const InputInfo &info, const StreamPlan &plan,
                                const QString &extension, int limitMb, int maxShortSide)
{
    SizeTargetInput input;
    input.targetBytes = qint64(limitMb) * BytesPerMb;
    input.durationSec = info.durationSec;
    input.extension = extension;
    input.picture = displaySize(plan.video);
    input.fps = plan.video.fps;
    input.maxShortSide = maxShortSide;
    // Every audio stream goes into the result.
    const QList<StreamInfo> audio = info.streamsOf(StreamType::Audio);
    for (const StreamInfo &stream : audio)
        input.audioKbps.append(stream.bitrateKbps > 0 ? stream.bitrateKbps : -1);
    input.audioCopyFits = !plan.reencodeAudio;
    input.inputKbps = info.bitrateKbps;
    const QList<StreamInfo> subtitles = info.streamsOf(StreamType::Subtitle);
    for (const SubtitlePlan &subtitle : plan.subtitles) {
        const int known =
            subtitle.ordinal < subtitles.size() ? subtitles.at(subtitle.ordinal).bitrateKbps : -1;
        const int allowance =
            isTextSubtitle(subtitle.codec) ? TextSubtitleKbps : PictureSubtitleKbps;
        input.keptKbps += known > 0 ? std::max(known, allowance) : allowance;
    }
    return input;
}

SizePlan planSizeTarget(const SizeTargetInput &input)
{
    SizePlan plan = planAtResolution(input);
    if (plan.verdict != SizeVerdict::VideoTooSmall)
        return plan;
    const int shortSide = std::min(plan.picture.width(), plan.picture.height());
    for (const int choice : resolutionChoices()) {
        if (choice <= 0 || choice >= shortSide)
            continue;
        SizeTargetInput smaller = input;
        smaller.maxShortSide = choice;
        if (planAtResolution(smaller).verdict == SizeVerdict::Fits) {
            plan.resolution = choice;
            break;
        }
    }
    return plan;
}

SizePlan planJobSize(const InputInfo &info, const QString &inputPath, const QString &outputPath,
                     int limitMb, int maxShortSide)
{
    const QString extension = QFileInfo(outputPath).suffix();
    const StreamPlan streams = planStreams(info, extension);
    SizeTargetInput input = sizeTargetInput(info, streams, extension, limitMb, maxShortSide);
    if (streams.keepAttachments)
        input.keptBytes = std::max<qint64>(matroskaAttachmentBytes(inputPath), 0);
    return planSizeTarget(input);
}

SizeGuide planSizeGuide(const InputInfo &info, const QString &inputPath, const QString &outputPath,
                        int limitMb, int maxShortSide)
{
    SizeGuide guide;
    guide.plan = planJobSize(info, inputPath, outputPath, limitMb, maxShortSide);
    if (guide.plan.verdict == SizeVerdict::NoDuration)
        return guide;
    // The least limit at a resolution is the boundary that a refusal of the least limit names.
    const auto smallestAt = [&](int resolution) {
        const SizePlan least = planJobSize(info, inputPath, outputPath, MinSizeLimitMb, resolution);
        return least.verdict == SizeVerdict::Fits ? MinSizeLimitMb : least.smallestMb;
    };
    guide.smallestMb = smallestAt(maxShortSide);
    const QSize picture = guide.plan.picture;
    if (!picture.isValid())
        return guide;
    const int shortSide = std::min(picture.width(), picture.height());
    int smaller = guide.plan.resolution;
    if (smaller <= 0) {
        for (const int choice : resolutionChoices()) {
            if (choice > 0 && choice < shortSide) {
                smaller = choice;
                break;
            }
        }
    }
    if (smaller <= 0)
        return guide;
    const int smallerMb = smallestAt(smaller);
    if (smallerMb < guide.smallestMb) {
        guide.smallerResolution = smaller;
        guide.smallerResolutionMb = smallerMb;
    }
    return guide;
}

QString encodingStatusText(Encoder encoder, LimitPass pass)
{
    const QString name = encoderDisplayName(encoder);
    switch (pass) {
    case LimitPass::Single:
        break;
    case LimitPass::AtQuality:
        return tr("%1 で圧縮中…（選んだ画質で）").arg(name);
    case LimitPass::Analysis:
        return tr("%1 でサイズに収めるための下調べ（1/2）").arg(name);
    case LimitPass::Final:
        return tr("%1 でサイズに収めて圧縮中（2/2）").arg(name);
    }
    return tr("%1 で圧縮中…").arg(name);
}

double firstPassShare(const QSize &picture)
{
    const int shortSide = picture.isValid() ? std::min(picture.width(), picture.height()) : 720;
    if (shortSide < 600)
        return FirstPassShare480;
    if (shortSide < 900)
        return FirstPassShare720;
    return FirstPassShare1080;
}

bool firstPassLikelyFits(qint64 writtenBytes, double fraction, qint64 limitBytes)
{
    if (fraction < SizeForecastFrom || writtenBytes <= 0 || limitBytes <= 0)
        return true;
    return double(writtenBytes) / std::min(fraction, 1.0) <= double(limitBytes);
}

std::optional<ProgressEstimate> passProgress(const QString &outTimeUs, double durationSec,
                                             LimitPass pass, qint64 elapsedMs, qint64 analysisMs,
                                             double share, double startPercent, double qualitySpeed)
{
    std::optional<ProgressEstimate> estimate = estimateProgress(outTimeUs, durationSec, elapsedMs);
    if (!estimate || estimate->percent < 0 || pass == LimitPass::Single ||
        pass == LimitPass::AtQuality)
        return estimate;
    share = std::clamp(share, 0.05, 0.95);
    startPercent = std::clamp(startPercent, 0.0, 99.0);
    const double room = 100 - startPercent;
    const double fraction = estimate->percent / 100;
    if (pass == LimitPass::Analysis) {
        estimate->percent = startPercent + room * share * fraction;
        double own = -1;
        if (estimate->remainingSec >= 0) {
            // The final pass is expected to take what the share says of this one's time.
            const double analysisSec = elapsedMs / 1000.0 + estimate->remainingSec;
            own = estimate->remainingSec + analysisSec * (1 - share) / share;
        }
        if (qualitySpeed > 0) {
            // The analysis works as the run at the quality level did (both build x264's
            // macroblock tree), so that run's speed gives the two passes' time from their
            // start; the pass's own speed takes over as it does in the final pass.
            const double analysisSec = durationSec / qualitySpeed;
            const double expected =
                analysisSec * (1 - fraction) + analysisSec * (1 - share) / share;
            if (own < 0 || fraction <= FinalPassOwnSpeedFrom)
                own = expected;
            else if (fraction < 2 * FinalPassOwnSpeedFrom)
                own = (2 - fraction / FinalPassOwnSpeedFrom) * expected +
                      (fraction / FinalPassOwnSpeedFrom - 1) * own;
        }
        // A very slow start would overflow the integer.
        if (own >= 0)
            estimate->remainingSec = qlonglong(std::min(own, 1e12));
        return estimate;
    }
    estimate->percent = startPercent + room * (share + (1 - share) * fraction);
    if (analysisMs <= 0)
        return estimate;
    // Early in the final pass its own speed says little (the encoder is still filling its
    // look-ahead); the analysis pass's time and the share say it until a tenth of the way,
    // then its own speed takes over gradually.
    const double expected = analysisMs / 1000.0 * (1 - share) / share * (1 - fraction);
    if (estimate->remainingSec < 0 || fraction <= FinalPassOwnSpeedFrom) {
        estimate->remainingSec = qlonglong(expected);
    } else if (fraction < 2 * FinalPassOwnSpeedFrom) {
        const double weight = fraction / FinalPassOwnSpeedFrom - 1;
        estimate->remainingSec =
            qlonglong((1 - weight) * expected + weight * double(estimate->remainingSec));
    }
    return estimate;
}
