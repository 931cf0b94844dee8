/*
 * Checks two steps that follow each other: inspectionInfo reads the text ffmpeg prints about a
 * file into an InputInfo, and planStreams decides from that and the output's extension what
 * happens to each kind of stream. The text comes from recorded fixtures or is written out in a
 * test, so no ffmpeg is run here. The larger tests are Qt Test pairs: a slot ending in _data fills
 * a table, and the slot of the same name then runs once per row and fetches the columns by name.
 * The names and types in such a pair have to agree.
 */
#include "engine/Containers.h"
#include "engine/InputInfo.h"

#include <QFile>
#include <QTest>

// Table columns travel through Qt's meta type system, so plans_data could not have a
// LeftOutStreams column without this. It has to stand outside any namespace and before the first
// use.
Q_DECLARE_METATYPE(LeftOutStreams)

namespace {

// fixtures/inspect/NAME.txt is the standard error of "ffmpeg -hide_banner -nostdin -i NAME"
// (ffmpeg 5.1) for the files that tests/engine/corpus/make_corpus.sh makes, and cover.mkv: an
// H.264 clip with a JPEG attachment, which ffmpeg shows as cover art. The other fixtures are
// described in tst_streams.cpp.
QStringList fixtureLines(const QString &name)
{
    // KIRIMO_FIXTURES must be defined by the build as a string literal, because it is joined to
    // the "/" at compile time.
    QFile file(QStringLiteral(KIRIMO_FIXTURES "/") + name);
    // A fixture that is missing does not fail here but gives an empty list, so the caller's own
    // checks have to notice it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Empty parts are kept: "a\nb\n" gives "a", "b" and "". A fixture that ends with a line end
    // therefore has an empty last element.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// The name is that of the media file with its extension: "old.avi" reads inspect/old.avi.txt.
InputInfo inspected(const QString &name)
{
    return inspectionInfo(fixtureLines(QStringLiteral("inspect/%1.txt").arg(name)));
}

QStringList codecsOf(const InputInfo &info, StreamType type)
{
    // Keeps the order in which streamsOf gives the streams, and the tests compare whole lists, so
    // a swapped pair of streams fails as well as a missing one.
    QStringList codecs;
    for (const StreamInfo &stream : info.streamsOf(type))
        codecs.append(stream.codec);
    return codecs;
}

// "-" for a stream dropped, "copy" or "mov_text" for one kept.
QStringList subtitleActions(const StreamPlan &plan, int inputSubtitles)
{
    // All subtitles start out as dropped and the plan overwrites those it keeps. movie.mkv into
    // mp4 starts as four "-"; the plan sets ordinals 0, 1 and 3, which gives mov_text, mov_text,
    // -, copy.
    QStringList actions(inputSubtitles, QStringLiteral("-"));
    // The ordinal counts subtitle streams from 0 and is not ffmpeg's stream number. It must be
    // below inputSubtitles, as the list is indexed with it directly.
    for (const SubtitlePlan &subtitle : plan.subtitles)
        actions[subtitle.ordinal] = subtitle.action == SubtitleAction::ToMovText
                                        ? QStringLiteral("mov_text")
                                        : QStringLiteral("copy");
    return actions;
}

} // namespace

// Holds no members and has no init or cleanup slots, so the tests do not depend on each other or
// on their order.
class TestInputInfo : public QObject
{
    Q_OBJECT

private slots:
    void realDescriptions_data();
    void realDescriptions();
    void colourAndRotation_data();
    void colourAndRotation();
    void audioDetails();
    void onlyTheFirstInput();
    void notAVideo();
    void coverArtFirst();
    void odds_data();
    void odds();
    void shownSize_data();
    void shownSize();

