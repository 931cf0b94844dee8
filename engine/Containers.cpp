/*
 * Decides, from a file extension and codec names, which audio and subtitle streams a container can
 * take as plain copies, names the result file, and turns a reading of the input into a stream
 * plan. The constant rule rows become hash tables on first use, and copyFits is the one lookup
 * that the audio and subtitle questions share. planStreams puts those answers together, and its
 * extension should be the one that outputExtension chose, so that plan and file name agree.
 * Extensions are compared without regard to case, but codec names must match exactly.
 */
#include "engine/Containers.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// The extensions a copy of the codec is accepted into: the "+" cells of one row of
// tests/engine/fixtures/audio_matrix.txt or subtitle_matrix.txt, which record what ffmpeg 5.1's
// muxers take (and a test compares with the ffmpeg at hand).
struct CopyRule
{
    // Compared as it stands, so it has to be spelled the way the reading of the input reports it.
    const char *codec;
    // Separated by spaces, in lower case and without dots: the lookup lowers the extension asked
    // for, not this list.
    const char *extensions;
};

constexpr CopyRule AudioRules[] = {
    {"aac", "mp4 m4v 3gp mov mkv avi ts mts m2ts wmv asf flv"},
    {"mp3", "mp4 mov mkv avi ts mts m2ts wmv asf flv"},
    {"mp2", "mp4 mov mkv avi ts mts m2ts wmv asf"},
    {"ac3", "mp4 m4v mov mkv avi ts mts m2ts wmv asf"},
    {"eac3", "mp4 mov mkv avi ts mts m2ts wmv asf"},
    {"alac", "mp4 m4v mov mkv"},
    {"opus", "mp4 mkv ts mts m2ts"},
    {"vorbis", "mp4 mov mkv avi wmv asf"},
    {"flac", "mkv avi"},
    {"pcm_s16le", "mov mkv avi wmv asf"},
    {"pcm_s16be", "mov mkv"},
    {"pcm_s24le", "mov mkv avi wmv asf"},
    {"pcm_u8", "mov mkv avi wmv asf flv"},
    {"pcm_f32le", "mov mkv avi wmv asf"},
    {"pcm_alaw", "mov mkv avi wmv asf flv"},
    {"pcm_mulaw", "mov mkv avi wmv asf flv"},
    {"adpcm_ms", "mkv avi wmv asf"},
    {"adpcm_ima_wav", "mkv avi wmv asf"},
    {"dts", "mp4 mov mkv avi ts mts m2ts wmv asf"},
    {"truehd", "mkv ts mts m2ts"},
    {"wmav1", "mkv avi wmv asf"},
    {"wmav2", "mkv avi wmv asf"},
};

// Copies the muxer takes but that are converted all the same: few players play Vorbis or DTS
// from an MP4 file. (An mp4 result comes from an mp4 input, or from a container the program
// does not write, such as WebM or a DVD's MPEG files, where these codecs are common.)
constexpr CopyRule AudioAvoided[] = {
    {"vorbis", "mp4"},
    {"dts", "mp4"},
};

// Having a row also restricts: mov_text lists no mkv, so it is refused there although Matroska
// accepts codecs without a row.
constexpr CopyRule SubtitleRules[] = {
    {"subrip", "mkv"},
    {"ass", "mkv"},
    {"webvtt", "mkv"},
    {"mov_text", "mp4 m4v 3gp mov"},
    {"hdmv_pgs_subtitle", "mkv m2ts"},
    {"dvd_subtitle", "mp4 mkv"},
    {"dvb_subtitle", "mkv ts mts"},
};

using RuleTable = QHash<QString, QSet<QString>>;

