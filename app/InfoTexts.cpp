/*
 * Words what the window says about the chosen video, the size limit, a failed job and the encoders
 * found. The functions take facts gathered elsewhere and return text, keeping nothing between
 * calls but constant tables. Small labels feed the longer lines: inputInfoText joins picture,
 * rate, length, codecs and size, and failureMessage picks readingFailureText or sizeRefusalText by
 * the kind of failure. Limits are counted in BytesPerMb, while formatSize uses units of 1024, so
 * the two kinds of figure are not interchangeable.
 */
#include "app/InfoTexts.h"

#include "app/Display.h"
#include "engine/Scaling.h"
#include "engine/SizeTarget.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace {

// Lets these free functions look up texts in the window's context; the Japanese source text comes
// back where no translation matches.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

QString resolutionLabel(int maxShortSide)
{
    if (maxShortSide <= 0)
        return tr("元のまま");
    return QStringLiteral("%1p").arg(maxShortSide);
}

QString frameRateText(double fps)
{
    // The negated test also turns away NaN, which a plain fps <= 0 would let through.
    if (!(fps > 0))
        return {};
    QString number = QString::number(fps, 'f', 2);
    // Two decimals are always written, so the zeros end at the point at the latest and whole
    // numbers keep theirs: "30.00" becomes "30." and then "30", "100.00" becomes "100", "23.50"
    // becomes "23.5".
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return QStringLiteral("%1 fps").arg(number);
}

QString codecDisplayName(const QString &codec)
{
    // Built once, on the first call. Keys are ffmpeg's lower-case names; two keys may share a
    // name, as wmav1 and wmav2 do.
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
    // These families have many members, such as pcm_s16le and pcm_s24le, so they are matched by
    // prefix instead of being listed in the table.
    if (codec.startsWith(QLatin1String("pcm_")))
        return QStringLiteral("PCM");
    if (codec.startsWith(QLatin1String("msmpeg4")))
        return QStringLiteral("MPEG-4");
    return names.value(codec, codec.toUpper());
}

bool hasVideo(const InputInfo &info)
{
    // mainVideo is asked for only when the file was opened, and may still return null for a file
    // without a video stream.
    const StreamInfo *video = info.opened ? info.mainVideo() : nullptr;
    return video && !video->attachedPicture;
}

QString readingFailureText(ReadingEnd end)
{
    switch (end) {
    case ReadingEnd::Finished:
        break;
    case ReadingEnd::FailedToStart:
        return tr("ffmpeg を起動できませんでした");
    case ReadingEnd::Crashed:
        return tr("ffmpeg が異常終了しました");
    case ReadingEnd::TimedOut:
        return tr("時間がかかりすぎたため打ち切りました");
    }
    return {};
}

QString inputInfoText(const InputInfo &info, qint64 fileBytes, int maxShortSide)
{
    // A reading that did not finish says nothing about the file, for good or bad.
    if (info.readingEnd != ReadingEnd::Finished)
        return tr("動画を読み取れませんでした（%1）。もう一度選んでください")
            .arg(readingFailureText(info.readingEnd));
    // Means something only after the check above: opened says the file is unreadable only if the
    // reading ran to its end.
    if (!info.opened)
        return tr("動画として読めないファイルです");
    if (!hasVideo(info))
        return info.streamsOf(StreamType::Audio).isEmpty()
                   ? tr("映像が入っていないため圧縮できません（音声や画像だけのファイルです）")
                   : tr("映像が入っていないファイルです（音声だけのファイルです）。");
    // Not null here, because hasVideo has just found this stream.
    const StreamInfo *video = info.mainVideo();

    QStringList parts;
    const QSize shown = displaySize(*video);
    if (shown.isValid()) {
        QString picture = QStringLiteral("%1 × %2").arg(shown.width()).arg(shown.height());
        const QSize result = scaledSize(shown, maxShortSide);
        if (result != shown)
            picture += QStringLiteral(" → %1 × %2").arg(result.width()).arg(result.height());
        parts.append(picture);
    }
    // May append an empty string for an unknown rate; removeAll below takes it out again.
    parts.append(frameRateText(video->fps));
    if (info.durationSec > 0)
        parts.append(durationText(info.durationSec));
    // Compared by display name, so two AAC tracks show as one "AAC", and different codecs keep the
    // order of their streams.
    QStringList audio;
    const QList<StreamInfo> audioStreams = info.streamsOf(StreamType::Audio);
    for (const StreamInfo &stream : audioStreams) {
        const QString name = codecDisplayName(stream.codec);
        if (!audio.contains(name))
            audio.append(name);
    }
    parts.append(QStringLiteral("%1 / %2").arg(
        codecDisplayName(video->codec), audio.isEmpty() ? tr("音声なし") : audio.join(tr("、"))));
    // A negative size stands for an unknown one; 0 is still shown.
    if (fileBytes >= 0)
        parts.append(formatSize(fileBytes));
    // Has to come before the join, where an empty part would leave two separators in a row.
    parts.removeAll(QString());
    return parts.join(tr("・"));
}