    void plans_data();
    void plans();
    void planWithoutInspection();
};

void TestInputInfo::realDescriptions_data()
{
    // The values of a row are matched to the columns by position and must have exactly the
    // column's type: 3.0 and not 3 for a double. A plain string literal is accepted for a QString
    // column.
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("video");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("pixelFormat");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QStringList>("audio");
    QTest::addColumn<QStringList>("subtitles");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("attachments");

    const QStringList none;
    // The size is the stored one, before any turning: this clip has a rotation of 90 degrees and
    // still reads 640x360. Its one data stream is the timecode track that audioDetails looks at.
    QTest::newRow("phone mov") << "phone_hdr10_portrait.mov" << 3.0 << "hevc" << QSize(640, 360)
                               << "yuv420p10le" << 30.0 << QStringList{"aac"} << none << 1 << 0;
    QTest::newRow("hlg mp4") << "phone_hlg.mp4" << 2.0 << "hevc" << QSize(480, 270) << "yuv420p10le"
                             << 30.0 << QStringList{"aac"} << none << 0 << 0;
    QTest::newRow("camera mts") << "camera.mts" << 3.01 << "h264" << QSize(640, 360) << "yuv420p"
                                << 25.0 << QStringList{"ac3"} << none << 0 << 0;
    QTest::newRow("webm") << "web.webm" << 3.01 << "vp9" << QSize(320, 240) << "yuv420p" << 30.0
                          << QStringList{"opus"} << QStringList{"webvtt"} << 0 << 0;
    QTest::newRow("odd webm") << "screen_321x241.webm" << 3.01 << "vp9" << QSize(321, 241)
                              << "yuv420p" << 30.0 << QStringList{"opus"} << none << 0 << 0;
    QTest::newRow("avi") << "old.avi" << 3.04 << "mpeg4" << QSize(320, 240) << "yuv420p" << 25.0
                         << QStringList{"mp3"} << none << 0 << 0;
    QTest::newRow("wmv") << "windows.wmv" << 3.09 << "msmpeg4v3" << QSize(320, 240) << "yuv420p"
                         << 25.0 << QStringList{"wmav2"} << none << 0 << 0;
    // With the audio first, the main video is not stream 0, so taking the first stream for the
    // picture would fail here.
    QTest::newRow("flv, audio listed first")
        << "web.flv" << 3.03 << "flv1" << QSize(320, 240) << "yuv420p" << 25.0 << QStringList{"mp3"}
        << none << 0 << 0;
    QTest::newRow("mkv") << "movie.mkv" << 3.05 << "h264" << QSize(320, 240) << "yuv420p" << 25.0
                         << QStringList{"aac", "ac3"}
                         << QStringList{"subrip", "ass", "hdmv_pgs_subtitle", "dvd_subtitle"} << 0
                         << 1;
    // ffmpeg's fps figure is an average, so a clip with a variable rate gives a value that is no
    // standard rate.
    QTest::newRow("vfr") << "vfr.mp4" << 3.0 << "h264" << QSize(320, 240) << "yuv420p" << 17.05
                         << QStringList{"aac"} << none << 0 << 0;
    QTest::newRow("4:4:4") << "yuv444.mp4" << 2.0 << "h264" << QSize(320, 240) << "yuv444p" << 25.0
                           << QStringList{"aac"} << none << 0 << 0;
    QTest::newRow("60 fps") << "fps60.mp4" << 2.0 << "h264" << QSize(640, 360) << "yuv420p" << 60.0
                            << QStringList{"aac"} << none << 0 << 0;
    QTest::newRow("silent") << "silent.mp4" << 2.0 << "h264" << QSize(320, 240) << "yuv420p" << 25.0
                            << none << none << 0 << 0;
    // The film itself is MJPEG here, the codec that cover art often has. It must not be taken for
    // a cover, which realDescriptions checks through attachedPicture.
    QTest::newRow("mjpeg 8 kHz") << "camera_8khz.avi" << 3.0 << "mjpeg" << QSize(320, 240)
                                 << "yuvj420p" << 15.0 << QStringList{"pcm_u8"} << none << 0 << 0;
    QTest::newRow("truncated states the whole length")
        << "truncated.mp4" << 4.0 << "h264" << QSize(320, 240) << "yuv420p" << 25.0
        << QStringList{"aac"} << none << 0 << 0;
    // The file has a second video stream, the cover, which the plans table counts as left out. The
    // main video must be the H.264 one.
    QTest::newRow("cover in mp4") << "music_video.mp4" << 2.0 << "h264" << QSize(320, 240)
                                  << "yuv420p" << 25.0 << QStringList{"aac"} << none << 0 << 0;
    QTest::newRow("Blu-ray in ts")
        << "bluray.ts" << 3.01 << "h264" << QSize(320, 240) << "yuv420p" << 24.0
        << QStringList{"ac3"} << QStringList{"hdmv_pgs_subtitle"} << 0 << 0;
    // The JPEG attachment counts as a video stream and not as an attachment, hence the 0 in the
    // last column.
    QTest::newRow("cover in mkv") << "cover.mkv" << 1.0 << "h264" << QSize(320, 240) << "yuv420p"
                                  << 25.0 << none << none << 0 << 0;
}

void TestInputInfo::realDescriptions()
{
    QFETCH(QString, file);
    QFETCH(double, duration);
    QFETCH(QString, video);
    QFETCH(QSize, size);
    QFETCH(QString, pixelFormat);
    QFETCH(double, fps);
    QFETCH(QStringList, audio);
    QFETCH(QStringList, subtitles);
    QFETCH(int, data);
    QFETCH(int, attachments);

    const InputInfo info = inspected(file);
    QVERIFY(info.opened);
    QCOMPARE(info.durationSec, duration);
    const StreamInfo *main = info.mainVideo();
    // QVERIFY returns from the test when it fails, so the null pointer of a file without a main
    // video is not followed below.
    QVERIFY(main);
    QCOMPARE(main->codec, video);
    QCOMPARE(QSize(main->width, main->height), size);
    QCOMPARE(main->pixelFormat, pixelFormat);
    // QCOMPARE compares doubles with a small relative tolerance, so decimal values such as 17.05
    // can be written as ffmpeg prints them.
    QCOMPARE(main->fps, fps);
    QVERIFY(!main->attachedPicture);
    QCOMPARE(info.audioCodecs(), audio);
    QCOMPARE(codecsOf(info, StreamType::Subtitle), subtitles);
    QCOMPARE(info.streamsOf(StreamType::Data).size(), data);
    QCOMPARE(info.streamsOf(StreamType::Attachment).size(), attachments);

    // Stream numbers are ffmpeg's, in order, with no gaps.
    for (qsizetype i = 0; i < info.streams.size(); ++i)
        QCOMPARE(info.streams.at(i).index, int(i));
}

// The expected words are ffmpeg's own, from the brackets after the pixel format: the range, then
// space/primaries/transfer. What ffmpeg calls unknown or does not mention is expected as an empty
// string.
void TestInputInfo::colourAndRotation_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("space");
    QTest::addColumn<QString>("primaries");
    QTest::addColumn<QString>("transfer");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<bool>("hdr");

