/*
 * Checks the Japanese texts that the window builds from plain values: numbers, codec names, enum
 * states and the engine's result structs. Nearly every test is a pair, a _data() function that
 * lists inputs with the exact text expected and a test that Qt Test runs once for each row. Two of
 * them send the same facts down two paths, directly to a text function and inside a CompressResult
 * to failureMessage(), so that the window and a failed job cannot drift apart. The wording is
 * compared in full, so a changed text needs its row changed too.
 */
#include "app/InfoTexts.h"
#include "engine/SizeTarget.h"

#include <QTest>

// The window's texts about the chosen video, the resolution and the size limit, and the failures
// that the engine reports as facts.
class TestInfoTexts : public QObject
{
    Q_OBJECT

private slots:
    void resolutionLabels();
    void frameRates_data();
    void frameRates();
    void codecNames_data();
    void codecNames();
    void readingFailures_data();
    void readingFailures();
    void limitReport_data();
    void limitReport();
    void refusals_data();
    void refusals();
    void fixButtons_data();
    void fixButtons();
    void entryTexts_data();
    void entryTexts();
};

void TestInfoTexts::resolutionLabels()
{
    // A height of 0 means that the source's size is kept; other heights are written with a p.
    QCOMPARE(resolutionLabel(0), QStringLiteral("元のまま"));
    QCOMPARE(resolutionLabel(1080), QStringLiteral("1080p"));
    QCOMPARE(resolutionLabel(720), QStringLiteral("720p"));
    QCOMPARE(resolutionLabel(480), QStringLiteral("480p"));
}

void TestInfoTexts::frameRates_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("text");
    // Rates are rounded to two decimals and trailing zeros are dropped: 23.976 becomes 23.98, 30.0
    // becomes 30 and 12.5 keeps its one decimal. A negative rate stands for an unknown one and
    // gives an empty text, without the unit.
    QTest::newRow("NTSC") << 29.97 << QStringLiteral("29.97 fps");
    QTest::newRow("film") << 23.976 << QStringLiteral("23.98 fps");
    QTest::newRow("whole") << 30.0 << QStringLiteral("30 fps");
    QTest::newRow("one decimal") << 12.5 << QStringLiteral("12.5 fps");
    QTest::newRow("unknown") << -1.0 << QString();
}

void TestInfoTexts::frameRates()
{
    QFETCH(double, fps);
    QFETCH(QString, text);
    QCOMPARE(frameRateText(fps), text);
}

void TestInfoTexts::codecNames_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("name");
    QTest::newRow("h264") << "h264"
                          << "H.264";
    QTest::newRow("hevc") << "hevc"
                          << "H.265";
    QTest::newRow("aac") << "aac"
                         << "AAC";
    QTest::newRow("ac3") << "ac3"
                         << "AC-3";
    // A whole family may share one name: the sample format in pcm_s16le and the version in wmav2
    // or msmpeg4v3 do not reach the user. A codec without a name of its own, as cinepak below, is
    // shown as ffmpeg's name in capitals.
    QTest::newRow("pcm") << "pcm_s16le"
                         << "PCM";
    QTest::newRow("msmpeg4v3") << "msmpeg4v3"
                               << "MPEG-4";
    QTest::newRow("wmav2") << "wmav2"
                           << "WMA";
    QTest::newRow("unknown: ffmpeg's name") << "cinepak"
                                            << "CINEPAK";
}

void TestInfoTexts::codecNames()
{
    QFETCH(QString, codec);
    QFETCH(QString, name);
    QCOMPARE(codecDisplayName(codec), name);
}

// A reading that did not finish: the info line and the job's failure say that the reading failed
// and how, not that the file holds no video.
void TestInfoTexts::readingFailures_data()
{
    QTest::addColumn<int>("end"); // ReadingEnd
    QTest::addColumn<QString>("infoLine");
    QTest::addColumn<QString>("message");
    // In each row the info line is the job's message followed by a request to choose the video
    // again. The reason in parentheses is the same in both, so the two columns have to be changed
    // together.
    QTest::newRow("ffmpeg did not start")
        << int(ReadingEnd::FailedToStart)
        << QStringLiteral("動画を読み取れませんでした（ffmpeg を起動できませんでした）。もう一度"
                          "選んでください")
        << QStringLiteral("動画を読み取れませんでした（ffmpeg を起動できませんでした）。");
    QTest::newRow("ffmpeg crashed")
        << int(ReadingEnd::Crashed)
        << QStringLiteral("動画を読み取れませんでした（ffmpeg が異常終了しました）。もう一度選"
                          "んでください")
        << QStringLiteral("動画を読み取れませんでした（ffmpeg が異常終了しました）。");
    QTest::newRow("the reading hung")
        << int(ReadingEnd::TimedOut)
        << QStringLiteral("動画を読み取れませんでした（時間がかかりすぎたため打ち切りました）。"
                          "もう一度選んでください")
        << QStringLiteral("動画を読み取れませんでした（時間がかかりすぎたため打ち切りました）。");
}

