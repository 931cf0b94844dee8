/*
 * Checks the arithmetic that turns a size limit in MB into bitrates, a picture size and ffmpeg
 * arguments, and the progress shown while the passes run. Most tests are tables: a _data slot
 * fills rows with inputs and expected results, and the slot of the same name runs once for each
 * row. The plan tests begin with clip720() and change a field or two, so a row shows what that
 * field does. Others run the real ffmpeg and ffprobe on small generated clips in a shared
 * temporary folder, to hold the arithmetic against what those tools write. Boundaries are tested
 * from both sides, as with the smallest limit that fits and the one a megabyte below it.
 */
#include "engine/InputInfo.h"
#include "engine/MatroskaAttachments.h"
#include "engine/Scaling.h"
#include "engine/SizeTarget.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Lets these types be table columns, which Qt Test carries as metatypes. The macro specialises a
// Qt template, so it stands at global scope, ahead of the unnamed namespace.
Q_DECLARE_METATYPE(SizeVerdict)
Q_DECLARE_METATYPE(SizeTargetInput)
Q_DECLARE_METATYPE(LimitPass)

namespace {

// A qint64, so that a product such as 100000 * MB is worked out in 64 bits and does not overflow
// an int.
constexpr qint64 MB = BytesPerMb;
// The first pass's share in the progress rows: any share gives the same shape.
constexpr double Share = 0.6;

// ffprobe's size of the first picture of a lavfi graph.
QSize probeGraphSize(const QString &graph)
{
    QProcess probe;
    // The graph itself is the input, so no file is needed. With p=0 the csv line has no section
    // name and reads just "1280,720".
    probe.start(TestSupport::ffprobe(), {"-v", "error", "-f", "lavfi", "-i", graph, "-show_entries",
                                         "stream=width,height", "-of", "csv=p=0"});
    // -1 waits without a time limit. A probe that did not start or that failed shows up as empty
    // output instead.
    probe.waitForFinished(-1);
    const QStringList parts =
        QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(QLatin1Char(','));
    // Splitting empty output still gives one empty part, so a failed probe ends here with an
    // invalid QSize, which no real picture size equals.
    if (parts.size() != 2)
        return {};
    return {parts.at(0).toInt(), parts.at(1).toInt()};
}

// The bytes of a file's packets, all streams together, as ffprobe counts them.
qint64 packetBytes(const QString &path)
{
    QProcess probe;
    // One line for each packet, of all streams because no stream is selected. This is the payload
    // without the container's own bytes.
    probe.start(TestSupport::ffprobe(),
                {"-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", path});
    probe.waitForFinished(-1);
    qint64 total = 0;
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The first field is the size; whatever may follow a comma is dropped. The empty piece after
    // the last line break does not parse and adds 0.
    for (const QString &line : lines)
        total += line.section(QLatin1Char(','), 0, 0).trimmed().toLongLong();
    return total;
}

// What the real ffmpeg says of a file, read as a job reads it.
InputInfo inspectWithFfmpeg(const QString &path)
{
    QProcess ffmpeg;
    // With no output file ffmpeg describes the input on stderr and ends with an error code, so the
    // exit code is not looked at.
    ffmpeg.start(TestSupport::ffmpeg(), {"-hide_banner", "-i", path});
    ffmpeg.waitForFinished(-1);
    return inspectionInfo(
        QString::fromUtf8(ffmpeg.readAllStandardError()).split(QLatin1Char('\n')));
}

// A 60 s 720p input with one 128 kb/s audio stream that the container takes.
SizeTargetInput clip720(int limitMb)
{
    // Tests change single fields of this and rely on the rest: 720p at 30 fps needs at least 415
    // kb/s of video, and the one track takes 128. The tables' expected ranges follow from these
    // values, so a change here moves many rows.
    SizeTargetInput input;
    input.targetBytes = limitMb * MB;
    input.durationSec = 60;
    input.extension = QStringLiteral("mp4");
    input.picture = QSize(1280, 720);
    input.fps = 30;
    // One entry for each audio track. Rows use -1 for a track of unknown bitrate and an empty list
    // for a silent video.
    input.audioKbps = {128};
    return input;
}

} // namespace

// The private slots run in the order of their declaration. Qt Test pairs a slot with the _data
// slot of the same name, calls initTestCase() once before them all, and calls cleanup() after each
// row. A row therefore must not count on state from another one; what they share is the temporary
// folder, so files in it need names of their own.
class TestSizeTarget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void resolutionChoicesAndStoredValues();
    void scaledSizes_data();
    void scaledSizes();
    void filterMatchesFfmpeg_data();
    void filterMatchesFfmpeg();

    void limits();
    void minimumVideo_data();
    void minimumVideo();
    void plans_data();
    void plans();
    void smallestLimitIsTheBoundary_data();
    void smallestLimitIsTheBoundary();
    void extremes_data();
    void extremes();
    void attachmentsRead_data();
    void attachmentsRead();
    void attachmentsCount();
    void subtitlesCount();
    void containerShareLowersTheVideo();
    void suggestedResolutionFits();
    void overheadCoversFfmpegsMuxers_data();
    void overheadCoversFfmpegsMuxers();

    void rateArguments_data();
    void rateArguments();
    void statusTexts_data();
    void statusTexts();
    void hardwareOptionsKnownToFfmpeg_data();
    void hardwareOptionsKnownToFfmpeg();

    void remainingAcrossTheSwitch_data();
    void remainingAcrossTheSwitch();
    void progress_data();
    void progress();
    void twoPassBarNeverGoesBack();
    void sizeForecast();

private:
    // Lives as long as the test object and is deleted with everything in it at the end, so the
    // tests do not remove their clips themselves.
    QTemporaryDir dir;
};

void TestSizeTarget::initTestCase()
{
    // Called before the first test starts a process; cleanup() then calls verifyClean() after each
    // row, so a complaint is reported with the row that it belongs to.
    TestSupport::watchProcessWarnings();
    QVERIFY(dir.isValid());
}

void TestSizeTarget::cleanup()
{
    TestSupport::verifyClean();
}

void TestSizeTarget::resolutionChoicesAndStoredValues()
{
    // The order counts as well as the values: 0, the original size, comes first and the others go
    // down. suggestedResolutionFits() steps back one place in this list to find the next larger
    // choice.
    QCOMPARE(resolutionChoices(), QList<int>({0, 1080, 720, 480}));
    for (const int choice : resolutionChoices())
        QCOMPARE(validResolution(choice), choice);
    // Anything not exactly in the list becomes 0, the original size. 719 is not rounded to 720,
    // and 2160 is not lowered to 1080.
    for (const int stored : {-1, 1, 360, 719, 2160, 100000})
        QCOMPARE(validResolution(stored), 0);
}