bool exceedsLimit(int limitMb, qint64 bytes)
{
    // A result of exactly the limit is within it: 25,000,000 bytes pass for 25. The cast widens
    // before multiplying, as 2148 × 1,000,000 no longer fits a 32-bit int.
    return bytes > qint64(limitMb) * BytesPerMb;
}

QString sizeLimitText(int limitMb, qint64 resultBytes)
{
    // The Japanese locale groups the digits, so one byte too many for 25 MB reads "25,000,001 バイト"
    // whatever the system's locale.
    if (exceedsLimit(limitMb, resultBytes))
        return tr("上限 %1 MB を超えました（%2 バイト）")
            .arg(limitMb)
            .arg(QLocale(QLocale::Japanese, QLocale::Japan).toString(resultBytes));
    return tr("上限 %1 MB").arg(limitMb);
}

QString sizeGuideText(const SizeGuide &guide, int limitMb)
{
    // Checked first, since the smallest limits below are worked out for a known length.
    if (guide.plan.verdict == SizeVerdict::NoDuration)
        return tr("動画の長さが分からないため、サイズの上限は使えません");
    QString text = tr("この動画は %1 MB 以上で収まります").arg(guide.smallestMb);
    // Added only when the guide names a lower resolution; 0 leaves the sentence at the current
    // one.
    if (guide.smallerResolution > 0)
        text += tr("（%1p なら %2 MB 以上）")
                    .arg(guide.smallerResolution)
                    .arg(guide.smallerResolutionMb);
    // The warning goes in front of the finished sentence, so the limit that would work follows
    // directly after the one that does not.
    if (guide.plan.verdict != SizeVerdict::Fits)
        text = tr("%1 MB では小さすぎます。").arg(limitMb) + text;
    return text;
}

QString sizeRefusalText(const SizePlan &plan, int limitMb)
{
    switch (plan.verdict) {
    case SizeVerdict::Fits:
        return {};
    case SizeVerdict::NoDuration:
        return tr("動画の長さが分からないため、サイズの上限に合わせられません。"
                  "上限を使わずに圧縮してください。");
    case SizeVerdict::KeptTooLarge:
        return tr("動画にそのまま入れる添付ファイルや字幕だけで上限の %1 MB を超えてしまいます。"
                  "上限を %2 MB 以上にしてください。")
            .arg(limitMb)
            .arg(plan.smallestMb);
    case SizeVerdict::AudioTooLarge:
        return tr("音声だけで上限の %1 MB を超えてしまいます。上限を %2 MB 以上にしてください。")
            .arg(limitMb)
            .arg(plan.smallestMb);
    case SizeVerdict::VideoTooSmall:
        // A resolution above 0 is a second way out, offered beside the higher limit; otherwise
        // raising the limit is the only advice.
        if (plan.resolution > 0)
            return tr("%1 MB に収めると画質が粗くなりすぎます。解像度を「%2p」にするか、上限を "
                      "%3 MB 以上にしてください。")
                .arg(limitMb)
                .arg(plan.resolution)
                .arg(plan.smallestMb);
        return tr("%1 MB に収めると画質が粗くなりすぎます。上限を %2 MB 以上にしてください。")
            .arg(limitMb)
            .arg(plan.smallestMb);
    }
    return {};
}

