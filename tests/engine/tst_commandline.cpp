/*
 * Checks how the engine turns a job into an ffmpeg argument list, from the container, codec and
 * encoder rules up to the complete list with its filters and bitrates. Slots ending in _data fill
 * tables, and the slot of the same name runs once for each row. Expected lists are mostly written
 * out and compared by position, so adding or moving an argument in the engine shifts the offsets
 * used in several tests. Two tests go further and start the real ffmpeg, to compare the engine's
 * muxer names and filters with what it does. Tests share constants and small builders but no
 * changing state.
 */
#include "encoders/Encoder.h"
#include "engine/CommandLine.h"
#include "engine/Containers.h"
#include "engine/OutputFile.h"
#include "engine/Scaling.h"
#include "engine/SizeTarget.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Qt Test keeps table cells as QVariant, so a type of our own must be declared before it can be a
// column.
Q_DECLARE_METATYPE(ContainerClass)
Q_DECLARE_METATYPE(StreamInfo)

namespace {

// A video-argument row with "N" where the quality value goes.
QStringList withQuality(const QStringList &pattern, const QString &value)
{
    QStringList args = pattern;
    // The anchors limit the change to elements that are N and nothing else. AMF's row has three of
    // them, and all get the same value.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^N$")), value);
    return args;
}

// The rows are spelled out here and not taken from encoderTable(), so an accidental change to the
// engine's table fails a test. They are split at single spaces, so a doubled space would put an
// empty argument into the list. A value outside the enum gives an empty list.
QStringList videoPattern(Encoder encoder)
{
    switch (encoder) {
    case Encoder::Nvenc:
        return QStringLiteral("-c:v h264_nvenc -preset p4 -tune hq -rc vbr -cq N -b:v 0 "
                              "-pix_fmt nv12")
            .split(QLatin1Char(' '));
    case Encoder::Qsv:
        return QStringLiteral("-c:v h264_qsv -preset faster -global_quality N -pix_fmt nv12")
            .split(QLatin1Char(' '));
    case Encoder::Amf:
        return QStringLiteral("-c:v h264_amf -quality balanced -rc cqp -qp_i N -qp_p N -qp_b N "
                              "-pix_fmt nv12")
            .split(QLatin1Char(' '));
    // N is a bitrate here, such as 4977k, and not a quality value. In the NVENC row -b:v is a
    // fixed 0 and the quality goes into -cq.
    case Encoder::MediaFoundation:
        return QStringLiteral("-c:v h264_mf -hw_encoding 1 -scenario camera_record -profile:v 100 "
                              "-rate_control u_vbr "
                              "-b:v N -pix_fmt nv12")
            .split(QLatin1Char(' '));
    case Encoder::X264:
        return QStringLiteral("-c:v libx264 -preset veryfast -crf N -pix_fmt yuv420p")
            .split(QLatin1Char(' '));
    }
    return {};
}

// What takes the place of N for a level: the quality value, or for Media Foundation the
// bitrate of an unknown picture (1080p at 30 frames a second) at 0.12, 0.08 and 0.05 bits a pixel.
QString levelValue(Encoder encoder, int level)
{
    // 1920 x 1080 x 30 is 62,208,000 pixels a second, which gives 7464.96, 4976.64 and 3110.4
    // kb/s. Fractions are rounded up, not to the nearest, hence 3111 for the last. Any level other
    // than 0 and 2 counts as standard.
    if (encoder == Encoder::MediaFoundation)
        return level == 0   ? QStringLiteral("7465k")
               : level == 2 ? QStringLiteral("3111k")
                            : QStringLiteral("4977k");
    return level == 0   ? QStringLiteral("20")
           : level == 2 ? QStringLiteral("28")
                        : QStringLiteral("23");
}

// The quotes keep the commas inside min() from being read as the start of the next filter. min()
// also prevents enlarging: 1920 x 1080 becomes 480 x 270, while 320 x 241 keeps its size and only
// gets borders. After the padding each frame is 480 x 270, whatever the source's shape.
const QString Filter =
    QStringLiteral("fps=5,scale=w='min(480,iw)':h='min(270,ih)':force_original_aspect_ratio="
                   "decrease:flags=fast_bilinear,format=rgb24,pad=480:270:(ow-iw)/2:(oh-ih)/2");

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through these private slots and runs them in this order. A slot
    // ending in _data is not a test itself; it is called first to fill the table for its partner,
    // so the two names must stay in step.
    void containerClassOf_data();
    void containerClassOf();
    void audioFits_data();
    void audioFits();
    void audioCopyEdges();
    void outputExtensionOf_data();
    void outputExtensionOf();

    void catalogue();
    void encoderNames_data();
    void encoderNames();

    void videoArgumentsTable_data();
    void videoArgumentsTable();
    void qualityBitrate_data();
    void qualityBitrate();
    void qualityBitrateOfJob();
    void workedExample();
    void argumentCounts_data();
    void argumentCounts();
    void audioChoiceTouchesOnlyAudio();
    void muxerIsFfmpegsOwnChoice_data();
    void muxerIsFfmpegsOwnChoice();

    void compressedFilter_data();
    void compressedFilter();
    void toneMapping();
    void previewFilterForms();
    void planArguments();
    void sizeLimitAndResolution();
    void filtersRunInFfmpeg_data();
    void filtersRunInFfmpeg();
};

void TestCommandLine::containerClassOf_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<ContainerClass>("expected");

    QTest::newRow("mp4") << "mp4" << ContainerClass::Mp4Family;
    QTest::newRow("M4V") << "M4V" << ContainerClass::Mp4Family;
    QTest::newRow("3gp") << "3gp" << ContainerClass::Mp4Family;
    QTest::newRow("mov") << "mov" << ContainerClass::Mov;
    QTest::newRow("MOV") << "MOV" << ContainerClass::Mov;
    QTest::newRow("Mov") << "Mov" << ContainerClass::Mov;
    QTest::newRow("mkv") << "mkv" << ContainerClass::Matroska;
    QTest::newRow("avi") << "avi" << ContainerClass::Avi;
    QTest::newRow("ts") << "ts" << ContainerClass::MpegTs;
    QTest::newRow("mts") << "mts" << ContainerClass::MpegTs;
    QTest::newRow("M2TS") << "M2TS" << ContainerClass::MpegTs;
    QTest::newRow("wmv") << "wmv" << ContainerClass::Asf;
    QTest::newRow("asf") << "asf" << ContainerClass::Asf;
    QTest::newRow("flv") << "flv" << ContainerClass::Flv;
    // A real container, but not one the engine writes: it is classed as Other, and outputExtension
    // turns it into mp4.
    QTest::newRow("webm") << "webm" << ContainerClass::Other;
    QTest::newRow("empty") << "" << ContainerClass::Other;
    // Extensions are passed without the dot, and the whole text has to match; the next row rules
    // out a match on the beginning alone.
    QTest::newRow("with dot") << ".mp4" << ContainerClass::Other;
    QTest::newRow("longer") << "mp4x" << ContainerClass::Other;
}

