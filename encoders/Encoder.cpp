#include "encoders/Encoder.h"

namespace {

using namespace EncoderSlot;

QList<EncoderSpec> buildTable()
{
    // The hardware encoders' capped mode for a size limit: never above the rate, a buffer of
    // two seconds.
    const QStringList cappedRate{QStringLiteral("-b:v"),     Rate,
                                 QStringLiteral("-maxrate"), Rate,
                                 QStringLiteral("-bufsize"), Buffer};
    return {
        {Encoder::Nvenc,
         QStringLiteral("h264_nvenc"),
         QStringLiteral("NVIDIA (NVENC)"),
         {QStringLiteral("-preset"), QStringLiteral("p4"), QStringLiteral("-tune"),
          QStringLiteral("hq"), QStringLiteral("-rc"), QStringLiteral("vbr")},
         {QStringLiteral("-cq"), Quality, QStringLiteral("-b:v"), QStringLiteral("0")},
         {},
         cappedRate,
         false,
         QStringLiteral("nv12"),
         // NVENC reports 145 x 49 as its smallest H.264 picture.
         {146, 50},
         false},
        {Encoder::Qsv,
         QStringLiteral("h264_qsv"),
         QStringLiteral("Intel (Quick Sync)"),
         {QStringLiteral("-preset"), QStringLiteral("faster")},
         {QStringLiteral("-global_quality"), Quality},
         {},
         cappedRate,
         false,
         QStringLiteral("nv12"),
         {2, 2},
         false},
        {Encoder::Amf,
         QStringLiteral("h264_amf"),
         QStringLiteral("AMD (AMF)"),
         {QStringLiteral("-quality"), QStringLiteral("balanced")},
         {QStringLiteral("-rc"), QStringLiteral("cqp"), QStringLiteral("-qp_i"), Quality,
          QStringLiteral("-qp_p"), Quality, QStringLiteral("-qp_b"), Quality},
         {},
         QStringList{QStringLiteral("-rc"), QStringLiteral("vbr_peak")} + cappedRate,
         false,
         QStringLiteral("nv12"),
         // AMD documents 128 x 96 for its H.264 encoder.
         {128, 96},
         false},
        // Windows' Media Foundation reaches the encoder of whichever GPU the PC has through its
        // driver's transform; -hw_encoding keeps Microsoft's software transform out. The
        // transforms' quality mode is not honoured alike by all makers, and one that ignores it
        // would fall back to ffmpeg's default of 200 kb/s, so the quality levels are mean
        // bitrates by pixel rate. ffmpeg asks for Baseline unless told; 100 is High. The camera
        // scenario puts the transform in constant frame rate, where it drops no frames. The
        // hardware transforms take NV12, and the smallest picture is the largest of the
        // makers' minimums (NVENC's width, AMD's height).
        {Encoder::MediaFoundation,
         QStringLiteral("h264_mf"),
         QStringLiteral("GPU (Windows の機能)"),
         {QStringLiteral("-hw_encoding"), QStringLiteral("1"), QStringLiteral("-scenario"),
          QStringLiteral("camera_record"), QStringLiteral("-profile:v"), QStringLiteral("100")},
         {QStringLiteral("-rate_control"), QStringLiteral("u_vbr"), QStringLiteral("-b:v"), Rate},
         {0.12, 0.08, 0.05},
         {QStringLiteral("-rate_control"), QStringLiteral("cbr"), QStringLiteral("-b:v"), Rate},
         false,
         QStringLiteral("nv12"),
         {146, 96},
         true},
        {Encoder::X264,
         QStringLiteral("libx264"),
         QStringLiteral("CPU (x264)"),
         {QStringLiteral("-preset"), QStringLiteral("veryfast")},
         {QStringLiteral("-crf"), Quality},
         {},
         {QStringLiteral("-b:v"), Rate, QStringLiteral("-pass"), Pass,
          QStringLiteral("-passlogfile"), PassLog},
         true,
         QStringLiteral("yuv420p"),
         {2, 2},
         false},
    };
}

} // namespace

const QList<EncoderSpec> &encoderTable()
{
    // A function-local static is initialised once, safely against concurrent first calls.
    static const QList<EncoderSpec> table = buildTable();
    return table;
}

const EncoderSpec *encoderSpec(Encoder encoder)
{
    for (const EncoderSpec &row : encoderTable()) {
        if (row.encoder == encoder)
            return &row;
    }
    return nullptr;
}

const QList<Encoder> &allEncoders()
{
    static const QList<Encoder> catalogue = [] {
        QList<Encoder> encoders;
        for (const EncoderSpec &row : encoderTable()) {
#ifndef Q_OS_WIN
            if (row.windowsOnly)
                continue;
#endif
            encoders.append(row.encoder);
        }
        return encoders;
    }();
    return catalogue;
}

QString encoderCodecName(Encoder encoder)
{
    const EncoderSpec *row = encoderSpec(encoder);
    return row ? row->codec : QString();
}

QString encoderDisplayName(Encoder encoder)
{
    const EncoderSpec *row = encoderSpec(encoder);
    return row ? row->label : QString();
}

QStringList encoderArguments(const EncoderSpec &row, const QStringList &rateControl,
                             const QHash<QString, QString> &values)
{
    QStringList args{QStringLiteral("-c:v"), row.codec};
    args += row.options;
    for (const QString &argument : rateControl)
        args.append(values.value(argument, argument));
    args += {QStringLiteral("-pix_fmt"), row.pixelFormat};
    return args;
}

QList<Encoder> encodersForChoice(int choice, const QList<Encoder> &available)
{
    if (choice == AutoEncoderData)
        return available;
    const auto chosen = static_cast<Encoder>(choice);
    QList<Encoder> encoders{chosen};
    if (chosen != Encoder::X264 && available.contains(Encoder::X264))
        encoders.append(Encoder::X264);
    return encoders;
}
