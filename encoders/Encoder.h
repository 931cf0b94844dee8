#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// The four H.264 encoders of ffmpeg that the program knows. Stored as its integer value where
// untyped data is needed (combo box item data).
enum class Encoder : int
{
    Nvenc = 0,
    Qsv = 1,
    Amf = 2,
    X264 = 3,
};

// Catalogue order, which is also the preference order of the whole program.
const QList<Encoder> &allEncoders();

// ffmpeg's codec name ("h264_nvenc" ...); empty for a value outside the catalogue.
QString encoderCodecName(Encoder encoder);

// Name shown to the user ("NVIDIA (NVENC)" ...); empty for a value outside the catalogue.
QString encoderDisplayName(Encoder encoder);

Q_DECLARE_METATYPE(Encoder)
Q_DECLARE_METATYPE(QList<Encoder>)