void TestCommandLine::containerClassOf()
{
    QFETCH(QString, extension);
    QFETCH(ContainerClass, expected);
    QCOMPARE(containerClass(extension), expected);
}

void TestCommandLine::audioFits_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("codecs");
    QTest::addColumn<bool>("expected");

    // Each cell of the copy rules is checked against the measured fixture in tst_mediamatrix;
    // these rows are about combining streams and spelling.
    QTest::newRow("mp4 no audio") << "mp4" << QStringList() << true;
    QTest::newRow("mp4 aac") << "mp4" << QStringList{"aac"} << true;
    QTest::newRow("mp4 opus, alac") << "mp4" << QStringList{"opus", "alac"} << true;
    QTest::newRow("mp4 refuses flac") << "mp4" << QStringList{"flac"} << false;
    QTest::newRow("m4v refuses mp3") << "m4v" << QStringList{"mp3"} << false;
    QTest::newRow("3gp refuses ac3") << "3gp" << QStringList{"ac3"} << false;
    QTest::newRow("mov refuses opus") << "mov" << QStringList{"opus"} << false;
    QTest::newRow("mp4 pcm") << "mp4" << QStringList{"pcm_s16le"} << false;
    QTest::newRow("mov pcm") << "mov" << QStringList{"pcm_s16le"} << true;
    QTest::newRow("MOV eac3") << "MOV" << QStringList{"eac3"} << true;
    // One stream that does not fit decides for the whole file, wherever it stands. The job has a
    // single -c:a for all its audio streams, so they are copied together or converted together.
    QTest::newRow("avi mp3 then opus") << "avi" << QStringList{"mp3", "opus"} << false;
    QTest::newRow("avi pcm_u8 and ac3") << "avi" << QStringList{"pcm_u8", "ac3"} << true;
    // PCM is judged by the exact codec name, not by its prefix: pcm_u8 passes in the row above,
    // the big-endian variant does not.
    QTest::newRow("avi refuses big-endian pcm") << "avi" << QStringList{"pcm_s16be"} << false;
    QTest::newRow("ts opus") << "ts" << QStringList{"opus"} << true;
    QTest::newRow("m2ts flac") << "m2ts" << QStringList{"flac"} << false;
    QTest::newRow("wmv wmav2") << "wmv" << QStringList{"wmav2"} << true;
    QTest::newRow("wmv opus") << "wmv" << QStringList{"opus"} << false;
    QTest::newRow("flv aac") << "flv" << QStringList{"aac"} << true;
    // Outside Matroska, a codec that was not measured is refused, so the audio is converted
    // instead of risking a failed copy.
    QTest::newRow("flv adpcm_swf, not measured") << "flv" << QStringList{"adpcm_swf"} << false;
    QTest::newRow("mkv anything") << "mkv" << QStringList{"truehd", "whatever", "pcm_f32le"}
                                  << true;
    QTest::newRow("mp4 takes vorbis, but it is converted")
        << "mp4" << QStringList{"vorbis"} << false;
    QTest::newRow("mov vorbis is copied") << "mov" << QStringList{"vorbis"} << true;
    // With no audio there is nothing to refuse, so the answer is true even for a container that
    // takes no codec at all.
    QTest::newRow("other no audio") << "webm" << QStringList() << true;
    QTest::newRow("other one codec") << "webm" << QStringList{"opus"} << false;
    QTest::newRow("second stream decides") << "mp4" << QStringList{"aac", "flac"} << false;
}

void TestCommandLine::audioFits()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, codecs);
    QFETCH(bool, expected);
    QCOMPARE(allAudioFits(extension, codecs), expected);
}

void TestCommandLine::audioCopyEdges()
{
    // Codec names keep ffmpeg's spelling: no case folding. Extensions are compared without
    // regard to case; an unknown one takes nothing, Matroska takes what was not measured.
    QVERIFY(audioCopyFits(QStringLiteral("mp4"), QStringLiteral("aac")));
    QVERIFY(audioCopyFits(QStringLiteral("MP4"), QStringLiteral("aac")));
    QVERIFY(!audioCopyFits(QStringLiteral("mp4"), QStringLiteral("AAC")));
    QVERIFY(!audioCopyFits(QStringLiteral("mov"), QStringLiteral("PCM_s16le")));
    QVERIFY(!audioCopyFits(QStringLiteral("avi"), QStringLiteral("pcm")));
    // An empty codec name is accepted as well, since Matroska takes whatever was not measured.
    QVERIFY(audioCopyFits(QStringLiteral("mkv"), QStringLiteral("")));
    QVERIFY(audioCopyFits(QStringLiteral("MKV"), QStringLiteral("cook")));
    QVERIFY(!audioCopyFits(QStringLiteral("webm"), QStringLiteral("aac")));
    QVERIFY(!audioCopyFits(QString(), QStringLiteral("aac")));
    // MP4 and MOV part ways here: dts is deliberately not copied into MP4, whatever the case of
    // the extension, but it is copied into MOV.
    QVERIFY(audioCopyAvoided(QStringLiteral("MP4"), QStringLiteral("dts")));
    QVERIFY(!audioCopyAvoided(QStringLiteral("mov"), QStringLiteral("dts")));
    QVERIFY(audioCopyFits(QStringLiteral("mov"), QStringLiteral("dts")));

    QVERIFY(subtitleCopyFits(QStringLiteral("MKV"), QStringLiteral("subrip")));
    // mov_text belongs to the MP4 family, so for Matroska it has to be converted rather than
    // copied.
    QVERIFY(!subtitleCopyFits(QStringLiteral("mkv"), QStringLiteral("mov_text")));
    QVERIFY(subtitleCopyFits(QStringLiteral("mkv"), QStringLiteral("arib_caption")));
    QVERIFY(!subtitleCopyFits(QStringLiteral("ts"), QStringLiteral("arib_caption")));
    QVERIFY(isTextSubtitle(QStringLiteral("webvtt")));
    // PGS subtitles are pictures, so they cannot be turned into a text format such as mov_text.
    QVERIFY(!isTextSubtitle(QStringLiteral("hdmv_pgs_subtitle")));

    // These are the same twelve extensions that muxerIsFfmpegsOwnChoice_data lists by hand. An
    // extension added to the engine changes this count and needs a row there too, or its muxer
    // goes unchecked.
    QCOMPARE(knownExtensions().size(), 12);
    for (const QString &extension : knownExtensions())
        QVERIFY(containerClass(extension) != ContainerClass::Other);
}