// Taking the array by reference lets N be deduced, so a table can gain rows without a count to
// update.
template <size_t N> RuleTable tableOf(const CopyRule (&rules)[N])
{
    RuleTable table;
    for (const CopyRule &rule : rules) {
        const QStringList extensions =
            QString::fromLatin1(rule.extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // insert replaces an earlier entry, so a codec needs all its extensions in one row; of two
        // rows only the last would count.
        table.insert(QString::fromLatin1(rule.codec),
                     QSet<QString>(extensions.cbegin(), extensions.cend()));
    }
    return table;
}

template <size_t N> QStringList codecsOf(const CopyRule (&rules)[N])
{
    QStringList codecs;
    for (const CopyRule &rule : rules)
        codecs.append(QString::fromLatin1(rule.codec));
    return codecs;
}

// A codec's row is final where there is one; the Matroska fallback is for codecs without a row.
// For example, ssa has none: it fits mkv and is refused for mp4.
bool copyFits(const RuleTable &table, const QString &extension, const QString &codec)
{
    const QString lower = extension.toLower();
    const auto rule = table.constFind(codec);
    if (rule != table.cend())
        return rule->contains(lower);
    // Matroska takes nearly every codec there is; elsewhere only what was measured.
    return containerClass(lower) == ContainerClass::Matroska;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid;
// C++ makes the initialization of a local static thread-safe.
const RuleTable &audioTable()
{
    static const RuleTable table = tableOf(AudioRules);
    return table;
}

const RuleTable &audioAvoidedTable()
{
    static const RuleTable table = tableOf(AudioAvoided);
    return table;
}

const RuleTable &subtitleTable()
{
    static const RuleTable table = tableOf(SubtitleRules);
    return table;
}

} // namespace

// An extension not listed, the empty one included, gives Other, which outputExtension takes as the
// sign to fall back to mp4.
ContainerClass containerClass(const QString &extension)
{
    static const QHash<QString, ContainerClass> classes{
        {QStringLiteral("mp4"), ContainerClass::Mp4Family},
        {QStringLiteral("m4v"), ContainerClass::Mp4Family},
        {QStringLiteral("3gp"), ContainerClass::Mp4Family},
        {QStringLiteral("mov"), ContainerClass::Mov},
        {QStringLiteral("mkv"), ContainerClass::Matroska},
        {QStringLiteral("avi"), ContainerClass::Avi},
        {QStringLiteral("ts"), ContainerClass::MpegTs},
        {QStringLiteral("mts"), ContainerClass::MpegTs},
        {QStringLiteral("m2ts"), ContainerClass::MpegTs},
        {QStringLiteral("wmv"), ContainerClass::Asf},
        {QStringLiteral("asf"), ContainerClass::Asf},
        {QStringLiteral("flv"), ContainerClass::Flv},
    };
    return classes.value(extension.toLower(), ContainerClass::Other);
}

// Holds the same twelve extensions as the map in containerClass; a container added to one has to
// be added to the other.
const QStringList &knownExtensions()
{
    static const QStringList extensions{
        QStringLiteral("mp4"),  QStringLiteral("m4v"), QStringLiteral("3gp"), QStringLiteral("mov"),
        QStringLiteral("mkv"),  QStringLiteral("avi"), QStringLiteral("ts"),  QStringLiteral("mts"),
        QStringLiteral("m2ts"), QStringLiteral("wmv"), QStringLiteral("asf"), QStringLiteral("flv"),
    };
    return extensions;
}

// Both tables must agree: vorbis into mp4 passes the first and is turned down by the second, so it
// gets converted.
bool audioCopyFits(const QString &extension, const QString &codec)
{
    return copyFits(audioTable(), extension, codec) && !audioCopyAvoided(extension, codec);
}

bool audioCopyAvoided(const QString &extension, const QString &codec)
{
    // A codec without a row yields an empty set, so the answer is false.
    return audioAvoidedTable().value(codec).contains(extension.toLower());
}

// One misfit decides for the whole list: aac and flac into mp4 gives false because of flac. An
// empty list gives true, so an input without audio asks for no conversion.
bool allAudioFits(const QString &extension, const QStringList &codecs)
{
    for (const QString &codec : codecs) {
        if (!audioCopyFits(extension, codec))
            return false;
    }
    return true;
}

bool subtitleCopyFits(const QString &extension, const QString &codec)
{
    return copyFits(subtitleTable(), extension, codec);
}

// In the order of the rows, and including codecs whose copy is avoided for some container.
const QStringList &measuredAudioCodecs()
{
    static const QStringList codecs = codecsOf(AudioRules);
    return codecs;
}

const QStringList &measuredSubtitleCodecs()
{
    static const QStringList codecs = codecsOf(SubtitleRules);
    return codecs;
}

// Only text can be turned into mov_text; picture subtitles such as hdmv_pgs_subtitle are absent,
// so planStreams copies them or leaves them out.
bool isTextSubtitle(const QString &codec)
{
    static const QSet<QString> text{
        QStringLiteral("subrip"),   QStringLiteral("ass"),       QStringLiteral("ssa"),
        QStringLiteral("webvtt"),   QStringLiteral("mov_text"),  QStringLiteral("text"),
        QStringLiteral("microdvd"), QStringLiteral("subviewer"), QStringLiteral("sami"),
        QStringLiteral("realtext"), QStringLiteral("mpl2"),      QStringLiteral("vplayer"),
        QStringLiteral("pjs"),      QStringLiteral("jacosub"),   QStringLiteral("stl"),
    };
    return text.contains(codec);
}

// A known extension is kept in lower case (MKV gives mkv); another one, such as webm, or none
// gives mp4.
QString outputExtension(const QString &suffix)
{
    if (containerClass(suffix) == ContainerClass::Other)
        return QStringLiteral("mp4");
    return suffix.toLower();
}

QString outputPathFor(const QString &inputPath, const QString &outputDir)
{
    const QFileInfo input(inputPath);
    const QString folder = outputDir.isEmpty() ? input.absolutePath() : outputDir;
    // completeBaseName drops only the last suffix: a.b.webm becomes a.b_compressed.mp4. Whether
    // such a file exists already is not looked at here.
    const QString name =
        input.completeBaseName() + QStringLiteral("_compressed.") + outputExtension(input.suffix());
    return QDir(folder).filePath(name);
}

StreamPlan planStreams(const InputInfo &info, const QString &outputExtension)
{
    StreamPlan plan;
    const StreamInfo *main = info.mainVideo();
    if (main)
        plan.video = *main;
    // Set outside the condition, so the plan's video has the right type even when the input has no
    // main video.
    plan.video.type = StreamType::Video;
    plan.videoOrdinal = info.mainVideoOrdinal();
    // One decision for all audio streams, which is why the loop below has nothing to do for audio
    // and counts none as left out.
    plan.reencodeAudio = !allAudioFits(outputExtension, info.audioCodecs());

    // Text that the container cannot take as it is goes in as the container's own text
    // format where it has one.
    const bool takesMovText = subtitleCopyFits(outputExtension, QStringLiteral("mov_text"));
    const bool matroska = containerClass(outputExtension) == ContainerClass::Matroska;
    const QString lower = outputExtension.toLower();
    // Narrower than the container class: m4v and 3gp are not included, so a timecode track counts
    // as left out there.
    const bool rewritesTimecode = lower == QLatin1String("mp4") || lower == QLatin1String("mov");
    int subtitleOrdinal = 0;
    for (const StreamInfo &stream : info.streams) {
        switch (stream.type) {
        case StreamType::Video:
            // Without a main video, every video stream counts as left out.
            if (!main || stream.index != main->index)
                ++plan.leftOut.video;
            break;
        case StreamType::Audio:
            break;
        case StreamType::Subtitle:
            // Copying is tried first: mov_text into mp4 would also pass the text test, and would
            // then be converted for nothing.
            if (subtitleCopyFits(outputExtension, stream.codec))
                plan.subtitles.append({subtitleOrdinal, SubtitleAction::Copy, stream.codec});
            else if (takesMovText && isTextSubtitle(stream.codec))
                plan.subtitles.append({subtitleOrdinal, SubtitleAction::ToMovText, stream.codec});
            else
                ++plan.leftOut.subtitles;
            // Advances for streams left out too, so the number stays the position among the
            // input's subtitles. With subrip, hdmv_pgs_subtitle and ass into mp4, the entries are
            // 0 and 2, and one is left out.
            ++subtitleOrdinal;
            break;
        case StreamType::Data:
            // The MP4 and QuickTime muxer writes a timecode track again from the video's
            // timecode tag, which ffmpeg carries over.
            if (!(stream.codecTag == QLatin1String("tmcd") && rewritesTimecode))
                ++plan.leftOut.data;
            break;
        case StreamType::Attachment:
            // A single flag covers all attachments, while elsewhere each one is counted as left
            // out.
            if (matroska)
                plan.keepAttachments = true;
            else
                ++plan.leftOut.attachments;
            break;
        }
    }
    return plan;
}