void TestSizeTarget::scaledSizes_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("1080p to 720p") << QSize(1920, 1080) << 720 << QSize(1280, 720);
    QTest::newRow("4K to 1080p") << QSize(3840, 2160) << 1080 << QSize(1920, 1080);
    // 1920 × 480 / 1080 is 853.3, and the nearest even number is 854.
    QTest::newRow("1080p to 480p, width rounded to even")
        << QSize(1920, 1080) << 480 << QSize(854, 480);
    // The choice applies to the shorter side, so 1080 becomes 720 here and the height follows:
    // 1920 × 720 / 1080 = 1280.
    QTest::newRow("portrait: the short side is the width")
        << QSize(1080, 1920) << 720 << QSize(720, 1280);
    QTest::newRow("4:3") << QSize(1440, 1080) << 720 << QSize(960, 720);
    // 2560 × 720 / 1080 is 1706.7. The result is 1706, not 1708: the width goes to the nearest
    // even number, not to the next one up.
    QTest::newRow("ultrawide") << QSize(2560, 1080) << 720 << QSize(1706, 720);
    QTest::newRow("odd sides") << QSize(1921, 1081) << 720 << QSize(1280, 720);
    // 561 × 480 / 544 is exactly 495, midway between 494 and 496. Rounding such a tie down would
    // give 494.
    QTest::newRow("a half rounds up") << QSize(561, 544) << 480 << QSize(496, 480);
    QTest::newRow("never larger") << QSize(854, 480) << 1080 << QSize(854, 480);
    QTest::newRow("exactly the choice") << QSize(1280, 720) << 720 << QSize(1280, 720);
    // A picture that is not scaled keeps its odd sides; rounding to even belongs to the scaling.
    QTest::newRow("smaller and odd: kept") << QSize(321, 241) << 480 << QSize(321, 241);
    QTest::newRow("original size") << QSize(1920, 1080) << 0 << QSize(1920, 1080);
    // An invalid size comes back invalid, so that callers can still tell that it is unknown.
    QTest::newRow("unknown size") << QSize() << 720 << QSize();
}

void TestSizeTarget::scaledSizes()
{
    QFETCH(QSize, picture);
    QFETCH(int, choice);
    QFETCH(QSize, expected);
    QCOMPARE(scaledSize(picture, choice), expected);
}

void TestSizeTarget::filterMatchesFfmpeg_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("choice");

    // Pictures on both sides of each choice: 321x241 is below all of them, 854x480 and 1280x720
    // match one exactly, and 481x2000 is a single pixel above 480 on its short side. 561x544
    // brings in the rounding tie.
    const QList<QSize> pictures{{1920, 1080}, {1080, 1920}, {1440, 1080}, {2560, 1080},
                                {1921, 1081}, {561, 544},   {854, 480},   {1280, 720},
                                {321, 241},   {720, 576},   {481, 2000}};
    for (const QSize &picture : pictures) {
        // 0 is left out because its filter is empty, and the graph would then end in a bare comma.
        // The test checks that empty filter by itself.
        for (const int choice : {1080, 720, 480})
            QTest::addRow("%dx%d to %d", picture.width(), picture.height(), choice)
                << picture << choice;
    }
}

// The filter is what ffmpeg runs; scaledSize() is what the size check counts with. They must
// agree on every picture, odd and portrait ones included.
void TestSizeTarget::filterMatchesFfmpeg()
{
    QFETCH(QSize, picture);
    QFETCH(int, choice);
    // 4:4:4, so that the source itself may have odd sides.
    const QString graph = QStringLiteral("color=s=%1x%2:d=0.04:r=25,format=yuv444p,%3")
                              .arg(picture.width())
                              .arg(picture.height())
                              .arg(scaleFilter(choice));
    // A 0.04 s source at 25 fps is a single frame, which is enough to learn the size that the
    // filter gives.
    QCOMPARE(probeGraphSize(graph), scaledSize(picture, choice));
    QVERIFY(scaleFilter(0).isEmpty());
}

void TestSizeTarget::limits()
{
    // Both ends of the range, 1 and 100000, are valid. A value outside it falls back to the
    // default and is not moved to the nearest end: 100001 gives 25, not 100000.
    QCOMPARE(validSizeLimitMb(1), 1);
    QCOMPARE(validSizeLimitMb(100000), 100000);
    QCOMPARE(validSizeLimitMb(10), 10);
    QCOMPARE(validSizeLimitMb(0), DefaultSizeLimitMb);
    QCOMPARE(validSizeLimitMb(-5), DefaultSizeLimitMb);
    QCOMPARE(validSizeLimitMb(100001), DefaultSizeLimitMb);
    // The lines above compare with the constant, so this one alone pins its number.
    QCOMPARE(DefaultSizeLimitMb, 25);
}

void TestSizeTarget::minimumVideo_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("expected");

    // 0.015 bits for each pixel of each frame.
    QTest::newRow("720p30") << QSize(1280, 720) << 30.0 << 415;
    // 1920 × 1080 × 30 × 0.015 is 933,120 bits a second. The result is 934, so the minimum is
    // rounded up, not to the nearest kb/s.
    QTest::newRow("1080p30") << QSize(1920, 1080) << 30.0 << 934;
    QTest::newRow("480p25") << QSize(854, 480) << 25.0 << 154;
    // The frame rate is capped at 30 for this sum, so 60 fps asks for no more than the 414.72,
    // rounded up to 415, of the row at 30. At 25 fps the lower rate does count.
    QTest::newRow("60 fps counts as 30") << QSize(1280, 720) << 60.0 << 415;
    QTest::newRow("unknown rate counts as 30") << QSize(1280, 720) << -1.0 << 415;
    // 160 × 90 × 30 × 0.015 is about 6.5 kb/s, too little to be of use as a minimum, so the floor
    // takes over.
    QTest::newRow("tiny picture: the floor") << QSize(160, 90) << 30.0 << MinVideoKbpsFloor;
    QTest::newRow("unknown size: the floor") << QSize() << 30.0 << MinVideoKbpsFloor;
}

void TestSizeTarget::minimumVideo()
{
    QFETCH(QSize, picture);
    QFETCH(double, fps);
    QFETCH(int, expected);
    QCOMPARE(minimumVideoKbps(picture, fps), expected);
}