    QTest::newRow("PQ, turned") << "phone_hdr10_portrait.mov"
                                << "tv"
                                << "bt2020nc"
                                << "bt2020"
                                << "smpte2084" << 90.0 << true;
    QTest::newRow("HLG") << "phone_hlg.mp4"
                         << "tv"
                         << "bt2020nc"
                         << "bt2020"
                         << "arib-std-b67" << 0.0 << true;
    QTest::newRow("unknown parts stay empty") << "camera_8khz.avi"
                                              << "pc"
                                              << "bt470bg"
                                              << ""
                                              << "" << 0.0 << false;
    // The brackets can hold the range alone, which must not end up as the colour space.
    QTest::newRow("range only") << "web.webm"
                                << "tv"
                                << ""
                                << ""
                                << "" << 0.0 << false;
    QTest::newRow("nothing stated") << "silent.mp4"
                                    << ""
                                    << ""
                                    << ""
                                    << "" << 0.0 << false;
}

void TestInputInfo::colourAndRotation()
{
    QFETCH(QString, file);
    QFETCH(QString, range);
    QFETCH(QString, space);
    QFETCH(QString, primaries);
    QFETCH(QString, transfer);
    QFETCH(double, rotation);
    QFETCH(bool, hdr);

    const InputInfo info = inspected(file);
    const StreamInfo *video = info.mainVideo();
    QVERIFY(video);
    QCOMPARE(video->colorRange, range);
    QCOMPARE(video->colorSpace, space);
    QCOMPARE(video->colorPrimaries, primaries);
    QCOMPARE(video->colorTransfer, transfer);
    // The tolerance of QCOMPARE is relative, so an expected 0.0 is matched by exactly zero and
    // nothing near it.
    QCOMPARE(video->rotationDeg, rotation);
    // PQ (smpte2084) and HLG (arib-std-b67) are the two transfers the table expects to count as
    // HDR; one that is not stated does not.
    QCOMPARE(isHdrTransfer(video->colorTransfer), hdr);
}