// A suffix the engine knows is kept in lower case; an unknown or missing one becomes mp4.
void TestCommandLine::outputExtensionOf_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");

    QTest::newRow("MKV") << "MKV"
                         << "mkv";
    QTest::newRow("M2TS") << "M2TS"
                          << "m2ts";
    QTest::newRow("Mov") << "Mov"
                         << "mov";
    QTest::newRow("3gp") << "3gp"
                         << "3gp";
    QTest::newRow("webm") << "webm"
                          << "mp4";
    QTest::newRow("empty") << ""
                           << "mp4";
    QTest::newRow("MPG") << "MPG"
                         << "mp4";
}

void TestCommandLine::outputExtensionOf()
{
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    QCOMPARE(outputExtension(suffix), expected);
}

void TestCommandLine::catalogue()
{
    const QList<Encoder> &first = allEncoders();
    const QList<Encoder> &second = allEncoders();
    // The addresses are compared, not the contents: both calls must return the same list, so a
    // caller may hold on to the reference or take begin and end from separate calls.
    QCOMPARE(&first, &second);
#ifdef Q_OS_WIN
    QCOMPARE(first, (QList<Encoder>{Encoder::Nvenc, Encoder::Qsv, Encoder::Amf,
                                    Encoder::MediaFoundation, Encoder::X264}));
#else
    // Media Foundation is Windows' own; elsewhere it is neither tried nor listed.
    QCOMPARE(first, (QList<Encoder>{Encoder::Nvenc, Encoder::Qsv, Encoder::Amf, Encoder::X264}));
#endif
    // The table has a row for Media Foundation on every platform, although allEncoders() leaves it
    // out elsewhere. Tests that walk the table therefore cover its arguments on Linux too.
    QCOMPARE(encoderTable().size(), 5);
    // The numbers are independent of the list order: Media Foundation is 4 but stands before x264,
    // which is 3. Other tests use Encoder(5) and above as unknown values, so a sixth encoder would
    // mean changing those rows.
    QCOMPARE(int(Encoder::Nvenc), 0);
    QCOMPARE(int(Encoder::X264), 3);
    QCOMPARE(int(Encoder::MediaFoundation), 4);
}

void TestCommandLine::encoderNames_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<QString>("codecName");
    QTest::addColumn<QString>("displayName");

    QTest::newRow("Nvenc") << Encoder::Nvenc << "h264_nvenc"
                           << "NVIDIA (NVENC)";
    QTest::newRow("Qsv") << Encoder::Qsv << "h264_qsv"
                         << "Intel (Quick Sync)";
    QTest::newRow("Amf") << Encoder::Amf << "h264_amf"
                         << "AMD (AMF)";
    QTest::newRow("X264") << Encoder::X264 << "libx264"
                          << "CPU (x264)";
    QTest::newRow("MediaFoundation") << Encoder::MediaFoundation << "h264_mf"
                                     << "GPU (Windows の機能)";
    // A number outside the table gives empty names and must not index past its end, on either
    // side.
    QTest::newRow("5") << Encoder(5) << ""
                       << "";
    QTest::newRow("-1") << Encoder(-1) << ""
                        << "";
}

void TestCommandLine::encoderNames()
{
    QFETCH(Encoder, encoder);
    QFETCH(QString, codecName);
    QFETCH(QString, displayName);
    QCOMPARE(encoderCodecName(encoder), codecName);
    QCOMPARE(encoderDisplayName(encoder), displayName);
}

void TestCommandLine::videoArgumentsTable_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QStringList>("expected");

    for (const EncoderSpec &row : encoderTable()) {
        // 0, 1 and 2 are the real levels. The others must fall back to the standard one: for x264,
        // level 100 gives -crf 23, the same as level 1.
        for (const int level : {0, 1, 2, -1, 3, 100}) {
            QTest::addRow("%s quality %d", qPrintable(row.codec), level)
                << row.encoder << level
                << withQuality(videoPattern(row.encoder), levelValue(row.encoder, level));
        }
    }
    // An unknown encoder gives no arguments at all, not those of some default encoder.
    QTest::newRow("encoder 5") << Encoder(5) << 1 << QStringList();
    QTest::newRow("encoder -1") << Encoder(-1) << 0 << QStringList();
}

void TestCommandLine::videoArgumentsTable()
{
    QFETCH(Encoder, encoder);
    QFETCH(int, quality);
    QFETCH(QStringList, expected);
    QCOMPARE(videoArguments(encoder, quality), expected);
}