void TestSizeTarget::plans_data()
{
    // The video's rate is given as a range, so that small changes to the container's share or the
    // safety margin do not break the rows. For a refusal plans() compares the verdict and the
    // resolution and returns, so the columns between them are just filled in.
    QTest::addColumn<SizeTargetInput>("input");
    QTest::addColumn<SizeVerdict>("verdict");
    QTest::addColumn<bool>("copyAudio");
    QTest::addColumn<int>("aacKbps");
    QTest::addColumn<int>("minVideo");
    QTest::addColumn<int>("maxVideo");
    QTest::addColumn<int>("resolution");

    // 5 MB over 60 s leave about 662 kb/s; the container and the safety take some of it.
    QTest::newRow("5 MB, 60 s 720p, AAC copied")
        << clip720(5) << SizeVerdict::Fits << true << 128 << 480 << 560 << 0;

    // AAC at 64 in place of the copied 128 leaves more for the video, hence 520 to 600 where the
    // row above has 480 to 560.
    SizeTargetInput refused = clip720(5);
    refused.audioCopyFits = false;
    QTest::newRow("container refuses the audio: AAC within its share")
        << refused << SizeVerdict::Fits << false << 64 << 520 << 600 << 0;

    // The size of a copy cannot be counted without its bitrate, so the plan converts the track to
    // a rate that it knows.
    SizeTargetInput unknownRate = clip720(5);
    unknownRate.audioKbps = {-1};
    QTest::newRow("audio of unknown bitrate is converted")
        << unknownRate << SizeVerdict::Fits << false << 64 << 520 << 600 << 0;

    // Copying 448 of the roughly 662 kb/s would leave about 214 for the video, below the 415 that
    // 720p at 30 fps needs.
    SizeTargetInput richAudio = clip720(5);
    richAudio.audioKbps = {448};
    QTest::newRow("448 kb/s AC-3 takes too much: converted")
        << richAudio << SizeVerdict::Fits << false << 64 << 520 << 600 << 0;

    SizeTargetInput thinAudio = clip720(5);
    thinAudio.audioKbps = {64};
    thinAudio.audioCopyFits = false;
    QTest::newRow("converted audio never above the source's bitrate")
        << thinAudio << SizeVerdict::Fits << false << 64 << 550 << 640 << 0;

    // aacKbps is the rate of one track: two at 32 cost the same 64 as the single converted track
    // above, and the video's range is the same.
    SizeTargetInput twoTracks = clip720(5);
    twoTracks.audioKbps = {-1, -1};
    QTest::newRow("two tracks share the audio's part")
        << twoTracks << SizeVerdict::Fits << false << 32 << 520 << 600 << 0;

    // With no track there is nothing to convert, so copyAudio stays true and the AAC rate is 0.
    SizeTargetInput silent = clip720(5);
    silent.audioKbps = {};
    QTest::newRow("no audio: all for the video")
        << silent << SizeVerdict::Fits << true << 0 << 610 << 680 << 0;

    // A plan that copies still carries an AAC rate. The copies take 96 + 40 = 136 kb/s, close to
    // the first row's 128, so the video's range does not change.
    SizeTargetInput oddRate = clip720(5);
    oddRate.audioKbps = {96, 40};
    QTest::newRow("copied audio, the bitrate a conversion would keep to")
        << oddRate << SizeVerdict::Fits << true << 64 << 480 << 560 << 0;

    // 100 MB would allow far more than the input holds. The cap is on the total, so the video gets
    // exactly 3000 - 128 = 2872.
    SizeTargetInput capped = clip720(100);
    capped.inputKbps = 3000;
    QTest::newRow("never above the input's own bitrate")
        << capped << SizeVerdict::Fits << true << 128 << 2872 << 2872 << 0;

    // 25 MB over 600 s is about 331 kb/s. 1080p needs 934 and 720p 415, but 480p needs 185, so 480
    // is the choice that the refusal suggests.
    SizeTargetInput longFullHd = clip720(25);
    longFullHd.durationSec = 600;
    longFullHd.picture = QSize(1920, 1080);
    QTest::newRow("25 MB for 10 min of 1080p: 480p would do")
        << longFullHd << SizeVerdict::VideoTooSmall << true << 0 << 0 << 0 << 480;

    // The suggestion of the row above, followed. 185 is the least that 854x480 at 30 fps may get,
    // and the audio is converted to 32 kb/s to leave that much.
    SizeTargetInput longAt480 = longFullHd;
    longAt480.maxShortSide = 480;
    QTest::newRow("the same at 480p fits, audio converted")
        << longAt480 << SizeVerdict::Fits << false << 32 << 185 << 300 << 0;

    // 10 MB over 1800 s is about 44 kb/s in all, under the 185 that even 480p needs, so the
    // suggested resolution is 0.
    SizeTargetInput halfHour = clip720(10);
    halfHour.durationSec = 1800;
    QTest::newRow("10 MB for 30 min: no resolution helps")
        << halfHour << SizeVerdict::VideoTooSmall << true << 0 << 0 << 0 << 0;

    // 1 MB over 300 s is about 26 kb/s, less than the 32 kb/s that converted tracks get in the
    // rows above. The audio is refused before the video comes into question.
    SizeTargetInput audioOnlyFits = clip720(1);
    audioOnlyFits.durationSec = 300;
    audioOnlyFits.picture = QSize(320, 180);
    QTest::newRow("1 MB for 5 min: the audio alone is more")
        << audioOnlyFits << SizeVerdict::AudioTooLarge << true << 0 << 0 << 0 << 0;

    // A bitrate is a size divided by a length, so without a length there is no plan, and no larger
    // limit would help.
    SizeTargetInput noLength = clip720(5);
    noLength.durationSec = -1;
    QTest::newRow("unknown length")
        << noLength << SizeVerdict::NoDuration << true << 0 << 0 << 0 << 0;

    // 1080x1920 scaled to a short side of 720 is 720x1280, as many pixels as 1280x720, so the
    // first row's numbers hold here too.
    SizeTargetInput portrait = clip720(5);
    portrait.picture = QSize(1080, 1920);
    portrait.maxShortSide = 720;
    QTest::newRow("portrait phone video at 720p")
        << portrait << SizeVerdict::Fits << true << 128 << 480 << 560 << 0;
}

void TestSizeTarget::plans()
{
    QFETCH(SizeTargetInput, input);
    QFETCH(SizeVerdict, verdict);
    QFETCH(bool, copyAudio);
    QFETCH(int, aacKbps);
    QFETCH(int, minVideo);
    QFETCH(int, maxVideo);
    QFETCH(int, resolution);

    const SizePlan plan = planSizeTarget(input);
    QCOMPARE(plan.verdict, verdict);
    QCOMPARE(plan.resolution, resolution);
    // Compared ahead of the early return, so a refused plan must also carry the scaled picture.
    QCOMPARE(plan.picture, scaledSize(input.picture, input.maxShortSide));
    if (verdict != SizeVerdict::Fits) {
        // A refusal names a larger limit that would fit, except where no limit can.
        if (verdict == SizeVerdict::NoDuration)
            QCOMPARE(plan.smallestMb, 0);
        else
            QVERIFY2(plan.smallestMb > input.targetBytes / MB,
                     qPrintable(QString::number(plan.smallestMb)));
        // The remaining columns mean nothing for a refusal.
        return;
    }
    QCOMPARE(plan.copyAudio, copyAudio);
    QCOMPARE(plan.aacKbps, aacKbps);
    // Holds the rate to the row's range. The check after it uses the scaled picture, since that is
    // the one encoded, and applies whatever range a row states.
    QVERIFY2(plan.videoKbps >= minVideo && plan.videoKbps <= maxVideo,
             qPrintable(QString::number(plan.videoKbps)));
    QVERIFY(plan.videoKbps >= minimumVideoKbps(plan.picture, input.fps));
    // Whatever the plan, the streams' own bits stay below the limit.
    const double streamBytes = (plan.videoKbps + plan.audioKbps) * 1000.0 * input.durationSec / 8;
    // Compared with the limit times RateSafety, not the bare limit: the streams by themselves must
    // leave the container its room.
    QVERIFY(streamBytes < input.targetBytes * RateSafety);
}

// Each row must be refused at its own limit, or there is no smallest limit to test. The rows
// differ in what stands in the way: the picture, the audio, or a costly container with a track of
// unknown bitrate.
void TestSizeTarget::smallestLimitIsTheBoundary_data()
{
    QTest::addColumn<SizeTargetInput>("input");

    SizeTargetInput longFullHd = clip720(25);
    longFullHd.durationSec = 600;
    longFullHd.picture = QSize(1920, 1080);
    QTest::newRow("10 min 1080p") << longFullHd;
    SizeTargetInput audioHeavy = clip720(1);
    audioHeavy.durationSec = 300;
    audioHeavy.picture = QSize(320, 180);
    QTest::newRow("5 min, audio first") << audioHeavy;
    SizeTargetInput twoTracks = clip720(1);
    twoTracks.durationSec = 3600;
    twoTracks.audioKbps = {192, -1};
    twoTracks.extension = QStringLiteral("ts");
    QTest::newRow("an hour of ts with two tracks") << twoTracks;
    // A track at 16 kb/s is thinner than any AAC rate in the tables above, so working out the
    // smallest limit has to count the copy rather than a conversion.
    SizeTargetInput thin = clip720(1);
    thin.durationSec = 900;
    thin.audioKbps = {16};
    thin.picture = QSize(640, 360);
    QTest::newRow("a thin mono track is counted as copied") << thin;
}

