#include "encoders/Encoder.h"
#include "engine/CommandLine.h"
#include "engine/Containers.h"
#include "engine/OutputFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(ContainerClass)

namespace {

// A video-argument row with "N" where the quality value goes.
QStringList withQuality(const QStringList &pattern, const QString &value)
{
    QStringList args = pattern;
    args.replaceInStrings(QRegularExpression(QStringLiteral("^N$")), value);
    return args;
}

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
    case Encoder::X264:
        return QStringLiteral("-c:v libx264 -preset veryfast -crf N -pix_fmt yuv420p")
            .split(QLatin1Char(' '));
    }
    return {};
}

const QString Filter = QStringLiteral(
    "fps=5,scale=480:270:force_original_aspect_ratio=decrease,pad=480:270:(ow-iw)/2:(oh-ih)/2");

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void containerClassOf_data();
    void containerClassOf();
    void audioFits_data();
    void audioFits();
    void audioFitsContainerEdges();
    void outputExtensionOf_data();
    void outputExtensionOf();

    void catalogue();
    void encoderNames_data();
    void encoderNames();

    void videoArgumentsTable_data();
    void videoArgumentsTable();
    void workedExample();
    void argumentCounts_data();
    void argumentCounts();
    void audioChoiceTouchesOnlyAudio();
    void muxerIsFfmpegsOwnChoice_data();
    void muxerIsFfmpegsOwnChoice();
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
    QTest::newRow("webm") << "webm" << ContainerClass::Other;
    QTest::newRow("empty") << "" << ContainerClass::Other;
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

    QTest::newRow("mp4 no audio") << "mp4" << QStringList() << true;
    QTest::newRow("mp4 aac") << "mp4" << QStringList{"aac"} << true;
    QTest::newRow("mp4 flac, opus, alac") << "mp4" << QStringList{"flac", "opus", "alac"} << true;
    QTest::newRow("mp4 pcm") << "mp4" << QStringList{"pcm_s16le"} << false;
    QTest::newRow("mov pcm") << "mov" << QStringList{"pcm_s16le"} << true;
    QTest::newRow("MOV eac3") << "MOV" << QStringList{"eac3"} << true;
    QTest::newRow("mov vorbis") << "mov" << QStringList{"vorbis"} << false;
    QTest::newRow("avi mp3 then opus") << "avi" << QStringList{"mp3", "opus"} << false;
    QTest::newRow("avi pcm_u8 and ac3") << "avi" << QStringList{"pcm_u8", "ac3"} << true;
    QTest::newRow("avi eac3") << "avi" << QStringList{"eac3"} << false;
    QTest::newRow("ts opus") << "ts" << QStringList{"opus"} << true;
    QTest::newRow("m2ts flac") << "m2ts" << QStringList{"flac"} << false;
    QTest::newRow("wmv wmav2") << "wmv" << QStringList{"wmav2"} << true;
    QTest::newRow("wmv opus") << "wmv" << QStringList{"opus"} << false;
    QTest::newRow("flv aac") << "flv" << QStringList{"aac"} << true;
    QTest::newRow("flv adpcm_swf") << "flv" << QStringList{"adpcm_swf"} << false;
    QTest::newRow("mkv anything") << "mkv" << QStringList{"truehd", "whatever", "pcm_f32le"}
                                  << true;
    QTest::newRow("other no audio") << "webm" << QStringList() << true;
    QTest::newRow("other one codec") << "webm" << QStringList{"opus"} << false;
    QTest::newRow("second stream decides") << "mp4" << QStringList{"aac", "vorbis"} << false;
}

void TestCommandLine::audioFits()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, codecs);
    QFETCH(bool, expected);
    QCOMPARE(allAudioFits(extension, codecs), expected);
}

