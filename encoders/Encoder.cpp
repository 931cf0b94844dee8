#include "encoders/Encoder.h"

const QList<Encoder> &allEncoders()
{
    // A function-local static is initialised once, safely against concurrent first calls.
    static const QList<Encoder> catalogue{Encoder::Nvenc, Encoder::Qsv, Encoder::Amf,
                                          Encoder::X264};
    return catalogue;
}

QString encoderCodecName(Encoder encoder)
{
    switch (encoder) {
    case Encoder::Nvenc:
        return QStringLiteral("h264_nvenc");
    case Encoder::Qsv:
        return QStringLiteral("h264_qsv");
    case Encoder::Amf:
        return QStringLiteral("h264_amf");
    case Encoder::X264:
        return QStringLiteral("libx264");
    }
    return {};
}

QString encoderDisplayName(Encoder encoder)
{
    switch (encoder) {
    case Encoder::Nvenc:
        return QStringLiteral("NVIDIA (NVENC)");
    case Encoder::Qsv:
        return QStringLiteral("Intel (Quick Sync)");
    case Encoder::Amf:
        return QStringLiteral("AMD (AMF)");
    case Encoder::X264:
        return QStringLiteral("CPU (x264)");
    }
    return {};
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