// The size that a refusal names works, and a whole MB less does not.
void TestSizeTarget::smallestLimitIsTheBoundary()
{
    QFETCH(SizeTargetInput, input);
    const SizePlan refused = planSizeTarget(input);
    QVERIFY(refused.verdict == SizeVerdict::AudioTooLarge ||
            refused.verdict == SizeVerdict::VideoTooSmall);
    // This also keeps the last check meaningful: smallestMb - 1 is then at least the row's own
    // limit, and so never 0.
    QVERIFY(refused.smallestMb > input.targetBytes / MB);

    // The named limit goes back through the same planner, so the search for it and the plan itself
    // cannot drift apart unnoticed.
    SizeTargetInput atSmallest = input;
    atSmallest.targetBytes = refused.smallestMb * MB;
    QCOMPARE(planSizeTarget(atSmallest).verdict, SizeVerdict::Fits);
    SizeTargetInput below = input;
    below.targetBytes = (refused.smallestMb - 1) * MB;
    QVERIFY(planSizeTarget(below).verdict != SizeVerdict::Fits);
}

void TestSizeTarget::extremes_data()
{
    QTest::addColumn<SizeTargetInput>("input");
    QTest::addColumn<bool>("fits");

    // With both bitrates unknown, neither the audio's nor the input's rate holds the video down,
    // so a short clip with a huge limit runs into the planner's own upper bound.
    const auto unknownRates = [](double seconds, int limitMb) {
        SizeTargetInput input = clip720(limitMb);
        input.durationSec = seconds;
        input.audioKbps = {-1};
        input.inputKbps = -1;
        return input;
    };
    // 100000 MB in 0.04 s would be about 20 billion kb/s, some ten times what a 32-bit int holds.
    // The rate has to be capped before it is turned into an int.
    QTest::newRow("0.04 s into 100000 MB, bitrates unknown") << unknownRates(0.04, 100000) << true;
    QTest::newRow("0.5 s into 100000 MB") << unknownRates(0.5, 100000) << true;
    QTest::newRow("0.04 s into 1 MB") << unknownRates(0.04, 1) << true;
    QTest::newRow("10 h into 100000 MB") << unknownRates(36000, 100000) << true;
    QTest::newRow("10 h into 1 MB") << unknownRates(36000, 1) << false;
    // The limit is already the largest one and still far too small, so the refusal has no larger
    // limit to name.
    QTest::newRow("a thousand years into 100000 MB") << unknownRates(3.2e10, 100000) << false;
    SizeTargetInput huge = unknownRates(10, 100000);
    // 65536 × 65536 is 2^32 pixels, which overflows a 32-bit product. As the row must fit, the
    // minimum rate for this picture may not pass MaxVideoKbps either.
    huge.picture = QSize(65536, 65536);
    QTest::newRow("a picture beyond any encoder") << huge << true;
    SizeTargetInput rich = unknownRates(0.04, 100000);
    // Each rate fits a 32-bit int, but their sum, 4,000,000,000, does not.
    rich.audioKbps = {2000000000, 2000000000};
    QTest::newRow("audio rates that would overflow a sum") << rich << true;
}

// However short, long or large, the plan's rates are ordinary numbers: no overflow into a
// negative rate or buffer, no limit beyond the largest.
void TestSizeTarget::extremes()
{
    QFETCH(SizeTargetInput, input);
    QFETCH(bool, fits);
    const SizePlan plan = planSizeTarget(input);
    QCOMPARE(plan.verdict == SizeVerdict::Fits, fits);
    // A refusal names a limit above the one that was tried. If the tried one is already the
    // largest, it names that same one.
    if (!fits) {
        // The largest limit where none would do.
        QVERIFY2((plan.smallestMb > input.targetBytes / MB || plan.smallestMb == MaxSizeLimitMb) &&
                     plan.smallestMb <= MaxSizeLimitMb,
                 qPrintable(QString::number(plan.smallestMb)));
        return;
    }
    // Both bounds matter: an overflow could turn the rate negative or leave it absurdly large.
    QVERIFY2(plan.videoKbps >= minimumVideoKbps(plan.picture, input.fps) &&
                 plan.videoKbps <= MaxVideoKbps,
             qPrintable(QString::number(plan.videoKbps)));
    // The hardware encoders' buffer is twice the rate.
    QVERIFY(2 * plan.videoKbps > 0);
    QVERIFY(plan.audioKbps >= 0);
    QVERIFY(plan.aacKbps >= 0);
    const double streamBytes = (plan.videoKbps + plan.audioKbps) * 1000.0 * input.durationSec / 8;
    // The bare limit here, without the RateSafety factor that plans() applies.
    QVERIFY(streamBytes < input.targetBytes);
}

void TestSizeTarget::attachmentsRead_data()
{
    QTest::addColumn<QStringList>("attached");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("none") << QStringList() << QList<qint64>() << "mkv" << qint64(0);
    QTest::newRow("a font") << QStringList{"font.ttf"} << QList<qint64>{3000000} << "mkv"
                            << qint64(3000000);
    QTest::newRow("two fonts and a picture")
        << QStringList{"a.otf", "b.ttf", "c.jpg"} << QList<qint64>{150000, 8000000, 4097} << "mkv"
        << qint64(8154097);
    // -1 says that the file is not Matroska, while 0 in the first row says that it is and holds no
    // attachments.
    QTest::newRow("not Matroska") << QStringList() << QList<qint64>() << "mp4" << qint64(-1);
}

// The attachments' bytes as Matroska files written by ffmpeg hold them.
void TestSizeTarget::attachmentsRead()
{
    QFETCH(QStringList, attached);
    QFETCH(QList<qint64>, sizes);
    QFETCH(QString, extension);
    QFETCH(qint64, bytes);
    // The attachments are what is tested, so the video is small, short and quickly encoded.
    QStringList args{"-f",   "lavfi",   "-i",      "testsrc2=s=320x180:r=30:d=2",
                     "-c:v", "libx264", "-preset", "ultrafast"};
    // Matroska needs a MIME type for an attachment, and the index in -metadata:s:t: gives it to
    // the matching one. writeRandomFile() is told the exact size, so the sum expected in the row
    // is exact too.
    for (qsizetype i = 0; i < attached.size(); ++i) {
        args << "-attach" << TestSupport::writeRandomFile(dir.filePath(attached.at(i)), sizes.at(i))
             << QStringLiteral("-metadata:s:t:%1").arg(i) << "mimetype=application/x-truetype-font";
    }
    // The number of attachments and the extension together give each row a file of its own in the
    // shared folder.
    const QString path =
        dir.filePath(QStringLiteral("attached%1.%2").arg(attached.size()).arg(extension));
    QFile::remove(path);
    QString error;
    QVERIFY2(TestSupport::runFfmpeg(args + QStringList{path}, &error), qPrintable(error));
    QCOMPARE(matroskaAttachmentBytes(path), bytes);

    // Cut short, as a copy that stopped: never more than what is there, never a crash.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // From an empty file, through cuts inside the first headers, to a piece that may reach into
    // the data.
    for (const qint64 length : {qint64(0), qint64(3), qint64(40), qint64(200), qint64(5000)}) {
        QBuffer part;
        part.setData(file.read(length));
        // read() moves the position. Without going back, the next piece would come from the middle
        // of the file and not be its beginning.
        file.seek(0);
        QVERIFY(part.open(QIODevice::ReadOnly));
        const qint64 read = matroskaAttachmentBytes(part);
        // A cut file may give -1 or a part of the sum. For the MP4 row, where the whole file gives
        // -1, the bound becomes 0.
        QVERIFY2(read <= std::max<qint64>(bytes, 0), qPrintable(QString::number(read)));
    }
    // A file that cannot be opened gives the same -1 as one that is not Matroska.
    QCOMPARE(matroskaAttachmentBytes(dir.filePath(QStringLiteral("missing.mkv"))), qint64(-1));
}

