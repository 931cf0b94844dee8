#include "engine/CommandLine.h"

#include "engine/OutputFile.h"

#include <QDir>
#include <QFileInfo>

int qualityValue(QualityLevel quality)
{
    switch (quality) {
    case 0:
        return 20;
    case 2:
        return 28;
    default:
        return 23;
    }
}

QStringList videoArguments(Encoder encoder, QualityLevel quality)
{
    const QString q = QString::number(qualityValue(quality));
    switch (encoder) {
    case Encoder::Nvenc:
        return {QStringLiteral("-c:v"),     QStringLiteral("h264_nvenc"),
                QStringLiteral("-preset"),  QStringLiteral("p4"),
                QStringLiteral("-tune"),    QStringLiteral("hq"),
                QStringLiteral("-rc"),      QStringLiteral("vbr"),
                QStringLiteral("-cq"),      q,
                QStringLiteral("-b:v"),     QStringLiteral("0"),
                QStringLiteral("-pix_fmt"), QStringLiteral("nv12")};
    case Encoder::Qsv:
        return {QStringLiteral("-c:v"),
                QStringLiteral("h264_qsv"),
                QStringLiteral("-preset"),
                QStringLiteral("faster"),
                QStringLiteral("-global_quality"),
                q,
                QStringLiteral("-pix_fmt"),
                QStringLiteral("nv12")};
    case Encoder::Amf:
        return {QStringLiteral("-c:v"),     QStringLiteral("h264_amf"),
                QStringLiteral("-quality"), QStringLiteral("balanced"),
                QStringLiteral("-rc"),      QStringLiteral("cqp"),
                QStringLiteral("-qp_i"),    q,
                QStringLiteral("-qp_p"),    q,
                QStringLiteral("-qp_b"),    q,
                QStringLiteral("-pix_fmt"), QStringLiteral("nv12")};
    case Encoder::X264:
        return {QStringLiteral("-c:v"),     QStringLiteral("libx264"), QStringLiteral("-preset"),
                QStringLiteral("veryfast"), QStringLiteral("-crf"),    q,
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    }
    return {};
}

QString previewFilter()
{
    // "-r 5" only drops frames after the filter, so without the fps step every frame of the
    // input would be scaled and padded first: about a tenth of ffmpeg's work at 720p30.
    return QStringLiteral("fps=%3,scale=%1:%2:force_original_aspect_ratio=decrease,"
                          "pad=%1:%2:(ow-iw)/2:(oh-ih)/2")
        .arg(PreviewWidth)
        .arg(PreviewHeight)
        .arg(PreviewFps);
}

QStringList jobArguments(const QString &inputPath, const QString &outputPath, Encoder encoder,
                         QualityLevel quality, bool reencodeAudio)
{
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
                     QStringLiteral("0:v:0"),
                     QStringLiteral("-map"),
                     QStringLiteral("0:a?")};
    args += videoArguments(encoder, quality);
    if (reencodeAudio)
        args += {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                 QStringLiteral("192k")};
    else
        args += {QStringLiteral("-c:a"), QStringLiteral("copy")};

    // Only these three get the index moved to the front; 3gp is left as ffmpeg writes it.
    const QString suffix = QFileInfo(outputPath).suffix().toLower();
    if (suffix == QLatin1String("mp4") || suffix == QLatin1String("mov") ||
        suffix == QLatin1String("m4v"))
        args += {QStringLiteral("-movflags"), QStringLiteral("+faststart")};
    args += {QStringLiteral("-f"), muxerName(suffix),
             QDir::toNativeSeparators(temporaryOutputPath(outputPath))};

    args += {QStringLiteral("-map"),      QStringLiteral("0:v:0"),    QStringLiteral("-r"),
             QString::number(PreviewFps), QStringLiteral("-vf"),      previewFilter(),
             QStringLiteral("-c:v"),      QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
             QStringLiteral("rgb24"),     QStringLiteral("-f"),       QStringLiteral("image2pipe"),
             QStringLiteral("pipe:1")};
    return args;
}
