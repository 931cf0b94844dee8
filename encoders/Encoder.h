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

// Item data of the automatic entry of the window's encoder box.
constexpr int AutoEncoderData = -1;

// Encoders a job tries for an encoder box's item data: all working ones for the automatic
// entry, else the choice followed by x264 when that works.
QList<Encoder> encodersForChoice(int choice, const QList<Encoder> &available);

Q_DECLARE_METATYPE(Encoder)
Q_DECLARE_METATYPE(QList<Encoder>)