// A 10 s video with a 3 MB font: into Matroska, which keeps the font, a 2 MB limit is refused
// with a limit that fits the font; into MP4, which has no attachments, 2 MB fit.
void TestSizeTarget::attachmentsCount()
{
    const QString font =
        TestSupport::writeRandomFile(dir.filePath(QStringLiteral("big.ttf")), 3000000);
    // The sine track gives the plan audio to count as well, next to the video and the font.
    const QString input = TestSupport::makeInputFile(
        dir.filePath(QStringLiteral("fonts.mkv")),
        {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=10", "-f", "lavfi", "-i",
         "sine=d=10:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
         "-attach", font, "-metadata:s:t", "mimetype=font/ttf"});
    const InputInfo info = inspectWithFfmpeg(input);
    // Makes sure that the length was read from ffmpeg's text; without it the plans below would be
    // refused for another reason.
    QVERIFY(info.durationSec > 9);
    QCOMPARE(info.streamsOf(StreamType::Attachment).size(), 1);

    const QString mkv = dir.filePath(QStringLiteral("fonts_compressed.mkv"));
    // The font's 3,000,000 bytes are more than the 2 MB limit by themselves, so the verdict is
    // about what is kept, not about the video or the audio.
    const SizePlan refused = planJobSize(info, input, mkv, 2, 0);
    QCOMPARE(refused.verdict, SizeVerdict::KeptTooLarge);
    // The font takes 3 MB, and the streams and the container come on top, which leads to 4 or 5.
    QVERIFY2(refused.smallestMb >= 4 && refused.smallestMb <= 5,
             qPrintable(QString::number(refused.smallestMb)));

    const SizePlan planned = planJobSize(info, input, mkv, refused.smallestMb, 0);
    QCOMPARE(planned.verdict, SizeVerdict::Fits);
    const double streamBytes = (planned.videoKbps + planned.audioKbps) * 1000.0 * 10 / 8;
    // The streams' bits over 10 s plus the font stay under the limit, so the font was taken off
    // before the bitrates were worked out.
    QVERIFY(streamBytes + 3000000 < refused.smallestMb * MB);

    // The same input and the same 2 MB; the output's extension alone decides that the font does
    // not count.
    const SizePlan intoMp4 =
        planJobSize(info, input, dir.filePath(QStringLiteral("fonts_compressed.mp4")), 2, 0);
    QCOMPARE(intoMp4.verdict, SizeVerdict::Fits);
    QVERIFY(intoMp4.videoKbps > planned.videoKbps / 4);
}

// Copied subtitles take their share of the limit: more of it for pictures than for text.
void TestSizeTarget::subtitlesCount()
{
    // Built by hand, with no audio and an empty input path, so the subtitle streams are all that
    // differs between the Matroska plans.
    InputInfo info;
    info.opened = true;
    info.durationSec = 600;
    StreamInfo video;
    video.type = StreamType::Video;
    video.codec = QStringLiteral("h264");
    video.width = 1280;
    video.height = 720;
    video.fps = 30;
    StreamInfo text;
    text.type = StreamType::Subtitle;
    text.codec = QStringLiteral("ass");
    // Copied from the text stream, so it is a subtitle too; its codec is what makes it count as
    // pictures.
    StreamInfo pictures = text;
    pictures.codec = QStringLiteral("hdmv_pgs_subtitle");
    info.streams = {video};
    const QString out = QStringLiteral("/out/video_compressed.mkv");
    const int bare = planJobSize(info, QString(), out, 100, 0).videoKbps;
    info.streams = {video, text};
    const int withText = planJobSize(info, QString(), out, 100, 0).videoKbps;
    info.streams = {video, text, pictures};
    const int withPictures = planJobSize(info, QString(), out, 100, 0).videoKbps;
    // 100 MB over 600 s is about 1.3 Mb/s with no audio to share it. At such a rate a few kb/s for
    // subtitles can be seen without any minimum getting in the way.
    QVERIFY(bare > 1200);
    // The video gives up no more than the allowance for text; the extra 1 is for rates that are
    // whole numbers of kb/s. The second condition makes sure that it gives up something.
    QVERIFY2(withText >= bare - TextSubtitleKbps - 1 && withText < bare,
             qPrintable(QStringLiteral("%1 %2").arg(bare).arg(withText)));
    QVERIFY(withPictures <= withText - PictureSubtitleKbps);
    // Into MP4, text subtitles become its own text format; pictures are left out.
    const int intoMp4 =
        planJobSize(info, QString(), QStringLiteral("/out/video_compressed.mp4"), 100, 0).videoKbps;
    QVERIFY(intoMp4 > withPictures);
}

void TestSizeTarget::containerShareLowersTheVideo()
{
    // All three inputs are alike except for the extension, so any difference in the video's rate
    // is the container's doing.
    SizeTargetInput mp4 = clip720(6);
    SizeTargetInput mkv = mp4;
    mkv.extension = QStringLiteral("mkv");
    SizeTargetInput ts = mp4;
    // In capitals on purpose: the container must be recognised whatever the case of the extension.
    ts.extension = QStringLiteral("M2TS");
    const int mp4Video = planSizeTarget(mp4).videoKbps;
    QVERIFY(planSizeTarget(mkv).videoKbps >= mp4Video);
    // MPEG-TS pays a packet header per 188 bytes and pads every frame's last packet.
    QVERIFY(planSizeTarget(ts).videoKbps < mp4Video - 60);
}

void TestSizeTarget::suggestedResolutionFits()
{
    // With 25 MB, 5 minutes have about 662 kb/s, enough for 720p (415) but not for 1080p (934),
    // and 10 minutes have about 331, enough for 480p (185). 20 and 40 minutes have less than 480p
    // needs, so there is no suggestion to follow.
    for (const int minutes : {5, 10, 20, 40}) {
        SizeTargetInput input = clip720(25);
        input.durationSec = minutes * 60;
        input.picture = QSize(3840, 2160);
        const SizePlan plan = planSizeTarget(input);
        if (plan.resolution == 0)
            continue;
        SizeTargetInput chosen = input;
        chosen.maxShortSide = plan.resolution;
        QCOMPARE(planSizeTarget(chosen).verdict, SizeVerdict::Fits);
        // It is the largest choice that fits: the next larger one does not.
        const qsizetype at = resolutionChoices().indexOf(plan.resolution);
        // Place 0 is the original size and place 1 the largest choice, 1080, which has no larger
        // choice before it. For 720, at place 2, the step back gives 1080.
        if (at > 1) {
            chosen.maxShortSide = resolutionChoices().at(at - 1);
            QVERIFY(planSizeTarget(chosen).verdict != SizeVerdict::Fits);
        }
    }
}