void TestCommandLine::qualityBitrate_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("sourceKbps");
    QTest::addColumn<int>("kbps");

    const Encoder mf = Encoder::MediaFoundation;
    // 1280 x 720 x 30 pixels a second at 0.08 bits each: 2211.84 kb/s.
    QTest::newRow("720p30 standard") << mf << 1 << QSize(1280, 720) << 30.0 << -1 << 2212;
    // At 0.12 bits a pixel, 27,648,000 pixels a second make 3317.76 kb/s.
    QTest::newRow("720p30 high") << mf << 0 << QSize(1280, 720) << 30.0 << -1 << 3318;
    // At 0.05 bits the result is 1382.4, so this row shows that fractions are rounded up; rounding
    // to the nearest would give 1382.
    QTest::newRow("720p30 small") << mf << 2 << QSize(1280, 720) << 30.0 << -1 << 1383;
    QTest::newRow("unknown level is standard") << mf << 7 << QSize(1280, 720) << 30.0 << -1 << 2212;
    // 1920 x 1080 x 25 x 0.08 is 4147.2 kb/s, again rounded up.
    QTest::newRow("25 fps") << mf << 1 << QSize(1920, 1080) << 25.0 << -1 << 4148;
    // 30 frames, then the other 30 at half: 45.
    QTest::newRow("60 fps counts 45") << mf << 1 << QSize(1920, 1080) << 60.0 << -1 << 7465;
    // A frame rate that is not positive counts as unknown and is taken as 30, so it neither gives
    // a zero bitrate nor a negative one.
    QTest::newRow("unknown frame rate is 30") << mf << 1 << QSize(1280, 720) << -1.0 << -1 << 2212;
    QTest::newRow("unknown picture is 1080p") << mf << 1 << QSize() << 30.0 << -1 << 4977;
    QTest::newRow("portrait as landscape") << mf << 1 << QSize(720, 1280) << 30.0 << -1 << 2212;
    // The formula alone would give 7465 here, but spending more than the source has cannot bring
    // back detail.
    QTest::newRow("never above the source") << mf << 0 << QSize(1920, 1080) << 30.0 << 3000 << 3000;
    QTest::newRow("a richer source changes nothing")
        << mf << 1 << QSize(1920, 1080) << 30.0 << 20000 << 4977;
    // 160 x 90 x 30 x 0.05 is only 21.6 kb/s, so the lower bound takes over.
    QTest::newRow("tiny picture gets the floor")
        << mf << 2 << QSize(160, 90) << 30.0 << -1 << MinQualityKbps;
    // The lower bound has the last word: it is applied even though the source's own 40 kb/s would
    // cap the result first.
    QTest::newRow("a thin source gets the floor")
        << mf << 1 << QSize(1920, 1080) << 30.0 << 40 << MinQualityKbps;
    // 0 stands for "no bitrate", for encoders steered by a quality value and for unknown ones
    // alike.
    QTest::newRow("x264 takes a quality value")
        << Encoder::X264 << 1 << QSize(1280, 720) << 30.0 << -1 << 0;
    QTest::newRow("NVENC takes a quality value")
        << Encoder::Nvenc << 1 << QSize(1280, 720) << 30.0 << -1 << 0;
    QTest::newRow("unknown encoder") << Encoder(9) << 1 << QSize(1280, 720) << 30.0 << -1 << 0;
}

void TestCommandLine::qualityBitrate()
{
    QFETCH(Encoder, encoder);
    QFETCH(int, quality);
    QFETCH(QSize, picture);
    QFETCH(double, fps);
    QFETCH(int, sourceKbps);
    QFETCH(int, kbps);
    const PictureRate rate{picture, fps, sourceKbps};
    QCOMPARE(qualityKbps(encoder, quality, rate), kbps);
    // The x264 list has no -b:v: indexOf would return -1, and at(0) would then compare the wrong
    // element. Rows that expect 0 therefore stop here.
    if (kbps > 0) {
        const QStringList args = videoArguments(encoder, quality, rate);
        QCOMPARE(args.at(args.indexOf(QStringLiteral("-b:v")) + 1),
                 QStringLiteral("%1k").arg(kbps));
    }
}

void TestCommandLine::workedExample()
{
    // Spaces and characters beyond ASCII must arrive unchanged. Each path is one element of the
    // list, so no quoting is needed or wanted.
    const QString input = QStringLiteral("/videos/my trip/旅行.mov");
    const QString output = QStringLiteral("/out/旅行_compressed.mp4");
    // One ffmpeg run has two outputs: the compressed file, then raw preview frames on pipe:1.
    // Progress goes to pipe:2 because text on standard output would mix with the frames. The
    // question mark in 0:a? lets an input without audio through, and -f is needed because the
    // temporary name hides the real extension.
    const QStringList expected{"-hide_banner",
                               "-nostats",
                               "-loglevel",
                               "info",
                               "-progress",
                               "pipe:2",
                               "-y",
                               "-i",
                               QDir::toNativeSeparators(input),
                               "-map",
                               "0:v:0",
                               "-map",
                               "0:a?",
                               "-c:v",
                               "libx264",
                               "-preset",
                               "veryfast",
                               "-crf",
                               "23",
                               "-pix_fmt",
                               "yuv420p",
                               "-c:a",
                               "copy",
                               "-movflags",
                               "+faststart",
                               "-f",
                               "mp4",
                               QDir::toNativeSeparators(output + ".kirimo-part"),
                               "-map",
                               "0:v:0",
                               "-r",
                               "5",
                               "-vf",
                               Filter,
                               "-c:v",
                               "rawvideo",
                               "-pix_fmt",
                               "rgb24",
                               "-f",
                               "image2pipe",
                               "pipe:1"};
    // 13 elements up to the maps, 8 for the video, 2 for the audio, 2 for faststart, 3 for the
    // file and 13 for the preview. The offsets in argumentCounts rest on the same sum.
    QCOMPARE(expected.size(), 41);
    QCOMPARE(jobArguments(input, output, Encoder::X264, 1, false), expected);
    QCOMPARE(previewFilter(), Filter);
}

void TestCommandLine::argumentCounts_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<bool>("reencodeAudio");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("fastStart");
    QTest::addColumn<QString>("muxer");

    // The counts follow from the parts: 13 in front, 3 for the file and 13 for the preview are
    // fixed, which makes 29. x264 adds 8, copied audio 2 and faststart 2, hence 41. The NVENC and
    // AMF rows have 14 video arguments instead of 8, and converted audio takes 4 instead of 2.
    QTest::newRow("x264 copy mp4") << Encoder::X264 << false << "a.mp4" << 41 << true << "mp4";
    QTest::newRow("nvenc copy mp4") << Encoder::Nvenc << false << "a.mp4" << 47 << true << "mp4";
    QTest::newRow("amf copy mp4") << Encoder::Amf << false << "a.mp4" << 47 << true << "mp4";
    QTest::newRow("qsv copy mp4") << Encoder::Qsv << false << "a.mp4" << 41 << true << "mp4";
    QTest::newRow("x264 aac mp4") << Encoder::X264 << true << "a.mp4" << 43 << true << "mp4";
    QTest::newRow("nvenc aac mkv")
        << Encoder::Nvenc << true << "a.mkv" << 47 << false << "matroska";
    // Only the video arguments are missing: 41 - 8 = 33. The rest of the list is still built.
    QTest::newRow("unknown encoder") << Encoder(7) << false << "a.mp4" << 33 << true << "mp4";
    QTest::newRow("MP4") << Encoder::X264 << false << "a.MP4" << 41 << true << "mp4";
    QTest::newRow("Mov") << Encoder::X264 << false << "a.Mov" << 41 << true << "mov";
    QTest::newRow("m4v") << Encoder::X264 << false << "a.m4v" << 41 << true << "ipod";
    // 3gp is in the MP4 family but gets no faststart, so the count drops by 2.
    QTest::newRow("3gp") << Encoder::X264 << false << "a.3gp" << 39 << false << "3gp";
    QTest::newRow("mkv") << Encoder::X264 << false << "a.mkv" << 39 << false << "matroska";
    QTest::newRow("ts") << Encoder::X264 << false << "a.ts" << 39 << false << "mpegts";
    // Without a suffix the muxer falls back to mp4, but faststart is not added, so the two choices
    // are not made by the same rule.
    QTest::newRow("no suffix") << Encoder::X264 << false << "/out/a" << 39 << false << "mp4";
}