// Looks at the fields the table of realDescriptions leaves out: language, default mark, sample
// rate, layout, bit rate and codec tag.
void TestInputInfo::audioDetails()
{
    const InputInfo info = inspected(QStringLiteral("movie.mkv"));
    const QList<StreamInfo> audio = info.streamsOf(StreamType::Audio);
    QCOMPARE(audio.size(), 2);
    QCOMPARE(audio.at(0).language, QStringLiteral("jpn"));
    QVERIFY(audio.at(0).isDefault);
    QCOMPARE(audio.at(0).sampleRateHz, 48000);
    QCOMPARE(audio.at(0).channelLayout, QStringLiteral("mono"));
    // -1 means that the stream's line states no bit rate, so a user of the field must test for it
    // before calculating.
    QCOMPARE(audio.at(0).bitrateKbps, -1);
    QCOMPARE(audio.at(1).language, QStringLiteral("eng"));
    QVERIFY(!audio.at(1).isDefault);
    QCOMPARE(audio.at(1).sampleRateHz, 44100);
    QCOMPARE(audio.at(1).bitrateKbps, 96);

    const InputInfo camera = inspected(QStringLiteral("camera_8khz.avi"));
    QCOMPARE(camera.streamsOf(StreamType::Audio).first().sampleRateHz, 8000);
    QCOMPARE(camera.streamsOf(StreamType::Audio).first().channelLayout, QStringLiteral("mono"));
    QCOMPARE(camera.streamsOf(StreamType::Audio).first().bitrateKbps, 64);

    const InputInfo phone = inspected(QStringLiteral("phone_hdr10_portrait.mov"));
    QCOMPARE(phone.streamsOf(StreamType::Audio).first().channelLayout, QStringLiteral("stereo"));
    QCOMPARE(phone.streamsOf(StreamType::Audio).first().bitrateKbps, 127);
    // ffmpeg names the codec of this track "none", so only the tag on the next line tells that it
    // is a timecode track.
    QCOMPARE(phone.streamsOf(StreamType::Data).first().codec, QStringLiteral("none"));
    QCOMPARE(phone.streamsOf(StreamType::Data).first().codecTag, QStringLiteral("tmcd"));
    QCOMPARE(phone.mainVideo()->codecTag, QStringLiteral("hvc1"));
    // Bytes of a tag that are not printable are written by ffmpeg as numbers in square brackets.
    // The text is kept in that form and not turned back into bytes.
    QCOMPARE(camera.streamsOf(StreamType::Audio).first().codecTag, QStringLiteral("[1][0][0][0]"));
    // The line of this stream carries no tag, which leaves the field empty.
    QCOMPARE(info.streamsOf(StreamType::Audio).first().codecTag, QString());
    QCOMPARE(phone.streamsOf(StreamType::Data).first().language, QStringLiteral("eng"));
    // The format name contains commas itself, so it has to be read up to ", from". Cutting at the
    // first comma would leave "mov".
    QCOMPARE(phone.formatName, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"));
    // This is the rate of the whole file, from the line with the duration, and not that of a
    // stream.
    QCOMPARE(phone.bitrateKbps, 643);
}

void TestInputInfo::onlyTheFirstInput()
{
    // An encode run describes its outputs too, with stream lines of the same form.
    const InputInfo encode = inspectionInfo(fixtureLines(QStringLiteral("encode_progress.txt")));
    // The fixture goes on after the input with the description of the output. If that were read
    // too, the count of streams below would be higher than 2.
    QVERIFY(encode.opened);
    QCOMPARE(encode.durationSec, 1.0);
    QCOMPARE(encode.streams.size(), 2);
    QCOMPARE(encode.mainVideo()->codec, QStringLiteral("h264"));
    QCOMPARE(encode.audioCodecs(), QStringList{"aac"});

    // Builds the text of a run with two inputs from two recordings. The element dropped is
    // whatever follows the last line end of the first one, so that the second recording joins on
    // directly.
    QStringList twoInputs = fixtureLines(QStringLiteral("inspect/old.avi.txt"));
    twoInputs.removeLast();
    // Only the heading gets a new number: the stream lines of the second recording still begin
    // with "Stream #0:". The reading must therefore stop at the "Input #1" heading and cannot rely
    // on the numbers in the stream lines.
    twoInputs += fixtureLines(QStringLiteral("inspect/web.flv.txt"))
                     .replaceInStrings(QStringLiteral("Input #0"), QStringLiteral("Input #1"));
    const InputInfo first = inspectionInfo(twoInputs);
    QCOMPARE(first.formatName, QStringLiteral("avi"));
    QCOMPARE(first.streams.size(), 2);
    QCOMPARE(first.durationSec, 3.04);
}

void TestInputInfo::notAVideo()
{
    const InputInfo info =
        inspectionInfo({QStringLiteral("notes.mp4: Invalid data found when processing input")});
    QVERIFY(!info.opened);
    // -1 stands for a duration that is not known, as in the "no duration" row of odds_data.
    QCOMPARE(info.durationSec, -1.0);
    QVERIFY(info.streams.isEmpty());
    QVERIFY(!info.mainVideo());
    // Without any video the ordinal is still 0 and not -1, so it can name "the first video stream"
    // for a file that could not be described. planWithoutInspection expects the same of the plan.
    QCOMPARE(info.mainVideoOrdinal(), 0);
}

void TestInputInfo::coverArtFirst()
{
    // Some taggers put the cover before the film.
    const InputInfo info = inspectionInfo({
        QStringLiteral("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'song.mp4':"),
        QStringLiteral("  Duration: 00:03:10.20, start: 0.000000, bitrate: 900 kb/s"),
        QStringLiteral("  Stream #0:0[0x0]: Video: mjpeg (Baseline), yuvj420p(pc, "
                       "bt470bg/unknown/unknown), 600x600 [SAR 1:1 DAR 1:1], 90k tbr, 90k tbn "
                       "(attached pic)"),
        QStringLiteral("  Stream #0:1[0x1](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, "
                       "stereo, fltp, 256 kb/s (default)"),
        QStringLiteral("  Stream #0:2[0x2](und): Video: h264 (High) (avc1 / 0x31637661), "
                       "yuv420p(tv, bt709, progressive), 1280x720, 640 kb/s, 29.97 fps, 29.97 "
                       "tbr, 30k tbn (default)"),
    });
    // 3 minutes and 10.20 seconds: 3 * 60 + 10.2 = 190.2.
    QCOMPARE(info.durationSec, 190.2);
    // The index counts all streams and the ordinal only the video streams. The videos are #0:0,
    // the cover, and #0:2, the film, so the film has index 2 and ordinal 1.
    QCOMPARE(info.mainVideo()->index, 2);
    QCOMPARE(info.mainVideoOrdinal(), 1);
    QCOMPARE(info.mainVideo()->fps, 29.97);
    // A single name in the brackets stands for space, primaries and transfer together, and the
    // "progressive" after it is no colour.
    QCOMPARE(info.mainVideo()->colorTransfer, QStringLiteral("bt709"));
    QCOMPARE(info.mainVideo()->colorSpace, QStringLiteral("bt709"));
    QVERIFY(info.streams.first().attachedPicture);

    // Cover art alone is still the picture to compress.
    const InputInfo cover = inspectionInfo(
        {QStringLiteral("Input #0, mp3, from 'song.mp3':"),
         QStringLiteral("Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 320 kb/s"),
         QStringLiteral("Stream #0:1: Video: png, rgb24(pc), 500x500, 90k tbr, 90k tbn (attached "
                        "pic)")});
    // Here the audio is stream 0, so the picture has index 1, but it is the first video stream and
    // has ordinal 0.
    QCOMPARE(cover.mainVideo()->index, 1);
    QCOMPARE(cover.mainVideoOrdinal(), 0);
}

// Lines written by hand, mostly without ffmpeg's indentation, for forms the recordings do not
// cover. An expected duration of -1.0 means that none is known.
void TestInputInfo::odds_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<QSize>("size");

    const QString input = QStringLiteral("Input #0, mpegts, from 'x.ts':");
    // "N/A" is not a number and must give -1. The brackets after the pixel format hold the field
    // order here, without any range or colours.
    QTest::newRow("no duration")
        << QStringList{input, "Duration: N/A, start: 1.400000, bitrate: N/A",
                       "Stream #0:0[0x100]: Video: h264 (High) ([27][0][0][0] / 0x001B), "
                       "yuv420p(top first), 1920x1080, 29.97 fps, 29.97 tbr, 90k tbn"}
        << -1.0 << 0.0 << QSize(1920, 1080);
    // A stated length of zero is treated like an unknown one. The size is the last thing on the
    // stream line, with no comma after it.
    QTest::newRow("zero duration") << QStringList{input, "Duration: 00:00:00.00, start: 0.0",
                                                  "Stream #0:0: Video: h264, yuv420p, 64x48"}
                                   << -1.0 << 0.0 << QSize(64, 48);
    // The duration stays at 5 seconds; taking the last such line would give an hour.
    QTest::newRow("a later Duration is someone else's")
        << QStringList{input, "Duration: 00:00:05.00", "Chapter #0:0: start 0.000000, end 5.0",
                       "Duration: 01:00:00.00",
                       "Stream #0:0: Video: h264, yuv420p(tv, bt709/bt709/bt709), 64x48"}
        << 5.0 << 0.0 << QSize(64, 48);
    // The tag counts clockwise and the display matrix counter-clockwise, so a tag of 90 is stored
    // as -90.
    QTest::newRow("older rotate tag")
        << QStringList{input, "Stream #0:0: Video: h264, yuv420p, 1920x1080",
                       "Metadata:", "rotate          : 90"}
        << -1.0 << -90.0 << QSize(1920, 1080);
    // The tag comes after the matrix here, so simply letting the later line win would give -90 and
    // fail.
    QTest::newRow("matrix wins over tag")
        << QStringList{input, "Stream #0:0: Video: h264, yuv420p, 1920x1080",
                       "displaymatrix: rotation of 180.00 degrees", "rotate          : 90"}
        << -1.0 << 180.0 << QSize(1920, 1080);
    // Side data belongs to the stream line above it. The matrix follows the audio stream, so the
    // video stays unturned.
    QTest::newRow("side data of another stream")
        << QStringList{input, "Stream #0:0: Video: h264, yuv420p, 1920x1080",
                       "Stream #0:1: Audio: aac, 48000 Hz, stereo",
                       "displaymatrix: rotation of -90.00 degrees"}
        << -1.0 << 0.0 << QSize(1920, 1080);
    // The size cannot be found by its place, since the pixel format is missing, nor as the first
    // digits around an "x": the tag's "0x6E637061" begins with "0x6".
    QTest::newRow("unknown codec, no pixel format")
        << QStringList{input, "Stream #0:0: Video: none (apcn / 0x6E637061), 1280x720, 35000 "
                              "kb/s, 25 fps"}
        << -1.0 << 0.0 << QSize(1280, 720);
    // The size in brackets is the coded one, with 1088 lines, and must not replace the 1080 that
    // are shown. The "10 bpc" puts one more entry with a number before the size.
    QTest::newRow("coded size beside the shown one")
        << QStringList{input, "Stream #0:0: Video: h264 (High), yuv420p(tv, bt709, progressive, "
                              "10 bpc), 1920x1080 (1920x1088), 1k fps"}
        << -1.0 << 0.0 << QSize(1920, 1080);
    // Only what follows the "Input #0" heading counts. The 10x10 stream must leave no trace, and
    // odds also checks that one video stream is left.
    QTest::newRow("stream lines before the input")
        << QStringList{"Stream #0:0: Video: h264, yuv420p, 10x10", input,
                       "Stream #0:0: Video: h264, yuv420p, 20x20"}
        << -1.0 << 0.0 << QSize(20, 20);
}