QString failureMessage(const CompressResult &result)
{
    // The two kinds with facts of their own are worded here from those facts; Other falls through
    // to the engine's message.
    switch (result.failure) {
    case FailureKind::Other:
        break;
    case FailureKind::InputNotRead:
        return tr("動画を読み取れませんでした（%1）。").arg(readingFailureText(result.readingEnd));
    case FailureKind::LimitRefused:
        return sizeRefusalText(result.refusedPlan, result.refusedLimitMb);
    }
    return result.message;
}

QString resolutionFixText(int resolution, int limitMb)
{
    // A limit of 0 means the chosen one can stay, so the button names the resolution alone.
    if (limitMb > 0)
        return tr("%1・上限 %2 MB で圧縮する").arg(resolutionLabel(resolution)).arg(limitMb);
    return tr("%1 で圧縮する").arg(resolutionLabel(resolution));
}

QString limitFixText(int limitMb)
{
    return tr("上限を %1 MB にする").arg(limitMb);
}

QString sentencesOnLines(const QString &text)
{
    // Lines up to this many characters fit the narrowest message box at any scale.
    constexpr qsizetype LongLine = 26;
    // The steps below move one character past each mark, so a translation of either mark has to be
    // a single character.
    const QString stop = tr("。");
    const QString comma = tr("、");
    QStringList lines;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf(stop, from);
        // The mark stays with its sentence; text after the last mark becomes a final line of its
        // own.
        end = end < 0 ? text.size() : end + 1;
        QString sentence = text.mid(from, end - from);
        // A long sentence is broken after the clause nearest its middle.
        if (sentence.size() > LongLine) {
            qsizetype best = -1;
            // A comma that ends the sentence is passed over, since a break after it would leave an
            // empty line.
            for (qsizetype at = sentence.indexOf(comma); at >= 0 && at + 1 < sentence.size();
                 at = sentence.indexOf(comma, at + 1)) {
                // In a sentence of 30 characters with commas at 5 and 18, the distances from the
                // middle, 15, are 10 and 3, so the break goes after 18. On a tie the earlier comma
                // stays.
                if (best < 0 || qAbs(at - sentence.size() / 2) < qAbs(best - sentence.size() / 2))
                    best = at;
            }
            if (best > 0)
                sentence.insert(best + 1, QLatin1Char('\n'));
        }
        lines.append(sentence);
        // end was measured in text, not in sentence, so the line break inserted above does not
        // shift the next start.
        from = end;
    }
    return lines.join(QLatin1Char('\n'));
}

QString qualityToolTip()
{
    return tr("画質が高いほどファイルは大きくなります。\n"
              "サイズの上限を指定しているときは、この画質で上限に収まればそのまま、"
              "収まらなければ上限に収まる範囲でできるだけきれいにします。");
}

QString resolutionToolTip()
{
    return tr("動画の短い辺をこの大きさまで小さくします（大きくはしません）。\n"
              "小さくするとファイルも小さくなり、サイズの上限にも収まりやすくなります。");
}

QString sizeLimitToolTip()
{
    // Holds for both ways of counting because the decimal MB is the smaller one: 25 MB here is
    // 25,000,000 bytes, under the 26,214,400 of 25 × 1024 × 1024.
    return tr("圧縮後のファイルがこの大きさを超えないようにします。\n"
              "1 MB は 1,000,000 バイトとして数えるので、どちらの数え方の上限にも収まります。");
}