void TestCommandLine::argumentCounts()
{
    QFETCH(Encoder, encoder);
    QFETCH(bool, reencodeAudio);
    QFETCH(QString, output);
    QFETCH(int, count);
    QFETCH(bool, fastStart);
    QFETCH(QString, muxer);

    const QStringList args =
        jobArguments(QStringLiteral("/in/a b.mp4"), output, encoder, 2, reencodeAudio);
    QCOMPARE(args.size(), count);
    QCOMPARE(args.contains(QStringLiteral("+faststart")), fastStart);
    // The compressed file, under its temporary name and with its container named, comes right
    // before the preview output's own "-map".
    QCOMPARE(args.mid(count - 16, 3),
             (QStringList{"-f", muxer, QDir::toNativeSeparators(output + ".kirimo-part")}));
    // The preview's 13 arguments close the list for each encoder, audio choice and container in
    // the table.
    QCOMPARE(args.mid(count - 13),
             (QStringList{"-map", "0:v:0", "-r", "5", "-vf", Filter, "-c:v", "rawvideo", "-pix_fmt",
                          "rgb24", "-f", "image2pipe", "pipe:1"}));
    // Index 13 is where the video arguments start, right after the two maps. For the unknown
    // encoder both sides are empty.
    QCOMPARE(args.mid(13, videoArguments(encoder, 2).size()), videoArguments(encoder, 2));
}

void TestCommandLine::audioChoiceTouchesOnlyAudio()
{
    const QString input = QStringLiteral("/in/clip.mkv");
    const QString output = QStringLiteral("/out/clip_compressed.mp4");
    for (const Encoder encoder : allEncoders()) {
        const QStringList copied = jobArguments(input, output, encoder, 0, false);
        const QStringList converted = jobArguments(input, output, encoder, 0, true);
        // The position of -c:a splits the lists: what comes before must be equal, and what comes
        // after must be equal again once the 2 elements for copying or the 4 for converting are
        // skipped.
        const qsizetype audio = copied.indexOf(QStringLiteral("-c:a"));
        QCOMPARE(converted.indexOf(QStringLiteral("-c:a")), audio);
        QCOMPARE(converted.first(audio), copied.first(audio));
        QCOMPARE(copied.mid(audio, 2), (QStringList{"-c:a", "copy"}));
        QCOMPARE(converted.mid(audio, 4), (QStringList{"-c:a", "aac", "-b:a", "192k"}));
        QCOMPARE(converted.mid(audio + 4), copied.mid(audio + 2));
    }
}

void TestCommandLine::muxerIsFfmpegsOwnChoice_data()
{
    QTest::addColumn<QString>("extension");
    for (const char *extension :
         {"mp4", "m4v", "3gp", "mov", "mkv", "avi", "ts", "mts", "m2ts", "wmv", "asf", "flv"})
        QTest::newRow(extension) << QString::fromLatin1(extension);
}

void TestCommandLine::muxerIsFfmpegsOwnChoice()
{
    // The temporary name hides the extension, so the muxer named instead must be the one the
    // real ffmpeg picks for a file that has it.
    QFETCH(QString, extension);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString log;
    // A fifth of a second of plain colour is enough, as only the choice of muxer matters. The info
    // level is needed because ffmpeg reports that choice in a line such as "Output #0, ipod, to".
    const QStringList args{"-loglevel", "info",    "-f",
                           "lavfi",     "-i",      "color=s=64x64:d=0.2",
                           "-c:v",      "libx264", dir.filePath("probe." + extension)};
    QVERIFY2(TestSupport::runFfmpeg(args, &log), qPrintable(log));
    // Static, so the pattern is compiled once and shared by all the rows.
    static const QRegularExpression output(QStringLiteral("Output #0, ([a-z0-9_]+), to"));
    const QRegularExpressionMatch match = output.match(log);
    QVERIFY2(match.hasMatch(), qPrintable(log));
    QCOMPARE(muxerName(extension), match.captured(1));
}

namespace {

// Fields that are not set here keep StreamInfo's defaults, so a test sets the frame rate, bitrate
// or colour tags itself when they matter. Width and height are as stored, before the rotation.
StreamInfo videoOf(int width, int height, double rotation = 0, const QString &transfer = {})
{
    StreamInfo video;
    video.type = StreamType::Video;
    video.width = width;
    video.height = height;
    video.rotationDeg = rotation;
    video.colorTransfer = transfer;
    return video;
}

// Takes at most one column from the right and one row from the bottom: 321 x 241 becomes 320 x
// 240, and an even size stays as it is. 4:2:0 formats halve the colour planes, so x264 refuses odd
// sizes for them.
const QString CropOdd = QStringLiteral("crop=w='iw-mod(iw,2)':h='ih-mod(ih,2)':x=0:y=0");

// max() leaves a side alone that is already long enough: 301 x 41 padded to 146 x 50 becomes 301 x
// 50, with the picture in the middle.
QString padTo(int width, int height)
{
    return QStringLiteral("pad=w='max(iw,%1)':h='max(ih,%2)':x=(ow-iw)/2:y=(oh-ih)/2")
        .arg(width)
        .arg(height);
}

} // namespace