void TestSizeTarget::overheadCoversFfmpegsMuxers_data()
{
    // One row for each extension, so that a container whose share is set too low is reported by
    // its name.
    QTest::addColumn<QString>("extension");
    for (const char *extension :
         {"mp4", "mov", "m4v", "3gp", "mkv", "avi", "ts", "m2ts", "wmv", "flv"})
        QTest::newRow(extension) << QString::fromLatin1(extension);
}

// The container's share in the bitrate maths is measured, not guessed: ffmpeg's muxer adds no
// more than it says to the same streams, at the low bitrates where it weighs most.
void TestSizeTarget::overheadCoversFfmpegsMuxers()
{
    QFETCH(QString, extension);
    // Encoded straight into the container, as a job writes it.
    const QString output = dir.filePath(QStringLiteral("streams.") + extension);
    QString error;
    QVERIFY2(
        TestSupport::runFfmpeg({"-f",   "lavfi",   "-i",      "testsrc2=s=320x240:r=30:d=10",
                                "-f",   "lavfi",   "-i",      "sine=f=440:d=10:sample_rate=48000",
                                "-c:v", "libx264", "-preset", "ultrafast",
                                "-b:v", "150k",    "-c:a",    "aac",
                                "-b:a", "48k",     "-ac",     "2",
                                output},
                               &error),
        qPrintable(error));

    // The file's size less this payload is what the muxer added: headers, index, packet framing
    // and padding.
    const qint64 payload = packetBytes(output);
    const qint64 size = QFileInfo(output).size();
    // 150 + 48 kb/s over 10 s is about 247 kB. Far less would mean that the probe's output was not
    // read, and the whole file would then pass for overhead.
    QVERIFY(payload > 100000);
    const double seconds = TestSupport::probeDuration(output);
    // The length multiplies the part of the model that grows by the second, so a failed probe must
    // stop the test here.
    QVERIFY(seconds > 9.5);
    const ContainerOverhead overhead = containerOverhead(extension);
    // Three parts: a rate for each second, a share of each byte and a fixed amount. Both checks
    // below use the sum: it must cover what the muxer really added, but come to no more than twice
    // that plus the fixed part.
    const double modelled =
        overhead.kbps * 1000.0 * seconds / 8 + overhead.share * payload + FixedOverheadBytes;
    QVERIFY2(size - payload <= modelled,
             qPrintable(QStringLiteral("%1 bytes over the streams, %2 modelled")
                            .arg(size - payload)
                            .arg(modelled, 0, 'f', 0)));
    // And not so generous that much of the limit is wasted.
    QVERIFY2(modelled <= 2 * (size - payload) + FixedOverheadBytes,
             qPrintable(QString::number(modelled - (size - payload))));
}

void TestSizeTarget::rateArguments_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<LimitPass>("pass");
    QTest::addColumn<QString>("expected");

    // The quality level (here 標準, CRF 23) decides; the limit only caps it.
    QTest::newRow("x264 at the quality level: as without a limit")
        << Encoder::X264 << LimitPass::AtQuality
        << "-c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p";
    // The analysis and the final pass share the rate and the log path and differ in the pass
    // number. The final pass reads the statistics that the analysis wrote under that path, so the
    // two have to match.
    QTest::newRow("x264 analysis pass")
        << Encoder::X264 << LimitPass::Analysis
        << "-c:v libx264 -preset veryfast -b:v 527k -pass 1 -passlogfile /tmp/p/pass "
           "-pix_fmt yuv420p";
    QTest::newRow("x264 final pass")
        << Encoder::X264 << LimitPass::Final
        << "-c:v libx264 -preset veryfast -b:v 527k -pass 2 -passlogfile /tmp/p/pass "
           "-pix_fmt yuv420p";
    // A -b:v of 0 sets no average to aim at, so -cq decides and -maxrate only holds down the
    // peaks. The buffer is twice the rate: 2 × 527 = 1054.
    QTest::newRow("NVENC constant quality with a peak")
        << Encoder::Nvenc << LimitPass::Single
        << "-c:v h264_nvenc -preset p4 -tune hq -rc vbr -cq 23 -b:v 0 -maxrate 527k "
           "-bufsize 1054k -pix_fmt nv12";
    // The peak is 1 above the average because ffmpeg's Quick Sync encoder takes equal values as a
    // request for constant bitrate, and the quality would then no longer decide.
    QTest::newRow("Quick Sync quality-defined VBR")
        << Encoder::Qsv << LimitPass::Single
        << "-c:v h264_qsv -preset faster -global_quality 23 -b:v 527k -maxrate 528k "
           "-bufsize 1054k -pix_fmt nv12";
    QTest::newRow("AMF peak-constrained VBR above the quality's quantiser")
        << Encoder::Amf << LimitPass::Single
        << "-c:v h264_amf -quality balanced -rc vbr_peak -b:v 527k -maxrate 527k -bufsize 1054k "
           "-qmin 23 -pix_fmt nv12";
    // A value outside the known encoders gives an empty list, which joins to an empty string.
    QTest::newRow("unknown encoder") << Encoder(9) << LimitPass::Single << QString();
}

void TestSizeTarget::rateArguments()
{
    QFETCH(Encoder, encoder);
    QFETCH(LimitPass, pass);
    QFETCH(QString, expected);
    QCOMPARE(targetVideoArguments(encoder, 1, 527, pass, QStringLiteral("/tmp/p/pass"))
                 .join(QLatin1Char(' ')),
             expected);
    // Asked in every row, the unknown encoder included: x264 is the one that runs in two passes.
    QCOMPARE(usesTwoPasses(encoder), encoder == Encoder::X264);
}

// The status line names the encoder in every run, and the two passes as the two steps of
// fitting the size.
void TestSizeTarget::statusTexts_data()
{
    // The steps 1/2 and 2/2 belong to the analysis and the final pass. The run at the quality
    // level has no number, as the two passes may never follow it.
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<LimitPass>("pass");
    QTest::addColumn<QString>("text");
    QTest::newRow("no limit") << Encoder::X264 << LimitPass::Single
                              << QStringLiteral("CPU (x264) で圧縮中…");
    QTest::newRow("a GPU under a limit")
        << Encoder::Nvenc << LimitPass::Single << QStringLiteral("NVIDIA (NVENC) で圧縮中…");
    QTest::newRow("at the quality") << Encoder::X264 << LimitPass::AtQuality
                                    << QStringLiteral("CPU (x264) で圧縮中…（選んだ画質で）");
    QTest::newRow("analysis") << Encoder::X264 << LimitPass::Analysis
                              << QStringLiteral("CPU (x264) でサイズに収めるための下調べ（1/2）");
    QTest::newRow("final pass") << Encoder::X264 << LimitPass::Final
                                << QStringLiteral("CPU (x264) でサイズに収めて圧縮中（2/2）");
}

void TestSizeTarget::statusTexts()
{
    QFETCH(Encoder, encoder);
    QFETCH(LimitPass, pass);
    QFETCH(QString, text);
    QCOMPARE(encodingStatusText(encoder, pass), text);
}