namespace {

// The limits offered at a click and what each usually suits.
struct CommonLimit
{
    int mb;
    // The untranslated source text. QT_TRANSLATE_NOOP only marks it for extraction; the lookup
    // happens in commonSizeLimitToolTip, so it follows the translation installed at that moment.
    const char *use;
};
// Keep the sizes ascending and distinct: commonSizeLimits returns them in this order, and
// commonSizeLimitToolTip stops at the first match.
const CommonLimit CommonLimits[] = {
    {10, QT_TRANSLATE_NOOP("MainWindow", "メールの添付に")},
    {25, QT_TRANSLATE_NOOP("MainWindow", "チャットで送る動画に")},
    {50, QT_TRANSLATE_NOOP("MainWindow", "SNS や投稿フォームに載せる動画に")},
    {100, QT_TRANSLATE_NOOP("MainWindow", "クラウドや共有フォルダーで渡す動画に")},
    {500, QT_TRANSLATE_NOOP("MainWindow", "長い動画を小さくして残すときに")},
};

} // namespace

QList<int> commonSizeLimits()
{
    QList<int> limits;
    for (const CommonLimit &limit : CommonLimits)
        limits.append(limit.mb);
    return limits;
}

QString commonSizeLimitToolTip(int mb)
{
    // Needs an exact match, so a limit outside the table, such as 30, gets an empty tooltip.
    for (const CommonLimit &limit : CommonLimits) {
        if (limit.mb == mb)
            return tr(limit.use) +
                   tr("\n送り先の上限はそれぞれ違います。目安としてお使いください。");
    }
    return {};
}

QString encoderToolTip()
{
    return tr("GPU を使うと速く圧縮できます。「自動」はこの PC で使えるうち最も速いものを使い、\n"
              "うまくいかなければ次の方式で自動的にやり直します。");
}

QString firstPassStoppedText()
{
    return tr("サイズに収めるための下調べ（1/2）の途中だったため、動画は保存されていません");
}

QString firstPassCloseQuestion()
{
    return tr(
        "中止して終了しますか？（サイズに収めるための下調べの途中のため、動画は保存されません）");
}

QString overLimitPartText()
{
    return tr("ここまでの動画がすでにサイズの上限を超えていたため、保存していません");
}

QString encoderEntryText(Encoder encoder, EncoderState state, bool bundledFfmpeg)
{
    // Works leaves the switch and gets the bare name from the last line; the other states return
    // the name with their reason.
    switch (state) {
    case EncoderState::Works:
        break;
    case EncoderState::Failed:
        // A hardware encoder's test fails where its GPU or driver is missing; the software one
        // needs neither.
        if (encoder == Encoder::X264)
            return tr("%1 ― この PC では使えません").arg(encoderDisplayName(encoder));
        return tr("%1 ― この PC では使えません（対応する GPU またはドライバーがありません）")
            .arg(encoderDisplayName(encoder));
    case EncoderState::NotInFfmpeg:
        if (bundledFfmpeg)
            return tr("%1 ― 同梱の ffmpeg には入っていません").arg(encoderDisplayName(encoder));
        return tr("%1 ― この ffmpeg には入っていません").arg(encoderDisplayName(encoder));
    }
    return encoderDisplayName(encoder);
}

QString gpuSummaryText(const QList<Encoder> &available, const QHash<Encoder, EncoderState> &states)
{
    QStringList gpuNames;
    for (const Encoder encoder : available) {
        // X264 is the software encoder, so it does not count as a GPU even when it is available.
        if (encoder != Encoder::X264)
            gpuNames.append(encoderDisplayName(encoder));
    }
    if (!gpuNames.isEmpty())
        return tr("使える GPU: %1").arg(gpuNames.join(QStringLiteral("、")));
    bool anyTried = false;
    for (const Encoder encoder : allEncoders()) {
        // An encoder without an entry in states counts as Failed and so as tried. The message that
        // ffmpeg has no GPU encoders thus needs NotInFfmpeg recorded for each encoder other than
        // X264; a single Failed one leads to the message about this PC.
        if (encoder != Encoder::X264 &&
            states.value(encoder, EncoderState::Failed) != EncoderState::NotInFfmpeg)
            anyTried = true;
    }
    if (!anyTried)
        return tr("この ffmpeg には GPU 用の方式が入っていないため、CPU で圧縮します"
                  "（時間がかかります）。");
    return tr("この PC では使える GPU が見つからなかったため、CPU で圧縮します"
              "（時間がかかります）。");
}