void TestCommandLine::compressedFilter_data()
{
    QTest::addColumn<StreamInfo>("video");
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<QString>("filter");

    QTest::newRow("even: nothing") << videoOf(1920, 1080) << Encoder::X264 << "";
    // With the size unknown, neither oddness nor a minimum can be judged, so the picture is left
    // alone.
    QTest::newRow("unknown size: nothing") << videoOf(-1, -1) << Encoder::Nvenc << "";
    QTest::newRow("odd width") << videoOf(321, 240) << Encoder::X264 << CropOdd;
    QTest::newRow("odd height, hardware") << videoOf(320, 241) << Encoder::Qsv << CropOdd;
    QTest::newRow("odd both, turned") << videoOf(321, 241, 90) << Encoder::Amf << CropOdd;
    // Cropping would leave nothing: 1 - mod(1,2) is 0. A single pixel is padded to 2 x 2 instead,
    // while three pixels can still be cropped to two.
    QTest::newRow("one pixel") << videoOf(1, 1) << Encoder::X264 << padTo(2, 2);
    QTest::newRow("three pixels") << videoOf(3, 3) << Encoder::X264 << CropOdd;
    // 146 x 50 is even on both sides, so no crop has to follow the padding.
    QTest::newRow("below NVENC's minimum") << videoOf(100, 40) << Encoder::Nvenc << padTo(146, 50);
    // The padding comes first and raises the height to 50, but the width stays at 301 and still
    // needs the crop, which makes it 300.
    QTest::newRow("odd width above NVENC's minimum, height below")
        << videoOf(301, 41) << Encoder::Nvenc << padTo(146, 50) + "," + CropOdd;
    QTest::newRow("the same for x264") << videoOf(301, 41) << Encoder::X264 << CropOdd;
    // 40 x 200 turned is 200 wide and 40 high: only the height is short.
    QTest::newRow("turned below AMF's minimum")
        << videoOf(40, 200, -90) << Encoder::Amf << padTo(128, 96);
    // Colour tags alone do not bring in tone mapping; bt709 is an ordinary SDR transfer, so the
    // filter stays empty.
    QTest::newRow("SDR with colour tags") << videoOf(1280, 720, 0, "bt709") << Encoder::X264 << "";
}

void TestCommandLine::compressedFilter()
{
    QFETCH(StreamInfo, video);
    QFETCH(Encoder, encoder);
    QFETCH(QString, filter);
    QCOMPARE(compressedVideoFilter(video, encoder), filter);
}

void TestCommandLine::toneMapping()
{
    StreamInfo pq = videoOf(3840, 2160, 0, QStringLiteral("smpte2084"));
    pq.colorSpace = QStringLiteral("bt2020nc");
    pq.colorPrimaries = QStringLiteral("bt2020");
    const QString toPq = compressedVideoFilter(pq, Encoder::X264);
    // setparams writes the stream's tags onto the frames before zscale reads them, since the
    // decoded frames may carry none. The light is made linear first because the tonemap filter
    // works on linear values; only afterwards is it encoded as bt709.
    QVERIFY2(toPq.startsWith(QStringLiteral("setparams=color_trc=smpte2084:colorspace=bt2020nc:"
                                            "color_primaries=bt2020:range=tv,zscale=t=linear:")),
             qPrintable(toPq));
    QVERIFY(toPq.contains(QStringLiteral("tonemap=tonemap=hable")));
    QVERIFY(toPq.endsWith(QStringLiteral("zscale=t=bt709:m=bt709:r=tv,format=yuv420p")));
    // Names zscale does not know give way to BT.2020's.
    StreamInfo oddTags = pq;
    oddTags.colorSpace = QStringLiteral("smpte2085");
    oddTags.colorPrimaries = QStringLiteral("unknown");
    QCOMPARE(compressedVideoFilter(oddTags, Encoder::X264), toPq);
    // smpte432 is a name zscale does know, so it must be passed on and not replaced by bt2020 like
    // the ones above.
    pq.colorPrimaries = QStringLiteral("smpte432");
    QVERIFY(compressedVideoFilter(pq, Encoder::X264)
                .contains(QStringLiteral(":color_primaries=smpte432:")));
    // Put back, because the comparison with toPq below needs the original tags.
    pq.colorPrimaries = QStringLiteral("bt2020");
    // Every encoder gets it; an odd HDR picture is made even first.
    QCOMPARE(compressedVideoFilter(pq, Encoder::Nvenc), toPq);
    // arib-std-b67 is the HLG transfer, the second kind of HDR besides smpte2084 (PQ).
    const QString odd =
        compressedVideoFilter(videoOf(3839, 2160, 0, "arib-std-b67"), Encoder::Nvenc);
    QVERIFY2(odd.startsWith(CropOdd + QStringLiteral(",setparams=color_trc=arib-std-b67:")),
             qPrintable(odd));
}

void TestCommandLine::previewFilterForms()
{
    QCOMPARE(previewFilter(videoOf(1920, 1080)), Filter);
    // An odd size needs no crop here: the preview is rgb24, which has no halved colour planes.
    QCOMPARE(previewFilter(videoOf(320, 241)), Filter);
    const QString hdr = previewFilter(videoOf(1920, 1080, 0, QStringLiteral("smpte2084")));
    // The picture is shrunk and the frame rate lowered before the tone mapping, so the costly
    // steps run on small frames, five a second. This form also forces the shrunken size to be
    // even.
    QVERIFY2(
        hdr.startsWith(QStringLiteral(
            "fps=5,scale=w='min(480,iw)':h='min(270,ih)':force_original_aspect_ratio="
            "decrease:flags=fast_bilinear:force_divisible_by=2,setparams=color_trc=smpte2084:")),
        qPrintable(hdr));
    // The ending is the same as in the plain form, so HDR previews have the same frame size and
    // pixel format as the others.
    QVERIFY(hdr.endsWith(QStringLiteral(",format=rgb24,pad=480:270:(ow-iw)/2:(oh-ih)/2")));
}