void TestInputInfo::odds()
{
    QFETCH(QStringList, lines);
    QFETCH(double, duration);
    QFETCH(double, rotation);
    QFETCH(QSize, size);

    const InputInfo info = inspectionInfo(lines);
    QCOMPARE(info.durationSec, duration);
    // Has to come before the lines below, which follow the pointer without asking.
    QVERIFY(info.mainVideo());
    QCOMPARE(info.mainVideo()->rotationDeg, rotation);
    QCOMPARE(QSize(info.mainVideo()->width, info.mainVideo()->height), size);
    // Each row describes one video stream, so a line read twice or a stray one taken in shows up
    // here.
    QCOMPARE(info.streamsOf(StreamType::Video).size(), 1);
}

// A quarter turn swaps the sides and a half turn does not: 640x360 at 90, -90 or -270 degrees is
// shown as 360x640.
void TestInputInfo::shownSize_data()
{
    QTest::addColumn<double>("rotation");
    QTest::addColumn<QSize>("shown");

    QTest::newRow("0") << 0.0 << QSize(640, 360);
    QTest::newRow("90") << 90.0 << QSize(360, 640);
    QTest::newRow("-90") << -90.0 << QSize(360, 640);
    QTest::newRow("180") << 180.0 << QSize(640, 360);
    QTest::newRow("-270") << -270.0 << QSize(360, 640);
    // Angles need not be exact: half a degree off still counts as a quarter turn, while 45 degrees
    // in the next row does not.
    QTest::newRow("89.5") << 89.5 << QSize(360, 640);
    QTest::newRow("45 is not turned by ffmpeg") << 45.0 << QSize(640, 360);
}

