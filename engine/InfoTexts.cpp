/*
 * Turns the readings in InputInfo and the result's byte count into the short texts shown to the
 * user. inputInfoText() is the centre: it first rejects an unfinished reading, then a file without
 * a real video, and only then joins the known facts, using the frame rate and codec helpers here
 * for its pieces. The size limit texts rest on exceedsLimit(), so the wording and the yes-or-no
 * answer cannot disagree. Nothing is kept between calls except the constant table of codec names.
 */
#include "engine/InfoTexts.h"

#include "engine/Display.h"
#include "engine/InputInspector.h"
#include "engine/SizeTarget.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

#include <cmath>

namespace {

// Looks texts up under "MainWindow" instead of a context of this file's own; with another context
// name the translations filed there would not be found.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

QString resolutionLabel(int maxShortSide)
{
    // Negative values count as "no limit" too, not just 0.
    if (maxShortSide <= 0)
        return tr("元のまま");
    return QStringLiteral("%1p").arg(maxShortSide);
}

QString frameRateText(double fps)
{
    // Written as a negation so that NaN is caught along with zero and the -1 of an unknown rate.
    if (!(fps > 0))
        return {};
    QString number = QString::number(fps, 'f', 2);
    // 30 becomes "30.00", then "30." here, and the point goes below. The point also stops this
    // loop, so the zero of "30" itself survives. 29.97 passes unchanged.
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return QStringLiteral("%1 fps").arg(number);
}

QString codecDisplayName(const QString &codec)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("h264"), QStringLiteral("H.264")},
        {QStringLiteral("hevc"), QStringLiteral("H.265")},
        {QStringLiteral("av1"), QStringLiteral("AV1")},
        {QStringLiteral("vp8"), QStringLiteral("VP8")},
        {QStringLiteral("vp9"), QStringLiteral("VP9")},
        {QStringLiteral("mpeg4"), QStringLiteral("MPEG-4")},
        {QStringLiteral("mpeg2video"), QStringLiteral("MPEG-2")},
        {QStringLiteral("mpeg1video"), QStringLiteral("MPEG-1")},
        {QStringLiteral("prores"), QStringLiteral("ProRes")},
        {QStringLiteral("mjpeg"), QStringLiteral("Motion JPEG")},
        {QStringLiteral("wmv3"), QStringLiteral("WMV")},
        {QStringLiteral("vc1"), QStringLiteral("VC-1")},
        {QStringLiteral("aac"), QStringLiteral("AAC")},
        {QStringLiteral("mp3"), QStringLiteral("MP3")},
        {QStringLiteral("mp2"), QStringLiteral("MP2")},
        {QStringLiteral("ac3"), QStringLiteral("AC-3")},
        {QStringLiteral("eac3"), QStringLiteral("E-AC-3")},
        {QStringLiteral("opus"), QStringLiteral("Opus")},
        {QStringLiteral("vorbis"), QStringLiteral("Vorbis")},
        {QStringLiteral("flac"), QStringLiteral("FLAC")},
        {QStringLiteral("alac"), QStringLiteral("ALAC")},
        {QStringLiteral("dts"), QStringLiteral("DTS")},
        {QStringLiteral("truehd"), QStringLiteral("TrueHD")},
        {QStringLiteral("wmav1"), QStringLiteral("WMA")},
        {QStringLiteral("wmav2"), QStringLiteral("WMA")},
        {QStringLiteral("wmapro"), QStringLiteral("WMA Pro")},
        {QStringLiteral("amr_nb"), QStringLiteral("AMR")},
        {QStringLiteral("amr_wb"), QStringLiteral("AMR-WB")},
    };
    // Whole families share one name, so they are matched by prefix before the table: "pcm_s16le"
    // and "pcm_s24be" both give "PCM".
    if (codec.startsWith(QLatin1String("pcm_")))
        return QStringLiteral("PCM");
    if (codec.startsWith(QLatin1String("msmpeg4")))
        return QStringLiteral("MPEG-4");
    return names.value(codec, codec.toUpper());
}

QString inputInfoText(const InputInfo &info, qint64 fileBytes)
{
    // A reading that did not finish says nothing about the file, for good or bad.
    if (info.readingEnd != ReadingEnd::Finished)
        return tr("動画を読み取れませんでした（%1）。もう一度選んでください")
            .arg(readingFailureText(info.readingEnd));
    // Points into info.streams, so it is valid only while info is unchanged.
    const StreamInfo *video = info.opened ? info.mainVideo() : nullptr;
    if (!video || video->attachedPicture)
        return tr("動画として読めないファイルです");

    QStringList parts;
    const QSize shown = displaySize(*video);
    if (shown.isValid())
        parts.append(QStringLiteral("%1 × %2").arg(shown.width()).arg(shown.height()));
    parts.append(frameRateText(video->fps));
    if (info.durationSec > 0)
        parts.append(durationText(info.durationSec));
    QStringList audio;
    const QList<StreamInfo> audioStreams = info.streamsOf(StreamType::Audio);
    for (const StreamInfo &stream : audioStreams) {
        const QString name = codecDisplayName(stream.codec);
        // Compared by shown name, not by ffmpeg's: a wmav1 and a wmav2 stream together give one
        // "WMA".
        if (!audio.contains(name))
            audio.append(name);
    }
    parts.append(QStringLiteral("%1 / %2").arg(codecDisplayName(video->codec),
                                               audio.isEmpty() ? tr("音声なし")
                                                               : audio.join(QStringLiteral(", "))));
    // A negative size means unknown and is left out; an empty file's 0 is still shown.
    if (fileBytes >= 0)
        parts.append(formatSize(fileBytes));
    // An unknown frame rate was appended as an empty text; without this the line would show two
    // separators in a row.
    parts.removeAll(QString());
    return parts.join(tr("・"));
}

bool exceedsLimit(int limitMb, qint64 bytes)
{
    // Widened to 64 bits before multiplying, since a limit of a few thousand MB would overflow an
    // int. A result of exactly the limit does not exceed it.
    return bytes > qint64(limitMb) * BytesPerMb;
}

QString sizeLimitText(int limitMb, qint64 resultBytes)
{
    if (exceedsLimit(limitMb, resultBytes))
        return tr("上限 %1 MB を超えました（%2）").arg(limitMb).arg(formatSize(resultBytes));
    return tr("上限 %1 MB").arg(limitMb);
}

QString firstPassStoppedText()
{
    return tr("サイズを合わせるための 1 回目の処理の途中だったため、動画は保存されていません");
}