void TestCommandLine::planArguments()
{
    StreamPlan plan;
    plan.video = videoOf(321, 241);
    plan.videoOrdinal = 1;
    // The first number is the stream's place among the input's subtitles. Place 1 is left out on
    // purpose, so that input and output numbers differ below.
    plan.subtitles = {{0, SubtitleAction::ToMovText, "subrip"}, {2, SubtitleAction::Copy, "ass"}};
    plan.keepAttachments = true;
    const QString output = QStringLiteral("/out/a_compressed.mkv");
    const QStringList args =
        jobArguments(QStringLiteral("/in/a.mkv"), output, Encoder::X264, 1, plan);

    // Index 9 follows the input path. The plan's second video stream is named by its ordinal, and
    // the subtitles are mapped one by one so that the unwanted one stays out.
    QCOMPARE(args.mid(9, 10), (QStringList{"-map", "0:v:1", "-map", "0:a?", "-map", "0:s:0", "-map",
                                           "0:s:2", "-map", "0:t?"}));
    // libx264 appears once, right after its -c:v. Searching for -c:v itself would work only
    // because the preview's comes later.
    const qsizetype video = args.indexOf(QStringLiteral("libx264")) - 1;
    QCOMPARE(args.mid(video, 8), videoArguments(Encoder::X264, 1));
    QCOMPARE(args.mid(video + 8, 2), (QStringList{"-vf", CropOdd}));
    // Codec options count the output's subtitles: the input's stream 2 is the second one mapped,
    // so its option is -c:s:1 and not -c:s:2.
    QCOMPARE(args.mid(video + 10, 6),
             (QStringList{"-c:a", "copy", "-c:s:0", "mov_text", "-c:s:1", "copy"}));
    QCOMPARE(
        args.mid(video + 16, 3),
        (QStringList{"-f", "matroska", QDir::toNativeSeparators(temporaryOutputPath(output))}));
    // The preview shows the same picture, unchanged in size.
    QCOMPARE(args.mid(video + 19, 6), (QStringList{"-map", "0:v:1", "-r", "5", "-vf", Filter}));
    // Filters belong to one output each: one -vf makes the compressed picture even, the other
    // builds the preview.
    QCOMPARE(args.count(QStringLiteral("-vf")), 2);

    // Without a plan: the first video stream, every audio stream, nothing else.
    const QStringList plain =
        jobArguments(QStringLiteral("/in/a.mkv"), output, Encoder::X264, 1, false);
    // One map each for the video, the audio and the preview's video.
    QCOMPARE(plain.count(QStringLiteral("-map")), 3);
    QCOMPARE(plain.count(QStringLiteral("-vf")), 1);
    QVERIFY(!plain.join(QLatin1Char(' ')).contains(QStringLiteral("-c:s")));
}

// The resolution and the size limit change only their own parts of the list; the defaults
// change nothing.
void TestCommandLine::sizeLimitAndResolution()
{
    StreamPlan plan;
    // Both sides are odd, so the crop is present with and without the limit and its place after
    // the scaling can be checked.
    plan.video = videoOf(1921, 1081);
    plan.reencodeAudio = true;
    plan.subtitles = {{0, SubtitleAction::ToMovText, "subrip"}};
    const QString input = QStringLiteral("/in/a.mkv");
    const QString output = QStringLiteral("/out/a_compressed.mp4");
    const QStringList plain = jobArguments(input, output, Encoder::X264, 1, plan);
    // Default settings must give exactly the list that leaving them out gives.
    QCOMPARE(jobArguments(input, output, Encoder::X264, 1, plan, EncodeSettings()), plain);

    EncodeSettings limited;
    limited.maxShortSide = 720;
    // 900 is the video bitrate in kb/s and 2 the pass. These arguments take the place of the
    // encoder's usual quality arguments.
    limited.rateArguments = targetVideoArguments(Encoder::X264, 900, 2, QStringLiteral("/t/pass"));
    limited.aacKbps = 96;
    const QStringList second = jobArguments(input, output, Encoder::X264, 1, plan, limited);
    // The size is made first; the odd-size fix then has nothing to do but stays harmless.
    const qsizetype filter = second.indexOf(QStringLiteral("-vf")) + 1;
    QCOMPARE(second.at(filter), scaleFilter(720) + QLatin1Char(',') + CropOdd);
    // filter is the index of the filter's text, one past -vf. The 12 rate arguments end just
    // before -vf, so they start 1 + 12 = 13 places earlier.
    QCOMPARE(second.mid(filter - 13, 12), limited.rateArguments);
    QVERIFY(!second.contains(QStringLiteral("-crf")));
    QCOMPARE(second.mid(filter + 1, 4), (QStringList{"-c:a", "aac", "-b:a", "96k"}));
    // Everything else is as without the limit: the maps, the subtitles, the container, the
    // preview of the unscaled picture.
    QStringList rest = second;
    // The differences are undone one by one. With the 12 rate arguments gone, -vf moves to filter
    // - 13 and its text to the place after it.
    rest.remove(filter - 13, 12);
    rest.replace(filter - 13 + 1, CropOdd);
    rest.replace(rest.indexOf(QStringLiteral("96k")), QStringLiteral("192k"));
    QStringList plainRest = plain;
    // The first -c:v is the compressed file's; it and the seven elements after it are the x264
    // arguments. The preview's -c:v stays.
    plainRest.remove(plainRest.indexOf(QStringLiteral("-c:v")), 8);
    QCOMPARE(rest, plainRest);

    // The first pass: the video alone, to the null muxer, with the preview.
    EncodeSettings first = limited;
    first.rateArguments = targetVideoArguments(Encoder::X264, 900, 1, QStringLiteral("/t/pass"));
    first.firstPass = true;
    const QStringList pass1 = jobArguments(input, output, Encoder::X264, 1, plan, first);
    // The compressed video and the preview; audio and subtitles are left out because the first
    // pass only gathers statistics about the video.
    QCOMPARE(pass1.count(QStringLiteral("-map")), 2);
    QCOMPARE(pass1.mid(9, 2), (QStringList{"-map", "0:v:0"}));
    const qsizetype nullAt = pass1.indexOf(QStringLiteral("null"));
    QCOMPARE(pass1.mid(nullAt - 1, 3), (QStringList{"-f", "null", "-"}));
    // Both passes show the same preview, so the two lists must agree from the last -map on.
    QCOMPARE(pass1.mid(nullAt + 2, 6), second.mid(second.lastIndexOf(QStringLiteral("-map")), 6));
    QVERIFY(!pass1.contains(QStringLiteral("-c:a")));
    // The first pass must not touch the output's temporary file.
    QVERIFY(!pass1.contains(QDir::toNativeSeparators(temporaryOutputPath(output))));
    QVERIFY(pass1.contains(QStringLiteral("-pass")) && pass1.contains(QStringLiteral("1")));
}

