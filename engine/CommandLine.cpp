#include "engine/CommandLine.h"

#include "engine/OutputFile.h"
#include "engine/Scaling.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

PictureRate compressedPictureRate(const StreamInfo &video, int maxShortSide)
{
    // An unknown picture is assumed before the resolution choice shrinks it.
    QSize shown = displaySize(video);
    if (!shown.isValid() || shown.isEmpty())
        shown = QSize(AssumedWidth, AssumedHeight);
    return {scaledSize(shown, maxShortSide), video.fps, video.bitrateKbps};
}

QSize minimumFrameSize(Encoder encoder)
{
    const EncoderSpec *row = encoderSpec(encoder);
    return row ? row->minimumSize : QSize(2, 2);
}

namespace {

// PQ or HLG to BT.709: the input's colour description first (stated again, so that frames that
// do not carry it convert too), then into linear light, down to the BT.709 primaries, a filmic
// curve (hable) for the highlights, and BT.709's transfer and matrix in limited range, 8-bit
// 4:2:0.
QString toneMapFilter(const StreamInfo &video)
{
    // zscale handles most of ffmpeg's matrices and primaries, not all (BT.2020 constant
    // luminance fails); HDR video is BT.2020 where its tags are odd.
    static const QSet<QString> matrices{
        QStringLiteral("bt709"),     QStringLiteral("fcc"),   QStringLiteral("bt470bg"),
        QStringLiteral("smpte170m"), QStringLiteral("ycgco"), QStringLiteral("bt2020nc"),
        QStringLiteral("ictcp"),
    };
    static const QSet<QString> primarySets{
        QStringLiteral("bt709"),     QStringLiteral("bt470m"),    QStringLiteral("bt470bg"),
        QStringLiteral("smpte170m"), QStringLiteral("smpte240m"), QStringLiteral("film"),
        QStringLiteral("bt2020"),    QStringLiteral("smpte428"),  QStringLiteral("smpte431"),
        QStringLiteral("smpte432"),  QStringLiteral("ebu3213"),
    };
    const QString matrix =
        matrices.contains(video.colorSpace) ? video.colorSpace : QStringLiteral("bt2020nc");
    const QString primaries = primarySets.contains(video.colorPrimaries) ? video.colorPrimaries
                                                                         : QStringLiteral("bt2020");
    const QString range =
        video.colorRange == QLatin1String("pc") ? QStringLiteral("pc") : QStringLiteral("tv");
    return QStringLiteral("setparams=color_trc=%1:colorspace=%2:color_primaries=%3:range=%4,"
                          "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                          "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,"
                          "format=yuv420p")
        .arg(video.colorTransfer, matrix, primaries, range);
}

} // namespace

QString compressedVideoFilter(const StreamInfo &video, Encoder encoder)
{
    QStringList filters;
    const QSize shown = displaySize(video);
    if (shown.isValid()) {
        const QSize minimum = minimumFrameSize(encoder);
        if (shown.width() < minimum.width() || shown.height() < minimum.height())
            filters.append(QStringLiteral("pad=w='max(iw,%1)':h='max(ih,%2)':x=(ow-iw)/2:"
                                          "y=(oh-ih)/2")
                               .arg(minimum.width())
                               .arg(minimum.height()));
        // Sides below the minimum are even now; an odd one above it loses a pixel.
        const bool oddWidth = shown.width() >= minimum.width() && shown.width() % 2 != 0;
        const bool oddHeight = shown.height() >= minimum.height() && shown.height() % 2 != 0;
        if (oddWidth || oddHeight)
            filters.append(QStringLiteral("crop=w='iw-mod(iw,2)':h='ih-mod(ih,2)':x=0:y=0"));
    }
    if (isHdrTransfer(video.colorTransfer))
        filters.append(toneMapFilter(video));
    return filters.join(QLatin1Char(','));
}

QString previewFilter(const StreamInfo &video)
{
    // "-r 5" only drops frames after the filter, so without the fps step every frame of the
    // input would be scaled and padded first: about a tenth of ffmpeg's work at 720p30.
    // The box shrinks with a smaller picture, so nothing is enlarged; fast bilinear scaling is
    // plenty for a preview and costs a fraction of the default.
    const QString fps = QStringLiteral("fps=%1,").arg(PreviewFps);
    const QString shrink =
        QStringLiteral("scale=w='min(%1,iw)':h='min(%2,ih)':force_original_aspect_ratio=decrease:"
                       "flags=fast_bilinear")
            .arg(PreviewWidth)
            .arg(PreviewHeight);
    const QString pad =
        QStringLiteral(",pad=%1:%2:(ow-iw)/2:(oh-ih)/2").arg(PreviewWidth).arg(PreviewHeight);
    if (isHdrTransfer(video.colorTransfer))
        return fps + shrink + QStringLiteral(":force_divisible_by=2,") + toneMapFilter(video) +
               QStringLiteral(",format=rgb24") + pad;
    // Asking for RGB right after the scaler makes it convert while it scales.
    return fps + shrink + QStringLiteral(",format=rgb24") + pad;
}