void TestInfoTexts::readingFailures()
{
    QFETCH(int, end);
    QFETCH(QString, infoLine);
    QFETCH(QString, message);
    // What the reading had found of a video before it ended counts for nothing.
    InputInfo info = inspectionInfo(
        {QStringLiteral("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':"),
         QStringLiteral("  Duration: 00:00:10.00, start: 0.000000, bitrate: 900 kb/s"),
         QStringLiteral("  Stream #0:0: Video: h264 (High), yuv420p(progressive), 480x270")});
    // The end is set after parsing, on an info that already has a duration, a codec and a picture
    // size. Getting the failure line all the same shows that readingEnd is looked at before those
    // details.
    info.readingEnd = ReadingEnd(end);
    QCOMPARE(inputInfoText(info, 100), infoLine);

    // The job's result carries its own copy of the end; failureMessage() gets no InputInfo, so the
    // reason has to come from this field.
    CompressResult result;
    result.failure = FailureKind::InputNotRead;
    result.readingEnd = ReadingEnd(end);
    QCOMPARE(failureMessage(result), message);
}

void TestInfoTexts::limitReport_data()
{
    QTest::addColumn<int>("limitMb");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("exceeds");
    QTest::addColumn<QString>("text");
    QTest::newRow("well within") << 25 << qint64(20 * BytesPerMb) << false
                                 << QStringLiteral("上限 25 MB");
    // The limit is inclusive: 25,000,000 bytes still fit in 25 MB, and the text then names the
    // limit alone.
    QTest::newRow("exactly the limit")
        << 25 << qint64(25 * BytesPerMb) << false << QStringLiteral("上限 25 MB");
    QTest::newRow("larger") << 25 << qint64(26.3 * BytesPerMb) << true
                            << QStringLiteral("上限 25 MB を超えました（26,300,000 バイト）");
    // One byte decides. The expected text spells out 5,000,001, which also pins BytesPerMb to
    // 1,000,000. The exact byte count is shown because a size rounded to MB would look equal to
    // the limit.
    QTest::newRow("a byte more") << 5 << qint64(5 * BytesPerMb + 1) << true
                                 << QStringLiteral("上限 5 MB を超えました（5,000,001 バイト）");
    // 24.5 MB as the window shows sizes, yet more than a service counting thousands takes.
    QTest::newRow("over in thousands only")
        << 25 << qint64(24.5 * 1024 * 1024) << true
        << QStringLiteral("上限 25 MB を超えました（25,690,112 バイト）");
    QTest::newRow("a million bytes per MB")
        << 10 << qint64(10000000) << false << QStringLiteral("上限 10 MB");
}

void TestInfoTexts::limitReport()
{
    QFETCH(int, limitMb);
    QFETCH(qint64, bytes);
    QFETCH(bool, exceeds);
    QFETCH(QString, text);
    // The verdict and the wording come from separate calls, so both are checked against the same
    // row; a text that reports an excess must go with exceedsLimit() being true.
    QCOMPARE(exceedsLimit(limitMb, bytes), exceeds);
    QCOMPARE(sizeLimitText(limitMb, bytes), text);
}

// Why a limit cannot be reached and what would work, in the refusal box and in a list's row.
void TestInfoTexts::refusals_data()
{
    QTest::addColumn<int>("verdict"); // SizeVerdict
    // In these two columns 0 means that there is nothing to suggest. The limit that was refused is
    // no column: refusals() uses 1 MB throughout, which is why the texts name 1 MB.
    QTest::addColumn<int>("smallestMb");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QString>("text");
    QTest::newRow("audio") << int(SizeVerdict::AudioTooLarge) << 4 << 0
                           << QStringLiteral(
                                  "音声だけで上限の 1 MB を超えてしまいます。上限を 4 MB "
                                  "以上にしてください。");
    QTest::newRow("attachments and subtitles")
        << int(SizeVerdict::KeptTooLarge) << 5 << 0
        << QStringLiteral("動画にそのまま入れる添付ファイルや字幕だけで上限の 1 MB を超えてしまいま"
                          "す。上限を 5 MB 以上にしてください。");
    // With a resolution in the plan the text offers two ways out, 480p or a limit of 80 MB. The
    // next row has the same verdict and limit but resolution 0, and the resolution must vanish
    // from the sentence.
    QTest::newRow("picture, with a resolution")
        << int(SizeVerdict::VideoTooSmall) << 80 << 480
        << QStringLiteral("1 MB に収めると画質が粗くなりすぎます。解像度を「480p」にするか、上限を "
                          "80 MB 以上にしてください。");
    QTest::newRow("picture, no resolution helps")
        << int(SizeVerdict::VideoTooSmall) << 80 << 0
        << QStringLiteral(
               "1 MB に収めると画質が粗くなりすぎます。上限を 80 MB 以上にしてください。");
    // Without a length no limit can be worked out, so the text names no number and advises
    // compressing without one.
    QTest::newRow("no length") << int(SizeVerdict::NoDuration) << 0 << 0
                               << QStringLiteral("動画の長さが分からないため、サイズの上限に合わせ"
                                                 "られません。上限を使わずに圧縮してください。");
    // A plan that fits has nothing to explain and gives an empty text, also when it is put into a
    // failed result.
    QTest::newRow("fits") << int(SizeVerdict::Fits) << 0 << 0 << QString();
}