void TestSizeTarget::hardwareOptionsKnownToFfmpeg_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::newRow("NVENC") << Encoder::Nvenc;
    QTest::newRow("Quick Sync") << Encoder::Qsv;
    QTest::newRow("AMF") << Encoder::Amf;
    QTest::newRow("x264") << Encoder::X264;
}

// The hardware encoders do not run here, but this ffmpeg knows their options: every private
// option of the list, and every named value, is one that ffmpeg lists for that encoder.
void TestSizeTarget::hardwareOptionsKnownToFfmpeg()
{
    QFETCH(Encoder, encoder);
    QProcess help;
    help.start(TestSupport::ffmpeg(),
               {"-hide_banner", "-h", QStringLiteral("encoder=") + encoderCodecName(encoder)});
    help.waitForFinished(-1);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    // For an encoder that it was built without, ffmpeg prints no option table. The row is then
    // skipped, since there is nothing to compare with.
    if (!text.contains(QStringLiteral("AVOptions")))
        QSKIP(qPrintable(encoderCodecName(encoder) + QStringLiteral(" is not in this ffmpeg")));

    // Not looked up in the table. Settings such as -b:v, -maxrate, -bufsize and -qmin are common
    // to ffmpeg's encoders and so are not among one encoder's private options.
    const QStringList generic{"-c:v",  "-b:v", "-maxrate",        "-bufsize", "-pix_fmt",
                              "-pass", "-crf", "-global_quality", "-qmin"};
    // For x264 the final pass also brings in -passlogfile, which is then looked up like the other
    // private options.
    const QStringList args =
        targetVideoArguments(encoder, 1, 800, LimitPass::Final, dir.filePath("pass"));
    // Walks the list as pairs of option and value. A flag without a value would shift all the
    // pairs after it.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const QString option = args.at(i);
        if (generic.contains(option))
            continue;
        // "  -rc                <int>  ..." and below it the named values, "     vbr   ...".
        const QRegularExpression optionLine(
            QStringLiteral("^  %1\\s").arg(QRegularExpression::escape(option)),
            QRegularExpression::MultilineOption);
        // The whitespace after the name keeps -rc from matching a longer option that begins the
        // same way, such as -rc-lookahead.
        const QRegularExpressionMatch match = optionLine.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(option));
        const QString rest = text.mid(match.capturedEnd());
        // The option's own part ends where the next option line begins. For the last option
        // indexOf() gives -1, and left(-1) returns the whole rest.
        const QString block = rest.left(rest.indexOf(QRegularExpression(QStringLiteral("\n  -"))));
        const QString value = args.at(i + 1);
        // Named values are listed below their option with a deeper indent. An option without any,
        // such as -cq with its number, has passed once its name is found.
        if (block.contains(QRegularExpression(QStringLiteral("\n     \\S"))))
            QVERIFY2(block.contains(QRegularExpression(
                         QStringLiteral("\n     %1\\s").arg(QRegularExpression::escape(value)))),
                     qPrintable(option + QLatin1Char(' ') + value));
    }
    // The rest of the line after the heading: the formats, separated by spaces.
    const QString formats = text.section(QStringLiteral("Supported pixel formats:"), 1, 1)
                                .section(QLatin1Char('\n'), 0, 0);
    QVERIFY(formats.split(QLatin1Char(' '), Qt::SkipEmptyParts)
                .contains(args.at(args.indexOf(QStringLiteral("-pix_fmt")) + 1)));
}

void TestSizeTarget::progress_data()
{
    QTest::addColumn<QString>("outTimeUs");
    QTest::addColumn<double>("duration");
    QTest::addColumn<LimitPass>("pass");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("firstPassMs");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("percent");
    QTest::addColumn<qlonglong>("remaining");

    // With a share of 0.6, an analysis of 20 s means a final pass of 20 × 0.4 / 0.6 = 13.3 s, cut
    // to 13 below.
    const double share = Share;
    const LimitPass analysis = LimitPass::Analysis;
    const LimitPass final = LimitPass::Final;
    // Time of the final pass for an analysis pass of 20 s.
    const qlonglong second = qlonglong(20 * (1 - share) / share);
    QTest::newRow("single pass as before")
        << "50000000" << 100.0 << LimitPass::Single << qint64(10000) << qint64(0) << 0.0 << 50.0
        << qlonglong(10);
    QTest::newRow("at the quality level: a single pass's bar")
        << "50000000" << 100.0 << LimitPass::AtQuality << qint64(10000) << qint64(0) << 0.0 << 50.0
        << qlonglong(10);
    // At position 0 there is no speed yet and no earlier pass to go by, so the remaining time is
    // -1, unknown, while the bar is already at 0.
    QTest::newRow("analysis starts at 0")
        << "0" << 100.0 << analysis << qint64(500) << qint64(0) << 0.0 << 0.0 << qlonglong(-1);
    // Half of the analysis is 50 × 0.6 = 30 % of the bar. It took 10 s, so 10 more are left of it,
    // plus 13 for the final pass: 23.
    QTest::newRow("analysis half-way: the final pass is counted in")
        << "50000000" << 100.0 << analysis << qint64(10000) << qint64(0) << 0.0 << 50 * share
        << qlonglong(10 + second);
    QTest::newRow("analysis done") << "100000000" << 100.0 << analysis << qint64(20000) << qint64(0)
                                   << 0.0 << 100 * share << second;
    // The final pass has no speed of its own yet, but the analysis took 20 s, so its time is known
    // from the start: 60 % and 13 s.
    QTest::newRow("final pass starts where the analysis ended, estimated from it")
        << "0" << 100.0 << final << qint64(200) << qint64(20000) << 0.0 << 100 * share << second;
    // Its own speed in its first tenth would say 18 s: the look-ahead is still filling.
    QTest::newRow("final pass at a tenth: still from the analysis")
        << "10000000" << 100.0 << final << qint64(2000) << qint64(20000) << 0.0
        << 100 * share + 10 * (1 - share) << qlonglong(20 * (1 - share) / share * 0.9);
    // 60 + 50 × 0.4 = 80 %. Half of the pass took 5 s, so 5 s are left; the analysis no longer has
    // a say.
    QTest::newRow("final pass half-way, by its own speed")
        << "50000000" << 100.0 << final << qint64(5000) << qint64(20000) << 0.0
        << 100 * share + 50 * (1 - share) << qlonglong(5);
    QTest::newRow("final pass done") << "100000000" << 100.0 << final << qint64(10000)
                                     << qint64(20000) << 0.0 << 100.0 << qlonglong(0);
    // The run at the quality level left the bar at 20 %: the two passes fill the rest.
    QTest::newRow("analysis after 20 % at the quality level")
        << "50000000" << 100.0 << analysis << qint64(10000) << qint64(0) << 20.0
        << 20 + 80 * share / 2 << qlonglong(10 + second);
    // The passes share the 80 % that are left: 20 + 80 × (0.6 + 0.2) = 84 %.
    QTest::newRow("final pass after 20 % at the quality level")
        << "50000000" << 100.0 << final << qint64(5000) << qint64(20000) << 20.0
        << 20 + 80 * (share + (1 - share) / 2) << qlonglong(5);
    // Without a length both numbers are -1, but there is still an estimate. No estimate at all is
    // kept for a position that cannot be read.
    QTest::newRow("no length, analysis") << "50000000" << -1.0 << analysis << qint64(10000)
                                         << qint64(0) << 0.0 << -1.0 << qlonglong(-1);
    QTest::newRow("no length, final pass") << "50000000" << -1.0 << final << qint64(10000)
                                           << qint64(20000) << 0.0 << -1.0 << qlonglong(-1);
}