QStringList containerArguments(const QString &outputPath)
{
    QStringList args;
    // Only these three get the index moved to the front; 3gp is left as ffmpeg writes it.
    const QString suffix = QFileInfo(outputPath).suffix().toLower();
    if (suffix == QLatin1String("mp4") || suffix == QLatin1String("mov") ||
        suffix == QLatin1String("m4v"))
        args += {QStringLiteral("-movflags"), QStringLiteral("+faststart")};
    args += {QStringLiteral("-f"), muxerName(suffix)};
    // ffmpeg writes Blu-ray's 192-byte packets (which alone carry its PGS subtitles) when the
    // file name ends in m2ts; the temporary name does not.
    if (suffix == QLatin1String("m2ts"))
        args += {QStringLiteral("-mpegts_m2ts_mode"), QStringLiteral("1")};
    return args;
}

QStringList jobArguments(const QString &inputPath, const QString &outputPath, Encoder encoder,
                         QualityLevel quality, const StreamPlan &plan,
                         const EncodeSettings &settings)
{
    const QString videoMap = QStringLiteral("0:v:%1").arg(plan.videoOrdinal);
    QStringList args{QStringLiteral("-hide_banner"),
                     QStringLiteral("-nostats"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("info"),
                     QStringLiteral("-progress"),
                     QStringLiteral("pipe:2"),
                     QStringLiteral("-y"),
                     QStringLiteral("-i"),
                     QDir::toNativeSeparators(inputPath),
                     QStringLiteral("-map"),
                     videoMap};
    const bool analysis = !settings.analysisPath.isEmpty();
    // The analysis pass measures the video alone.
    if (!analysis) {
        args += {QStringLiteral("-map"), QStringLiteral("0:a?")};
        for (const SubtitlePlan &subtitle : plan.subtitles)
            args += {QStringLiteral("-map"), QStringLiteral("0:s:%1").arg(subtitle.ordinal)};
        if (plan.keepAttachments)
            args += {QStringLiteral("-map"), QStringLiteral("0:t?")};
    }

    const PictureRate rate = compressedPictureRate(plan.video, settings.maxShortSide);
    args += settings.rateArguments.isEmpty() ? videoArguments(encoder, quality, rate)
                                             : settings.rateArguments;
    // Scaled first: the size fixes and the tone mapping then work on the smaller picture.
    QStringList filters{scaleFilter(settings.maxShortSide),
                        compressedVideoFilter(plan.video, encoder)};
    filters.removeAll(QString());
    if (!filters.isEmpty())
        args += {QStringLiteral("-vf"), filters.join(QLatin1Char(','))};

    if (analysis) {
        args += {QStringLiteral("-f"), muxerName(QFileInfo(outputPath).suffix().toLower()),
                 QDir::toNativeSeparators(settings.analysisPath)};
    } else {
        if (plan.reencodeAudio)
            args += {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                     QStringLiteral("%1k").arg(settings.aacKbps)};
        else
            args += {QStringLiteral("-c:a"), QStringLiteral("copy")};
        for (qsizetype i = 0; i < plan.subtitles.size(); ++i)
            args += {QStringLiteral("-c:s:%1").arg(i),
                     plan.subtitles.at(i).action == SubtitleAction::ToMovText
                         ? QStringLiteral("mov_text")
                         : QStringLiteral("copy")};

        args += containerArguments(outputPath);
        args += QDir::toNativeSeparators(settings.temporaryPath.isEmpty()
                                             ? temporaryOutputPath(outputPath)
                                             : settings.temporaryPath);
    }

    args += {QStringLiteral("-map"),     videoMap,
             QStringLiteral("-r"),       QString::number(PreviewFps),
             QStringLiteral("-vf"),      previewFilter(plan.video),
             QStringLiteral("-c:v"),     QStringLiteral("rawvideo"),
             QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
             QStringLiteral("-f"),       QStringLiteral("image2pipe"),
             QStringLiteral("pipe:1")};
    return args;
}

QStringList jobArguments(const QString &inputPath, const QString &outputPath, Encoder encoder,
                         QualityLevel quality, bool reencodeAudio)
{
    StreamPlan plan;
    plan.video.type = StreamType::Video;
    plan.reencodeAudio = reencodeAudio;
    return jobArguments(inputPath, outputPath, encoder, quality, plan);
}