void TestInputInfo::shownSize()
{
    QFETCH(double, rotation);
    QFETCH(QSize, shown);

    StreamInfo video;
    video.type = StreamType::Video;
    video.width = 640;
    video.height = 360;
    video.rotationDeg = rotation;
    QCOMPARE(displaySize(video), shown);
    // QSize counts 0x0 as valid and is invalid only with a negative side, so a stream of unknown
    // size must not come out as 0x0.
    QVERIFY(!displaySize(StreamInfo()).isValid());
}

// The four numbers of LeftOutStreams are the streams lost, in the order video, subtitles, data,
// attachments. Audio has no number there, because audio the container refuses is converted and not
// dropped.
void TestInputInfo::plans_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("videoOrdinal");
    QTest::addColumn<bool>("reencodeAudio");
    QTest::addColumn<QStringList>("subtitles");
    QTest::addColumn<bool>("attachments");
    QTest::addColumn<LeftOutStreams>("leftOut");

    const QStringList none;
    QTest::newRow("mkv keeps everything")
        << "movie.mkv"
        << "mkv" << 0 << false << QStringList{"copy", "copy", "copy", "copy"} << true
        << LeftOutStreams{0, 0, 0, 0};
    // Of the four subtitles in movie.mkv, subrip and ass become mov_text, the Blu-ray pictures are
    // dropped and the DVD pictures are copied. That makes one subtitle lost, and the attachment is
    // lost too.
    QTest::newRow("the same streams into mp4")
        << "movie.mkv"
        << "mp4" << 0 << false << QStringList{"mov_text", "mov_text", "-", "copy"} << false
        << LeftOutStreams{0, 1, 0, 1};
    QTest::newRow("into mov: no DVD pictures")
        << "movie.mkv"
        << "mov" << 0 << false << QStringList{"mov_text", "mov_text", "-", "-"} << false
        << LeftOutStreams{0, 2, 0, 1};
    // MPEG-TS output for Blu-ray is the reverse of mp4: both text formats and the DVD pictures go,
    // which makes three.
    QTest::newRow("into m2ts: Blu-ray pictures only")
        << "movie.mkv"
        << "m2ts" << 0 << false << QStringList{"-", "-", "copy", "-"} << false
        << LeftOutStreams{0, 3, 0, 1};
    QTest::newRow("webm into mp4: WebVTT becomes mov_text, Opus is copied")
        << "web.webm"
        << "mp4" << 0 << false << QStringList{"mov_text"} << false << LeftOutStreams{0, 0, 0, 0};
    // The data stream is not counted as lost, although it is not copied, because the new file gets
    // a timecode track again. In the next row, into m4v, the same stream counts as lost.
    QTest::newRow("timecode track, written again by the muxer")
        << "phone_hdr10_portrait.mov"
        << "mov" << 0 << false << none << false << LeftOutStreams{0, 0, 0, 0};
    QTest::newRow("timecode track into m4v")
        << "phone_hdr10_portrait.mov"
        << "m4v" << 0 << false << none << false << LeftOutStreams{0, 0, 1, 0};
    QTest::newRow("cover art in mp4")
        << "music_video.mp4"
        << "mp4" << 0 << false << none << false << LeftOutStreams{1, 0, 0, 0};
    // Even mkv loses the cover, and it is counted as video. Attachments are false here although
    // mkv can hold them, since the input has no attachment stream.
    QTest::newRow("cover art in mkv")
        << "cover.mkv"
        << "mkv" << 0 << false << none << false << LeftOutStreams{1, 0, 0, 0};
    QTest::newRow("AC-3 into mts is copied")
        << "camera.mts"
        << "mts" << 0 << false << none << false << LeftOutStreams{0, 0, 0, 0};
    QTest::newRow("8-bit PCM into avi is copied")
        << "camera_8khz.avi"
        << "avi" << 0 << false << none << false << LeftOutStreams{0, 0, 0, 0};
    QTest::newRow("8-bit PCM into mp4 is not")
        << "camera_8khz.avi"
        << "mp4" << 0 << true << none << false << LeftOutStreams{0, 0, 0, 0};
    // There is one flag for all audio streams: movie.mkv has AAC and AC-3, and one codec that 3gp
    // refuses is enough to convert both.
    QTest::newRow("one refused stream converts both")
        << "movie.mkv"
        << "3gp" << 0 << true << QStringList{"mov_text", "mov_text", "-", "-"} << false
        << LeftOutStreams{0, 2, 0, 1};
    // The input is itself a .ts file, so what the plan allows depends on the output's extension
    // and not on where the stream came from. Into m2ts the same kind of subtitle is copied.
    QTest::newRow("Blu-ray pictures do not go into ts")
        << "bluray.ts"
        << "ts" << 0 << false << QStringList{"-"} << false << LeftOutStreams{0, 1, 0, 0};
    QTest::newRow("wma into wmv") << "windows.wmv"
                                  << "wmv" << 0 << false << none << false
                                  << LeftOutStreams{0, 0, 0, 0};
}