void TestCommandLine::audioFitsContainerEdges()
{
    // Codec names keep ffmpeg's spelling: no case folding, and "pcm_" is a prefix with its
    // underscore.
    QVERIFY(audioFitsContainer(ContainerClass::Mp4Family, QStringLiteral("aac")));
    QVERIFY(!audioFitsContainer(ContainerClass::Mp4Family, QStringLiteral("AAC")));
    QVERIFY(!audioFitsContainer(ContainerClass::Mov, QStringLiteral("PCM_s16le")));
    QVERIFY(!audioFitsContainer(ContainerClass::Avi, QStringLiteral("pcm")));
    QVERIFY(audioFitsContainer(ContainerClass::Matroska, QStringLiteral("")));
    QVERIFY(!audioFitsContainer(ContainerClass::Other, QStringLiteral("aac")));
    QVERIFY(!audioFitsContainer(ContainerClass(8), QStringLiteral("aac")));
    QVERIFY(!audioFitsContainer(ContainerClass(-1), QStringLiteral("aac")));
}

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
    QCOMPARE(&first, &second);
    QCOMPARE(first, (QList<Encoder>{Encoder::Nvenc, Encoder::Qsv, Encoder::Amf, Encoder::X264}));
    QCOMPARE(int(Encoder::Nvenc), 0);
    QCOMPARE(int(Encoder::X264), 3);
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
    QTest::newRow("4") << Encoder(4) << ""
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

    const QList<QPair<int, QString>> levels{{0, "20"},  {1, "23"}, {2, "28"},
                                            {-1, "23"}, {3, "23"}, {100, "23"}};
    for (const Encoder encoder : allEncoders()) {
        for (const auto &level : levels) {
            QTest::addRow("%s quality %d", qPrintable(encoderCodecName(encoder)), level.first)
                << encoder << level.first << withQuality(videoPattern(encoder), level.second);
        }
    }
    QTest::newRow("encoder 4") << Encoder(4) << 1 << QStringList();
    QTest::newRow("encoder -1") << Encoder(-1) << 0 << QStringList();
}

void TestCommandLine::videoArgumentsTable()
{
    QFETCH(Encoder, encoder);
    QFETCH(int, quality);
    QFETCH(QStringList, expected);
    QCOMPARE(videoArguments(encoder, quality), expected);
}

void TestCommandLine::workedExample()
{
    const QString input = QStringLiteral("/videos/my trip/旅行.mov");
    const QString output = QStringLiteral("/out/旅行_compressed.mp4");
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

    QTest::newRow("x264 copy mp4") << Encoder::X264 << false << "a.mp4" << 41 << true << "mp4";
    QTest::newRow("nvenc copy mp4") << Encoder::Nvenc << false << "a.mp4" << 47 << true << "mp4";
    QTest::newRow("amf copy mp4") << Encoder::Amf << false << "a.mp4" << 47 << true << "mp4";
    QTest::newRow("qsv copy mp4") << Encoder::Qsv << false << "a.mp4" << 41 << true << "mp4";
    QTest::newRow("x264 aac mp4") << Encoder::X264 << true << "a.mp4" << 43 << true << "mp4";
    QTest::newRow("nvenc aac mkv")
        << Encoder::Nvenc << true << "a.mkv" << 47 << false << "matroska";
    QTest::newRow("unknown encoder") << Encoder(7) << false << "a.mp4" << 33 << true << "mp4";
    QTest::newRow("MP4") << Encoder::X264 << false << "a.MP4" << 41 << true << "mp4";
    QTest::newRow("Mov") << Encoder::X264 << false << "a.Mov" << 41 << true << "mov";
    QTest::newRow("m4v") << Encoder::X264 << false << "a.m4v" << 41 << true << "ipod";
    QTest::newRow("3gp") << Encoder::X264 << false << "a.3gp" << 39 << false << "3gp";
    QTest::newRow("mkv") << Encoder::X264 << false << "a.mkv" << 39 << false << "matroska";
    QTest::newRow("ts") << Encoder::X264 << false << "a.ts" << 39 << false << "mpegts";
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
    QCOMPARE(args.mid(count - 13),
             (QStringList{"-map", "0:v:0", "-r", "5", "-vf", Filter, "-c:v", "rawvideo", "-pix_fmt",
                          "rgb24", "-f", "image2pipe", "pipe:1"}));
    QCOMPARE(args.mid(13, videoArguments(encoder, 2).size()), videoArguments(encoder, 2));
}

void TestCommandLine::audioChoiceTouchesOnlyAudio()
{
    const QString input = QStringLiteral("/in/clip.mkv");
    const QString output = QStringLiteral("/out/clip_compressed.mp4");
    for (const Encoder encoder : allEncoders()) {
        const QStringList copied = jobArguments(input, output, encoder, 0, false);
        const QStringList converted = jobArguments(input, output, encoder, 0, true);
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
    const QStringList args{"-loglevel", "info",    "-f",
                           "lavfi",     "-i",      "color=s=64x64:d=0.2",
                           "-c:v",      "libx264", dir.filePath("probe." + extension)};
    QVERIFY2(TestSupport::runFfmpeg(args, &log), qPrintable(log));
    static const QRegularExpression output(QStringLiteral("Output #0, ([a-z0-9_]+), to"));
    const QRegularExpressionMatch match = output.match(log);
    QVERIFY2(match.hasMatch(), qPrintable(log));
    QCOMPARE(muxerName(extension), match.captured(1));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