void TestSizeTarget::progress()
{
    QFETCH(QString, outTimeUs);
    QFETCH(double, duration);
    QFETCH(LimitPass, pass);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, firstPassMs);
    QFETCH(double, start);
    QFETCH(double, percent);
    QFETCH(qlonglong, remaining);

    const std::optional<ProgressEstimate> estimate =
        passProgress(outTimeUs, duration, pass, elapsedMs, firstPassMs, Share, start);
    QVERIFY(estimate.has_value());
    // An absolute tolerance, because some rows expect exactly 0, where the relative comparison
    // that QCOMPARE makes for doubles is of no use.
    QVERIFY2(qAbs(estimate->percent - percent) < 1e-9,
             qPrintable(QString::number(estimate->percent)));
    QCOMPARE(estimate->remainingSec, remaining);
    // ffmpeg writes N/A while it has no position to report. That and a negative position give no
    // estimate, so the caller can leave the display as it is.
    QVERIFY(!passProgress(QStringLiteral("N/A"), duration, pass, elapsedMs, firstPassMs, Share));
    QVERIFY(!passProgress(QStringLiteral("-5"), duration, pass, elapsedMs, firstPassMs, Share));
}

void TestSizeTarget::remainingAcrossTheSwitch_data()
{
    QTest::addColumn<LimitPass>("pass");
    QTest::addColumn<double>("positionSec");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("analysisMs");
    QTest::addColumn<qlonglong>("remaining");

    // 20 s of video. The run at the quality level encodes 2 s a second and gives way at a fifth;
    // the analysis takes as long as that run would have (10 s), the final pass 3/7 of it.
    const LimitPass quality = LimitPass::AtQuality;
    const LimitPass analysis = LimitPass::Analysis;
    // 4 s of video took 2 s, so the other 16 take 8.
    QTest::newRow("quality run at 4 s")
        << quality << 4.0 << qint64(2000) << qint64(0) << qlonglong(8);
    // Known at once, before the analysis has a speed of its own: 10 s + 4.3 s.
    QTest::newRow("switch") << analysis << 0.0 << qint64(0) << qint64(0) << qlonglong(14);
    // 14.3 s at the switch less the 0.5 s gone by is 13.8, cut to 13. The next row has 13.3 and so
    // shows 13 as well.
    QTest::newRow("analysis at 1 s")
        << analysis << 1.0 << qint64(500) << qint64(0) << qlonglong(13);
    QTest::newRow("analysis at 2 s")
        << analysis << 2.0 << qint64(1000) << qint64(0) << qlonglong(13);
    // Half the own speed's estimate (12.1 s), half the quality run's (12.8 s).
    QTest::newRow("analysis at 3 s")
        << analysis << 3.0 << qint64(1500) << qint64(0) << qlonglong(12);
    // 14 s of video at 2 s a second are 7 s, and the final pass adds 4.3: 11.3, cut to 11.
    QTest::newRow("analysis at 6 s")
        << analysis << 6.0 << qint64(3000) << qint64(0) << qlonglong(11);
    // 3/7 of the 10 s that the analysis took is 4.3.
    QTest::newRow("final pass begins")
        << LimitPass::Final << 0.0 << qint64(0) << qint64(10000) << qlonglong(4);
}

// The remaining time goes on across the switch from the run at the quality level to the two
// passes: never unknown, and from there down without a jump.
void TestSizeTarget::remainingAcrossTheSwitch()
{
    QFETCH(LimitPass, pass);
    QFETCH(double, positionSec);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, analysisMs);
    QFETCH(qlonglong, remaining);
    // A share of 0.7 gives the final pass 0.3 / 0.7, the 3/7 in the table's sums. The remaining
    // time is all that is compared here; the bar's percentage is tested elsewhere.
    const std::optional<ProgressEstimate> estimate =
        passProgress(QString::number(qlonglong(positionSec * 1000000)), 20, pass, elapsedMs,
                     analysisMs, 0.7, 20, pass == LimitPass::AtQuality ? 0.0 : 2.0);
    QVERIFY(estimate.has_value());
    QCOMPARE(estimate->remainingSec, remaining);
}

// The runs of one encode make one bar: it only grows and reaches 100 % once, at the very end,
// also when the run at the quality level gave way to the two passes at a fifth.
void TestSizeTarget::twoPassBarNeverGoesBack()
{
    double last = 0;
    int hundreds = 0;
    const QList<LimitPass> passes{LimitPass::AtQuality, LimitPass::Analysis, LimitPass::Final};
    for (const LimitPass pass : passes) {
        // 12 of 60 s is the fifth at which the quality run gives way, and it leaves the bar at 20
        // %, the start that the two passes are given below.
        const int end = pass == LimitPass::AtQuality ? 12 : 60;
        // The end is included, so each full pass also reports its last position. At 300 ms for
        // each second of video, the analysis ends at 18000 ms, the time handed to the final pass.
        for (int second = 0; second <= end; ++second) {
            const std::optional<ProgressEstimate> estimate =
                passProgress(QString::number(qlonglong(second) * 1000000), 60, pass, second * 300,
                             pass == LimitPass::Final ? 18000 : 0, firstPassShare(QSize(1280, 720)),
                             pass == LimitPass::AtQuality ? 0.0 : 20.0);
            QVERIFY(estimate);
            // Equal is allowed: the analysis starts at the 20 % where the quality run stopped, and
            // the final pass where the analysis ended.
            QVERIFY(estimate->percent >= last);
            last = estimate->percent;
            hundreds += estimate->percent >= 100 ? 1 : 0;
        }
    }
    // Were the analysis to reach 100 % as well, the count would be 2; were the final pass to stop
    // short of it, 0.
    QCOMPARE(hundreds, 1);
}

// The forecast of the run at the quality level: by the bitrate so far, from a fifth on.
void TestSizeTarget::sizeForecast()
{
    const qint64 limit = 10 * MB;
    // 9 MB after a tenth points to 90 MB, yet the answer is still yes: before a fifth the bitrate
    // so far is not held against the run.
    QVERIFY(firstPassLikelyFits(9 * MB, 0.1, limit));   // too early to tell
    QVERIFY(firstPassLikelyFits(1 * MB, 0.25, limit));  // on its way to 4 MB
    QVERIFY(!firstPassLikelyFits(3 * MB, 0.25, limit)); // to 12 MB
    // A result of exactly the limit fits; one byte more does not.
    QVERIFY(firstPassLikelyFits(10 * MB, 1.0, limit));
    QVERIFY(!firstPassLikelyFits(10 * MB + 1, 1.0, limit));
    QVERIFY(firstPassLikelyFits(0, 0.5, limit)); // nothing said yet
    // The share goes by the short side, so the portrait 720x1280 counts as 720p, and a 4K picture
    // takes the value for 1080p.
    QCOMPARE(firstPassShare(QSize(854, 480)), FirstPassShare480);
    QCOMPARE(firstPassShare(QSize(720, 1280)), FirstPassShare720);
    QCOMPARE(firstPassShare(QSize(3840, 2160)), FirstPassShare1080);
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The include below it
// is needed because the class with Q_OBJECT is declared in a .cpp file and its meta-object code
// has to be compiled along with it.
QTEST_GUILESS_MAIN(TestSizeTarget)
#include "tst_sizetarget.moc"