void TestCommandLine::filtersRunInFfmpeg_data()
{
    QTest::addColumn<StreamInfo>("video");
    QTest::addColumn<QString>("source"); // lavfi, ending in the frames' pixel format
    QTest::addColumn<QSize>("compressed");

    // 0.4 seconds at 10 frames a second is four frames, enough to run the whole filter chain
    // quickly. Ten-bit frames are what HDR video normally has.
    const QString tenBit = QStringLiteral("testsrc2=s=640x360:d=0.4:r=10,format=yuv420p10le");
    // The stream is said to be PQ while the generated frames have no such tag, so the chain works
    // only if the filter supplies the tags itself.
    StreamInfo pq = videoOf(640, 360, 0, QStringLiteral("smpte2084"));
    QTest::newRow("PQ frames without colour tags") << pq << tenBit << QSize(640, 360);
    StreamInfo hlg = videoOf(640, 360, 0, QStringLiteral("arib-std-b67"));
    // pc means full range, which the filter has to pass on instead of the tv range seen in
    // toneMapping.
    hlg.colorRange = QStringLiteral("pc");
    hlg.colorPrimaries = QStringLiteral("smpte432");
    hlg.colorSpace = QStringLiteral("bt2020c");
    QTest::newRow("HLG, full range, P3") << hlg << tenBit << QSize(640, 360);
    // The size must match what the source below ends with, as the filter is built from the
    // StreamInfo and not from the frames.
    StreamInfo odd = pq;
    odd.colorSpace = QStringLiteral("smpte2085");
    odd.colorPrimaries = QStringLiteral("ebu3213");
    odd.width = 321;
    odd.height = 241;
    QTest::newRow("odd PQ with odd tags")
        << odd << QStringLiteral("testsrc2=s=322x242:d=0.4:r=10,scale=321:241,format=yuv420p10le")
        << QSize(320, 240);
    // Runs the padding branch for real: cropping a single pixel would leave no picture.
    QTest::newRow("one pixel") << videoOf(1, 1)
                               << QStringLiteral("color=s=2x2:d=0.4:r=10,format=rgb24,scale=1:1")
                               << QSize(2, 2);
    // Only the height is odd, so the width must stay at 90.
    QTest::newRow("tall and small") << videoOf(90, 321)
                                    << QStringLiteral("testsrc2=s=90x322:d=0.4:r=10,scale=90:321,"
                                                      "format=yuv444p")
                                    << QSize(90, 320);
}

void TestCommandLine::filtersRunInFfmpeg()
{
    // The filters as the real ffmpeg runs them: the compressed picture's size, and whole preview
    // frames.
    QFETCH(StreamInfo, video);
    QFETCH(QString, source);
    QFETCH(QSize, compressed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString log;
    const QString preview = dir.filePath(QStringLiteral("preview.rgb"));
    // The preview goes to a file as bare rgb24, with no header, so the file's length is the number
    // of frames times the size of one frame.
    QVERIFY2(
        TestSupport::runFfmpeg({"-f", "lavfi", "-i", source, "-vf", previewFilter(video), "-c:v",
                                "rawvideo", "-pix_fmt", "rgb24", "-f", "rawvideo", preview},
                               &log),
        qPrintable(log));
    const qint64 bytes = QFileInfo(preview).size();
    // Checked first, because an empty file would also pass the remainder test below.
    QVERIFY(bytes > 0);
    // A frame is 480 x 270 x 3 = 388,800 bytes. Any other picture size would shift the start of
    // each later frame for a reader that cuts the stream at this length.
    QCOMPARE(bytes % PreviewFrameBytes, 0);

    // x264 takes the filtered picture, at the size read back from the file.
    const QString one = dir.filePath(QStringLiteral("compressed.mp4"));
    QVERIFY2(TestSupport::runFfmpeg({"-f", "lavfi", "-i", source, "-vf",
                                     compressedVideoFilter(video, Encoder::X264), "-c:v", "libx264",
                                     "-pix_fmt", "yuv420p", one},
                                    &log),
             qPrintable(log));
    // Read back from the written file, so this covers what ffmpeg made of the filter text, beyond
    // the text comparison in compressedFilter.
    QCOMPARE(TestSupport::shownVideoSize(TestSupport::probeStreams(one)), compressed);
}

// A job's bitrate follows the compressed picture: after the resolution choice, turned as shown,
// at the stream's frame rate, within the stream's own bitrate.
void TestCommandLine::qualityBitrateOfJob()
{
    const QString input = QStringLiteral("/in/a.mkv");
    const QString output = QStringLiteral("/out/a_compressed.mkv");
    // Builds the complete list for Media Foundation at the standard level and returns the text
    // after the first -b:v, so the step from plan to PictureRate is tested as well.
    const auto rateOf = [&](const StreamPlan &plan, int maxShortSide) {
        EncodeSettings settings;
        settings.maxShortSide = maxShortSide;
        const QStringList args =
            jobArguments(input, output, Encoder::MediaFoundation, 1, plan, settings);
        return args.at(args.indexOf(QStringLiteral("-b:v")) + 1);
    };
    StreamPlan plan;
    plan.video = videoOf(3840, 2160);
    plan.video.fps = 30;
    // 3840 x 2160 x 30 x 0.08 is 19906.56 kb/s; a short side of 0 means no limit.
    QCOMPARE(rateOf(plan, 0), QStringLiteral("19907k"));
    // Limited to a short side of 720, the picture is 1280 x 720, so the bitrate is worked out
    // after the scaling and not from the 4K source.
    QCOMPARE(rateOf(plan, 720), QStringLiteral("2212k"));
    plan.video.fps = 24;
    // 1280 x 720 x 24 x 0.08 is 1769.47 kb/s, rounded up.
    QCOMPARE(rateOf(plan, 720), QStringLiteral("1770k"));
    plan.video.bitrateKbps = 1500;
    // The stream's own 1500 kb/s is below the 1770 worked out, so it becomes the limit.
    QCOMPARE(rateOf(plan, 720), QStringLiteral("1500k"));
    // Streams not known: 1080p at 30, shrunk by the choice like a known picture.
    StreamPlan unknown;
    // Only the type is set; size, frame rate and bitrate stay unknown and the fallbacks have to
    // fill them in.
    unknown.video.type = StreamType::Video;
    QCOMPARE(rateOf(unknown, 0), QStringLiteral("4977k"));
    QCOMPARE(rateOf(unknown, 720), QStringLiteral("2212k"));
    // The other encoders' lists do not depend on the picture.
    QCOMPARE(jobArguments(input, output, Encoder::X264, 1, plan),
             jobArguments(input, output, Encoder::X264, 1, unknown));
}

// Starts the tests under a QCoreApplication, so no display is needed. The .moc file has to be
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