void TestInfoTexts::refusals()
{
    QFETCH(int, verdict);
    QFETCH(int, smallestMb);
    QFETCH(int, resolution);
    QFETCH(QString, text);
    SizePlan plan;
    plan.verdict = SizeVerdict(verdict);
    plan.smallestMb = smallestMb;
    plan.resolution = resolution;
    QCOMPARE(sizeRefusalText(plan, 1), text);

    // A job refused with that plan says the same.
    CompressResult result;
    // The result needs the limit beside the plan, since SizePlan is filled here without it. It
    // must be the same 1 MB as in the direct call above for the texts to match.
    result.failure = FailureKind::LimitRefused;
    result.refusedPlan = plan;
    result.refusedLimitMb = 1;
    QCOMPARE(failureMessage(result), text);
}

// The refusal box's buttons name what they change, a resolution with the limit it needs too.
void TestInfoTexts::fixButtons_data()
{
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("limitMb");
    QTest::addColumn<QString>("text");
    // A limit of 0 beside a resolution means that the limit need not change, so the button names
    // the resolution alone. With 480 and 5 it names both.
    QTest::newRow("a resolution") << 720 << 0 << QStringLiteral("720p で圧縮する");
    QTest::newRow("a resolution and its limit")
        << 480 << 5 << QStringLiteral("480p・上限 5 MB で圧縮する");
    QTest::newRow("the limit alone") << 0 << 15 << QStringLiteral("上限を 15 MB にする");
}

void TestInfoTexts::fixButtons()
{
    QFETCH(int, resolution);
    QFETCH(int, limitMb);
    QFETCH(QString, text);
    // The row's resolution picks the function: 720 or 480 goes to resolutionFixText(), while 0
    // with a limit of 15 goes to limitFixText().
    QCOMPARE(resolution > 0 ? resolutionFixText(resolution, limitMb) : limitFixText(limitMb), text);
}

// What the encoder box says of an encoder it cannot offer: which ffmpeg lacks it, or what this PC
// lacks for it.
void TestInfoTexts::entryTexts_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<EncoderState>("state");
    QTest::addColumn<bool>("bundled");
    QTest::addColumn<QString>("text");
    QTest::newRow("works") << Encoder::Nvenc << EncoderState::Works << true
                           << QStringLiteral("NVIDIA (NVENC)");
    // This row and the next differ only in bundled, which decides whether the text speaks of the
    // shipped ffmpeg or of this one. The reason follows the encoder's name after a dash with a
    // space on either side; tst_Guide cuts the entry at that separator, so it must keep its three
    // characters.
    QTest::newRow("not in the shipped ffmpeg")
        << Encoder::Amf << EncoderState::NotInFfmpeg << true
        << QStringLiteral("AMD (AMF) ― 同梱の ffmpeg には入っていません");
    QTest::newRow("not in another ffmpeg")
        << Encoder::Amf << EncoderState::NotInFfmpeg << false
        << QStringLiteral("AMD (AMF) ― この ffmpeg には入っていません");
    // A failed GPU encoder adds the missing GPU or driver as the likely cause. The software
    // encoder in the next row ends without that part, as it needs neither.
    QTest::newRow("GPU encoder failed")
        << Encoder::Qsv << EncoderState::Failed << true
        << QStringLiteral("Intel (Quick Sync) ― この PC では使えません（対応する GPU "
                          "またはドライバーがありません）");
    QTest::newRow("software encoder failed")
        << Encoder::X264 << EncoderState::Failed << false
        << QStringLiteral("CPU (x264) ― この PC では使えません");
}

void TestInfoTexts::entryTexts()
{
    QFETCH(Encoder, encoder);
    QFETCH(EncoderState, state);
    QFETCH(bool, bundled);
    QFETCH(QString, text);
    QCOMPARE(encoderEntryText(encoder, state, bundled), text);
}

// The guiless main creates only a QCoreApplication, so the functions tested here must do without
// widgets.
QTEST_GUILESS_MAIN(TestInfoTexts)
#include "tst_infotexts.moc"