void TestInputInfo::plans()
{
    QFETCH(QString, file);
    QFETCH(QString, extension);
    QFETCH(int, videoOrdinal);
    QFETCH(bool, reencodeAudio);
    QFETCH(QStringList, subtitles);
    QFETCH(bool, attachments);
    QFETCH(LeftOutStreams, leftOut);

    const InputInfo info = inspected(file);
    const StreamPlan plan = planStreams(info, extension);
    QCOMPARE(plan.videoOrdinal, videoOrdinal);
    QCOMPARE(plan.video.index, info.mainVideo()->index);
    QCOMPARE(plan.reencodeAudio, reencodeAudio);
    // The number of subtitles must come from the input: the plan lists the kept ones, and the
    // dropped ones would otherwise be missing from the result.
    QCOMPARE(subtitleActions(plan, int(info.streamsOf(StreamType::Subtitle).size())), subtitles);
    QCOMPARE(plan.keepAttachments, attachments);
    // Compared one by one, so that a failure names the count that is wrong.
    QCOMPARE(plan.leftOut.video, leftOut.video);
    QCOMPARE(plan.leftOut.subtitles, leftOut.subtitles);
    QCOMPARE(plan.leftOut.data, leftOut.data);
    QCOMPARE(plan.leftOut.attachments, leftOut.attachments);
    // isEmpty must agree with comparison to a default object: {0, 0, 1, 0} is not empty, {0, 0, 0,
    // 0} is.
    QCOMPARE(plan.leftOut.isEmpty(), leftOut == LeftOutStreams());
}

void TestInputInfo::planWithoutInspection()
{
    // A file ffmpeg could not describe: the first video stream and all audio, nothing else.
    const StreamPlan plan = planStreams(InputInfo(), QStringLiteral("mp4"));
    QCOMPARE(plan.videoOrdinal, 0);
    // The plan's video is typed as video although nothing was found, while its size stays unknown,
    // as the next line checks.
    QCOMPARE(plan.video.type, StreamType::Video);
    QVERIFY(!displaySize(plan.video).isValid());
    // No codec is known, so there is none the container could refuse and the audio is left to be
    // copied.
    QVERIFY(!plan.reencodeAudio);
    QVERIFY(plan.subtitles.isEmpty());
    QVERIFY(plan.leftOut.isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestInputInfo)
#include "tst_inputinfo.moc"
