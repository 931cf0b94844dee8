/*
 * Turns an encoder, a quality level and optionally a size limit into ffmpeg's video options. Both
 * builders look up the encoder's table row and have encoderArguments fill the slots of its lists.
 * A quality level becomes a constant-quality value and, for rows with bits per pixel, also a
 * bitrate, which in turn caps the rate of a size limit. Nothing is kept between calls.
 */
#include "encoders/EncoderArguments.h"

#include <algorithm>
#include <cmath>

namespace {

// The index of a level in the bits-per-pixel table; unknown levels are standard.
int levelIndex(QualityLevel quality)
{
    // The result indexes a three-element array through at(), which throws outside 0 to 2.
    return quality >= 0 && quality <= 2 ? quality : 1;
}

QString kbps(int value)
{
    return QStringLiteral("%1k").arg(value);
}

} // namespace

int qualityValue(QualityLevel quality)
{
    // A lower value means better quality and a larger file.
    switch (quality) {
    case 0:
        return 20;
    case 2:
        return 28;
    default:
        return 23;
    }
}

int qualityKbps(Encoder encoder, QualityLevel quality, const PictureRate &rate)
{
    const EncoderSpec *row = encoderSpec(encoder);
    // Zero tells callers that the level sets no bitrate.
    if (!row || row->bitsPerPixel.at(levelIndex(quality)) <= 0)
        return 0;
    const QSize picture = rate.picture.isValid() && !rate.picture.isEmpty()
                              ? rate.picture
                              : QSize(AssumedWidth, AssumedHeight);
    const double fps = rate.fps > 0 ? rate.fps : 30;
    // 60 frames a second count as 30 + 30 / 2 = 45, while 24 stay 24. At 1920 x 1080 and 0.08
    // bits, 45 frames give 7465 kb/s.
    const double frames = std::min(fps, 30.0) + std::max(fps - 30, 0.0) / 2;
    double kbps = double(picture.width()) * picture.height() * frames *
                  row->bitsPerPixel.at(levelIndex(quality)) / 1000;
    if (rate.sourceKbps > 0)
        kbps = std::min(kbps, double(rate.sourceKbps));
    // The minimum comes after the source's cap, so a 40 kb/s source still gets 64.
    return std::max(MinQualityKbps, int(std::ceil(kbps)));
}

QStringList videoArguments(Encoder encoder, QualityLevel quality, const PictureRate &rate)
{
    const EncoderSpec *row = encoderSpec(encoder);
    if (!row)
        return {};
    // Rows with a quality value get "0k" for Rate here, which goes unused because their quality
    // lists lack that slot.
    return encoderArguments(*row, row->quality,
                            {{EncoderSlot::Quality, QString::number(qualityValue(quality))},
                             {EncoderSlot::Rate, kbps(qualityKbps(encoder, quality, rate))}});
}

bool usesTwoPasses(Encoder encoder)
{
    const EncoderSpec *row = encoderSpec(encoder);
    return row && row->twoPassLimit;
}

QStringList targetVideoArguments(Encoder encoder, QualityLevel quality, int videoKbps,
                                 LimitPass pass, const QString &passLogPrefix,
                                 const PictureRate &rate)
{
    const EncoderSpec *row = encoderSpec(encoder);
    if (!row)
        return {};
    // A two-pass encoder's first run is the quality's own encode.
    if (row->twoPassLimit && (pass == LimitPass::AtQuality || pass == LimitPass::Single))
        return videoArguments(encoder, quality, rate);
    // Where the quality level is itself a bitrate, a limit that leaves more would only make a
    // larger file than the level asks for.
    if (const int levelKbps = qualityKbps(encoder, quality, rate); levelKbps > 0)
        videoKbps = std::min(videoKbps, levelKbps);
    const QStringList rateControl = row->limitAfterQuality ? row->quality + row->limit : row->limit;
    // The buffer follows the rate as lowered above: 2000 kb/s gives "4000k".
    return encoderArguments(*row, rateControl,
                            {{EncoderSlot::Quality, QString::number(qualityValue(quality))},
                             {EncoderSlot::Rate, kbps(videoKbps)},
                             {EncoderSlot::Peak, kbps(videoKbps + 1)},
                             {EncoderSlot::Buffer, kbps(2 * videoKbps)},
                             {EncoderSlot::Pass, pass == LimitPass::Analysis ? QStringLiteral("1")
                                                                             : QStringLiteral("2")},
                             {EncoderSlot::PassLog, passLogPrefix}});
}
