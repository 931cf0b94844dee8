#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>

// The H.264 encoders of ffmpeg that the program knows. Stored as its integer value where
// untyped data is needed (combo box item data); the values are fixed, the order of preference
// is the table's.
enum class Encoder : int
{
    Nvenc = 0,
    Qsv = 1,
    Amf = 2,
    X264 = 3,
    MediaFoundation = 4,
};

// Placeholders in an encoder's argument lists, replaced where the lists are used.
namespace EncoderSlot {
// The quality level's constant-quality value (qualityValue).
inline const QString Quality = QStringLiteral("{quality}");
// A bitrate in kb/s, written "2200k": the quality level's bitrate by pixel rate, or the rate of
// a size limit.
inline const QString Rate = QStringLiteral("{rate}");
// Twice the rate of a size limit: the rate-control buffer of two seconds.
inline const QString Buffer = QStringLiteral("{buffer}");
// The pass (1 or 2) of a two-pass limit and the prefix of its statistics files.
inline const QString Pass = QStringLiteral("{pass}");
inline const QString PassLog = QStringLiteral("{passlog}");
} // namespace EncoderSlot

// Everything the program knows of one encoder. The argument lists come after "-c:v <codec>":
// options, then those of the quality level or of the size limit, then "-pix_fmt". The probe's
// test encode runs the standard quality level's arguments.
struct EncoderSpec
{
    Encoder encoder;
    QString codec; // ffmpeg's name
    QString label; // shown to the user, not translated
    QStringList options;
    QStringList quality;
    // Bits per pixel and frame of the quality levels (high, standard, small), for encoders whose
    // quality arguments use the Rate slot; zero for those that take a quality value.
    std::array<double, 3> bitsPerPixel;
    QStringList limit;
    bool twoPassLimit; // a size limit takes two passes (else one capped pass)
    QString pixelFormat;
    QSize minimumSize; // sides even
    bool windowsOnly;  // elsewhere neither probed nor listed
};

// Every encoder the program knows, in order of preference, which is also the order of the
// whole program (probe, window, automatic choice). Adding an encoder is adding a row.
const QList<EncoderSpec> &encoderTable();

// The row of one encoder; nullptr for a value outside the table.
const EncoderSpec *encoderSpec(Encoder encoder);

// The encoders of this platform (the table without the Windows-only rows elsewhere), in the
// table's order: what the probe tries and the window lists.
const QList<Encoder> &allEncoders();

// ffmpeg's codec name ("h264_nvenc" ...); empty for a value outside the table.
QString encoderCodecName(Encoder encoder);

// Name shown to the user ("NVIDIA (NVENC)" ...); empty for a value outside the table.
QString encoderDisplayName(Encoder encoder);

// A job's or probe's video options of one row: "-c:v <codec>", the row's options, rateControl
// (its quality or limit arguments) with every slot of values replaced, and "-pix_fmt".
QStringList encoderArguments(const EncoderSpec &row, const QStringList &rateControl,
                             const QHash<QString, QString> &values);

// Item data of the automatic entry of the window's encoder box.
constexpr int AutoEncoderData = -1;

// Encoders a job tries for an encoder box's item data: all working ones for the automatic
// entry, else the choice followed by x264 when that works.
QList<Encoder> encodersForChoice(int choice, const QList<Encoder> &available);

Q_DECLARE_METATYPE(Encoder)
Q_DECLARE_METATYPE(QList<Encoder>)
