/*
 * Recorded and hand-written ffmpeg output is run through the engine's parsers and compared with
 * known results. Bytes of standard error go through a LineSplitter, which turns arbitrary pieces
 * into trimmed lines; progressLine then separates the key=value report from the log, and
 * inspectionInfo, the codec and damage checks and ioProblemOfLine read meaning from single lines
 * or lists of them. Raw picture bytes take a separate path through takeNewestFrame, which cuts
 * whole RGB frames off a growing buffer. A slot ending in _data fills the table for the slot of
 * the same name, and the tests share no state, so each can run alone.
 */
#include "engine/CommandLine.h"
#include "engine/Compressor.h"
#include "engine/InputInfo.h"
#include "engine/PreviewFrames.h"
#include "engine/StderrParse.h"
#include "process/LineSplitter.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// The fixtures are ffmpeg 5.1's own standard error, recorded once:
//   inspect_two_audio.txt: "ffmpeg -hide_banner -nostdin -i two_audio.mkv" on a 3 s testsrc2 clip
//     with an aac stream and an opus stream (language jpn);
//   encode_progress.txt: an encode attempt's full argument list (x264, audio copied) on a 1 s
//     clip with aac audio.
QByteArray fixture(const char *name)
{
    // KIRIMO_FIXTURES must be defined by the build as a quoted string, because it is joined to "/"
    // by literal concatenation.
    QFile file(QStringLiteral(KIRIMO_FIXTURES "/") + QLatin1String(name));
    // A file that can't be opened comes back as empty bytes, not as a failure, so callers have to
    // check that they got something.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Cuts bytes the way a run's standard error arrives: in pieces of a fixed size.
QStringList linesInPieces(const QByteArray &bytes, int pieceSize)
{
    // One splitter serves all pieces, so a line begun in one piece can be finished by a later one.
    LineSplitter splitter;
    QStringList lines;
    QString line;
    // pieceSize must be above zero or the loop never advances. The last piece may be shorter,
    // since mid() stops at the end of the bytes.
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        splitter.append(bytes.mid(at, pieceSize));
        // One piece can complete several lines, so the splitter is drained before the next append.
        while (splitter.takeLine(&line))
            lines += line;
    }
    // takeLine() gives out only lines whose end has arrived. Text after the last line end has to
    // be fetched here or it would be lost.
    const QString rest = splitter.takeRest();
    if (!rest.isEmpty())
        lines += rest;
    return lines;
}

// Builds one frame of a single colour, three bytes per pixel in the order red, green, blue. Frame
// 2, for example, is (90, 120, 2). Green reaches 0 at index 5, so a larger index would wrap
// around; the tests use 0 to 3.
QByteArray frameOf(int index)
{
    QByteArray frame;
    frame.reserve(PreviewFrameBytes);
    for (int i = 0; i < PreviewWidth * PreviewHeight; ++i)
        frame.append(char(10 + index * 40)).append(char(200 - index * 40)).append(char(index));
    return frame;
}

// The frame a colour came from, or -1.
int frameIndexOf(QRgb pixel)
{
    // The whole colour must match, alpha included; qRgb() makes it opaque, as are pixels read from
    // an RGB888 image. A cut that is off by one byte swaps the channels: frame 0 would read (200,
    // 0, 10) instead of (10, 200, 0) and give -1.
    for (int index = 0; index < 4; ++index) {
        if (pixel == qRgb(10 + index * 40, 200 - index * 40, index))
            return index;
    }
    return -1;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// _data slot is not a test of its own: it runs first, and its partner is then called once per row.
// QFETCH looks a column up by name and needs exactly the type given to addColumn, so both must
// change together.
class TestStreams : public QObject
{
    Q_OBJECT

private slots:
    void cutLines_data();
    void cutLines();
    void restOfRun();
    void floodWithoutLineEnd();

    void inspectionFixture();
    void encodeFixture();

    void duration_data();
    void duration();
    void audioCodec_data();
    void audioCodec();
    void logTail();
    void inputAndMuxerLines_data();
    void inputAndMuxerLines();
    void whoseIoError_data();
    void whoseIoError();
    void shortResult_data();
    void shortResult();

    void progressLines_data();
    void progressLines();
    void estimate_data();
    void estimate();

    void frames_data();
    void frames();
    void frameOutlivesBuffer();
};

void TestStreams::cutLines_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    // "read:line" for every line taken, read being the index of the piece that completed it.
    QTest::addColumn<QStringList>("expected");
    // What takeRest() must still return once all pieces are in: the text after the last line end.
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<qsizetype>("maxLine");
    const qsizetype noCap = LineSplitter::DefaultMaxLineBytes;

    // Neither of the first two pieces ends the line, so it may only appear at read 2.
    QTest::newRow("three pieces") << QByteArrayList{"Dura", "tion: 00:00:10.00", "\n"}
                                  << QStringList{"2:Duration: 00:00:10.00"} << QByteArray()
                                  << noCap;
    QTest::newRow("LF") << QByteArrayList{"a\nb\n"} << QStringList{"0:a", "0:b"} << QByteArray()
                        << noCap;
    QTest::newRow("CR") << QByteArrayList{"frame  1\rframe  2\r"}
                        << QStringList{"0:frame  1", "0:frame  2"} << QByteArray() << noCap;
    QTest::newRow("CRLF") << QByteArrayList{"a\r\nb\r\n"} << QStringList{"0:a", "0:b"}
                          << QByteArray() << noCap;
    // The CR alone completes "a" at read 0. The LF that opens the next piece belongs to that same
    // line end and must neither produce a line nor stay behind as rest.
    QTest::newRow("CRLF split") << QByteArrayList{"a\r", "\nb\r", "\n"} << QStringList{"0:a", "1:b"}
                                << QByteArray() << noCap;
    QTest::newRow("mixed ends") << QByteArrayList{"x\r\ny\rz\n"} << QStringList{"0:x", "0:y", "0:z"}
                                << QByteArray() << noCap;
    QTest::newRow("last line without end")
        << QByteArrayList{"first\nsec", "ond"} << QStringList{"0:first"} << QByteArray("second")
        << noCap;
    QTest::newRow("no end at all")
        << QByteArrayList{"abc"} << QStringList() << QByteArray("abc") << noCap;
    QTest::newRow("trimmed") << QByteArrayList{"  Duration: x  \t\n"}
                             << QStringList{"0:Duration: x"} << QByteArray() << noCap;
    // A line that is empty after trimming is skipped inside the splitter, so read 0 yields nothing
    // although it holds three line ends.
    QTest::newRow("blank lines dropped")
        << QByteArrayList{"\n \n\t\r\n", "a\n"} << QStringList{"1:a"} << QByteArray() << noCap;
    // The first piece stops after two of the three bytes of the first character. Decoding piece by
    // piece would damage it; bytes have to be collected until the line is complete.
    QTest::newRow("utf-8 split inside a character")
        << QByteArrayList{"\xe5\x8b", "\x95\xe7\x94\xbb\n"} << QStringList{"1:動画"} << QByteArray()
        << noCap;
    // The literal is broken after \xff because a following b would be read as another hex digit of
    // the escape. The bad byte becomes one replacement character and the rest of the line
    // survives.
    QTest::newRow("invalid utf-8")
        << QByteArrayList{"a\xff"
                          "b\n"}
        << QStringList{QStringLiteral("0:a\uFFFDb")} << QByteArray() << noCap;

    // A line longer than the cap keeps its first bytes; the rest up to its end is dropped.
    QTest::newRow("capped line") << QByteArrayList{"abcdefghij", "klm\nnext\n"}
                                 << QStringList{"1:abcdef", "1:next"} << QByteArray()
                                 << qsizetype(6);
    // The cap is passed at read 0, but the line is reported only when its CR arrives at read 2.
    // Counting then starts afresh, so "next" is kept whole.
    QTest::newRow("capped line ending later")
        << QByteArrayList{"abcdefgh", "ijk", "lm\rnext"} << QStringList{"2:abcdef"}
        << QByteArray("next") << qsizetype(6);
    // The line end does not count towards the cap: six bytes fit a cap of six with nothing
    // dropped.
    QTest::newRow("line of exactly the cap")
        << QByteArrayList{"abcdef\n"} << QStringList{"0:abcdef"} << QByteArray() << qsizetype(6);
}

void TestStreams::cutLines()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, left);

    QFETCH(qsizetype, maxLine);

    LineSplitter splitter(maxLine);
    QStringList taken;
    QString line;
    for (int read = 0; read < pieces.size(); ++read) {
        splitter.append(pieces.at(read));
        // Draining after each append is what makes the number in front of a line the piece that
        // completed it.
        while (splitter.takeLine(&line))
            taken.append(QStringLiteral("%1:%2").arg(read).arg(line));
    }
    QCOMPARE(taken, expected);
    QCOMPARE(splitter.takeRest(), QString::fromUtf8(left));
    // takeRest() hands the remaining text over and clears it, so nothing may be left for a later
    // run.
    QVERIFY(splitter.isEmpty());
}

void TestStreams::restOfRun()
{
    LineSplitter splitter;
    splitter.append("done\n  Conversion failed!  ");
    QString line;
    QVERIFY(splitter.takeLine(&line));
    // The unfinished second line is held back here, because more of it could still arrive.
    QVERIFY(!splitter.takeLine(&line));
    // The rest is trimmed like any other line, and a second call finds nothing.
    QCOMPARE(splitter.takeRest(), QStringLiteral("Conversion failed!"));
    QCOMPARE(splitter.takeRest(), QString());
}

void TestStreams::floodWithoutLineEnd()
{
    // 200 MB in pipe-sized pieces with no line end: the splitter keeps only its cap, and a
    // line after the flood is read whole.
    LineSplitter splitter;
    // 3200 pieces of 65536 bytes make 209,715,200 bytes.
    const QByteArray piece(64 * 1024, 'x');
    QString line;
    for (int i = 0; i < 3200; ++i) {
        splitter.append(piece);
        // Reaching the cap must not release the line. If it did, one endless line would come out
        // as many.
        QVERIFY(!splitter.takeLine(&line));
    }
    splitter.append("\nNo space left on device\n");
    QVERIFY(splitter.takeLine(&line));
    // The flood is plain ASCII, so the number of characters equals the number of bytes kept, which
    // is exactly the cap.
    QCOMPARE(line.size(), LineSplitter::DefaultMaxLineBytes);
    QVERIFY(splitter.takeLine(&line));
    QCOMPARE(line, QStringLiteral("No space left on device"));
    QVERIFY(splitter.isEmpty());
}

void TestStreams::inspectionFixture()
{
    const QByteArray bytes = fixture("inspect_two_audio.txt");
    // Stops the test when the fixture could not be read; lines.last() below needs a list that is
    // not empty.
    QVERIFY(!bytes.isEmpty());

    // The result must not depend on where the pipe cuts. Size 1 separates every byte from its
    // neighbour, 7 cuts at shifting places within lines, and 4096 can bring many lines at once.
    for (const int pieceSize : {1, 7, 4096}) {
        const QStringList lines = linesInPieces(bytes, pieceSize);
        for (const QString &line : lines)
            QVERIFY(!progressLine(line));
        const InputInfo info = inspectionInfo(lines);
        // The streams' own "DURATION : 00:00:03.023000000" metadata lines are not the duration.
        QCOMPARE(info.durationSec, 3.02);
        // Codecs are listed in stream order. The extra parentheses keep the macro from taking the
        // comma inside the braces as the end of its argument.
        QCOMPARE(info.audioCodecs(), (QStringList{"aac", "opus"}));
        QCOMPARE(lines.last(), QStringLiteral("At least one output file must be specified"));
    }
}

void TestStreams::encodeFixture()
{
    const QStringList lines = linesInPieces(fixture("encode_progress.txt"), 13);
    // Also catches a fixture that could not be read, which would give no lines at all.
    QVERIFY(lines.size() > 20);

    // A second, looser way to recognise a report line, independent of progressLine(). Comparing
    // the two for each line fails both on a report key that is not known and on a log line taken
    // for progress.
    static const QRegularExpression keyValue(QStringLiteral("^([a-z0-9_]+)=(.*)$"));
    QStringList outTimes;
    QStringList logLines;
    for (const QString &line : lines) {
        const std::optional<ProgressLine> progress = progressLine(line);
        // Every key of ffmpeg's own report is known, so none of it reaches the log tail.
        QCOMPARE(bool(progress), keyValue.match(line).hasMatch());
        if (progress && progress->key == QLatin1String("out_time_us"))
            outTimes.append(progress->value);
        // Collects what is left when the report is taken out, as a log would see it.
        if (!progress)
            logLines.append(line);
    }
    // The positions are in microseconds: 0.603719 s and then 1.4 s. The second lies beyond the
    // clip's 1.0 s, so a percentage worked out from it has to be limited to 100.
    QCOMPARE(outTimes, (QStringList{"603719", "1400000"}));
    QVERIFY(lines.contains(QStringLiteral("progress=end")));
    QVERIFY(logLines.contains(QStringLiteral("Press [q] to stop, [?] for help")));
    const QStringList durations = logLines.filter(QRegularExpression(QStringLiteral("^Duration:")));
    // A single such line means the duration read below can only be the input's.
    QCOMPARE(durations.size(), 1);
    QCOMPARE(inspectionInfo(logLines).durationSec, 1.0);
}

void TestStreams::duration_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("seconds");

    // One minute and 2.5 seconds: 60 + 2.5 = 62.5.
    QTest::newRow("example") << "Duration: 00:01:02.50, start: 0.000000, bitrate: 913 kb/s" << 62.5;
    QTest::newRow("one hour") << "Duration: 01:00:00.00, start: 0.000000" << 3600.0;
    // -1 means that the length is unknown. A length of zero is reported the same way, so later
    // code never gets a zero to divide by.
    QTest::newRow("zero") << "Duration: 00:00:00.00, start: 0.000000" << -1.0;
    QTest::newRow("N/A") << "Duration: N/A, start: 0.000000, bitrate: N/A" << -1.0;
    QTest::newRow("no fraction") << "Duration: 00:00:05" << 5.0;
    QTest::newRow("no space") << "Duration:00:00:07.25" << 7.25;
    // Hours may have more than two digits; 4 minutes and 5.5 seconds add 245.5 to the 123 hours.
    QTest::newRow("long") << "Duration: 123:04:05.5" << 123 * 3600.0 + 245.5;
    // 8 * 3600 + 9 * 60 + 9 = 29349. A conversion that guesses the base from a leading zero would
    // take 08 and 09 as octal and reject them.
    QTest::newRow("leading zeros are decimal") << "Duration: 08:09:09.00" << 29349.0;
    // The match is case-sensitive and tied to the start of the line, which keeps this per-stream
    // tag and the next two rows from passing as the input's duration.
    QTest::newRow("stream metadata") << "DURATION        : 00:00:03.023000000" << -1.0;
    QTest::newRow("lower case") << "duration: 00:00:05.00" << -1.0;
    QTest::newRow("not at start") << "x Duration: 00:00:05.00" << -1.0;
}

void TestStreams::duration()
{
    QFETCH(QString, line);
    QFETCH(double, seconds);
    // The line as ffmpeg prints it under the input's first line.
    const InputInfo info =
        inspectionInfo({QStringLiteral("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':"), line});
    QCOMPARE(info.durationSec, seconds);
}

void TestStreams::audioCodec_data()
{
    // An empty codec means that the line must add no audio stream.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("codec");

    // The codec is the word right after "Audio: "; the profile in parentheses is not part of it.
    // The stream id in brackets and the language before it are both optional.
    QTest::newRow("mp4 stream") << "Stream #0:1[0x2](und): Audio: aac (LC), stereo"
                                << "aac";
    QTest::newRow("with language") << "Stream #0:2(jpn): Audio: opus, 48000 Hz, mono"
                                   << "opus";
    QTest::newRow("plain") << "Stream #0:1: Audio: pcm_s16le, 44100 Hz"
                           << "pcm_s16le";
    QTest::newRow("case kept") << "Stream #0:3: Audio: AAC"
                               << "AAC";
    QTest::newRow("video") << "Stream #0:0(und): Video: h264 (High)"
                           << "";
    // Only streams of input 0 count.
    QTest::newRow("second input") << "Stream #1:0: Audio: aac"
                                  << "";
    // Mapping lines also begin with "Stream #0:1", but have no "Audio:" part.
    QTest::newRow("mapping") << "Stream #0:1 -> #0:1 (adpcm_swf (native) -> aac (native))"
                             << "";
    QTest::newRow("subtitle") << "Stream #0:4(eng): Subtitle: subrip"
                              << "";
}

void TestStreams::audioCodec()
{
    QFETCH(QString, line);
    QFETCH(QString, codec);
    const InputInfo info =
        inspectionInfo({QStringLiteral("Input #0, matroska,webm, from 'a.mkv':"), line});
    // Joining turns an empty list into an empty string, so one comparison covers both "no stream"
    // and "this codec". Two entries would run together and fail.
    QCOMPARE(info.audioCodecs().join(QString()), codec);
}

void TestStreams::logTail()
{
    QStringList tail;
    for (int i = 1; i <= LogTailLines; ++i)
        appendLogLine(tail, QString::number(i));
    // Compared with the number and not with LogTailLines, so changing that constant makes this
    // test fail until it is updated.
    QCOMPARE(tail.size(), 40);
    QCOMPARE(tail.first(), QStringLiteral("1"));

    // The 41st line pushes out the oldest, so the tail keeps the newest 40 in their order.
    appendLogLine(tail, QStringLiteral("41"));
    QCOMPARE(tail.size(), 40);
    QCOMPARE(tail.first(), QStringLiteral("2"));
    QCOMPARE(tail.last(), QStringLiteral("41"));
}

void TestStreams::progressLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isProgress");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("progress=end") << "progress=end" << true << "progress"
                                  << "end";
    QTest::newRow("speed") << "speed=2.5x" << true << "speed"
                           << "2.5x";
    QTest::newRow("stream q") << "stream_0_0_q=28.0" << true << "stream_0_0_q"
                              << "28.0";
    // The value is everything after the sign, unchanged; the padding space is kept, so whoever
    // reads a number from it has to allow for that.
    QTest::newRow("bitrate with spaces") << "bitrate= 913.2kbits/s" << true << "bitrate"
                                         << " 913.2kbits/s";
    QTest::newRow("out_time_us N/A") << "out_time_us=N/A" << true << "out_time_us"
                                     << "N/A";
    QTest::newRow("empty value") << "frame=" << true << "frame"
                                 << "";
    // Only the first "=" separates key and value.
    QTest::newRow("value with =") << "out_time=a=b" << true << "out_time"
                                  << "a=b";
    QTest::newRow("capital") << "Frame=12" << false << ""
                             << "";
    // The right shape is not enough: the key must be one that ffmpeg's report uses. Other text
    // with an equals sign stays in the log.
    QTest::newRow("unknown key") << "title=abc" << false << ""
                                 << "";
    // Per-stream keys are accepted by their "stream_" beginning, so the underscore matters.
    QTest::newRow("stream without underscore") << "streamx=1" << false << ""
                                               << "";
    QTest::newRow("space before =") << "frame =1" << false << ""
                                    << "";
    QTest::newRow("log line") << "[libx264 @ 0x5] frame I:1" << false << ""
                              << "";
}

void TestStreams::progressLines()
{
    QFETCH(QString, line);
    QFETCH(bool, isProgress);
    QFETCH(QString, key);
    QFETCH(QString, value);

    const std::optional<ProgressLine> progress = progressLine(line);
    QCOMPARE(bool(progress), isProgress);
    // For rejected lines the key and value columns are only fillers and are not compared.
    if (progress) {
        QCOMPARE(progress->key, key);
        QCOMPARE(progress->value, value);
    }
}

void TestStreams::estimate_data()
{
    QTest::addColumn<QString>("outTimeUs");
    QTest::addColumn<double>("durationSec");
    QTest::addColumn<qint64>("elapsedMs");
    // False means that no estimate comes back at all; the two columns after it are then fillers.
    QTest::addColumn<bool>("emits");
    QTest::addColumn<double>("percent");
    QTest::addColumn<qlonglong>("remainingSec");

    // 50,000,000 microseconds are 50 s of 100 s, so 50 %. That took 10 s, and the other half needs
    // 10 * 50 / 50 = 10 s more.
    QTest::newRow("example") << "50000000" << 100.0 << qint64(10000) << true << 50.0
                             << qlonglong(10);
    QTest::newRow("N/A") << "N/A" << 100.0 << qint64(5000) << false << 0.0 << qlonglong(0);
    QTest::newRow("empty") << "" << 100.0 << qint64(5000) << false << 0.0 << qlonglong(0);
    QTest::newRow("negative") << "-1" << 100.0 << qint64(5000) << false << 0.0 << qlonglong(0);
    QTest::newRow("fraction") << "1.5" << 100.0 << qint64(5000) << false << 0.0 << qlonglong(0);
    // Position 0 is a valid report of 0 %, but gives no speed to work from, so the remaining time
    // is -1, meaning unknown.
    QTest::newRow("position 0") << "0" << 100.0 << qint64(5000) << true << 0.0 << qlonglong(-1);
    // A remaining time is given only after more than 1000 ms. One millisecond later, in the next
    // row, 1.001 s for 20 % leaves 1.001 * 80 / 20 = 4.004, reported as 4.
    QTest::newRow("exactly 1000 ms")
        << "2000000" << 10.0 << qint64(1000) << true << 20.0 << qlonglong(-1);
    QTest::newRow("1001 ms") << "2000000" << 10.0 << qint64(1001) << true << 20.0 << qlonglong(4);
    // 10 * 70 / 30 = 23.33, reported as 23.
    QTest::newRow("cut towards zero")
        << "30000000" << 100.0 << qint64(10000) << true << 30.0 << qlonglong(23);
    QTest::newRow("at the end") << "100000000" << 100.0 << qint64(4000) << true << 100.0
                                << qlonglong(0);
    // A position past the stated duration is held at 100 %, and the remaining time at 0 instead of
    // going negative.
    QTest::newRow("past the end") << "150000000" << 100.0 << qint64(5000) << true << 100.0
                                  << qlonglong(0);
    // Without a duration a readable position still yields an estimate, with both numbers unknown.
    // The row below shows that an unreadable position yields none.
    QTest::newRow("no duration") << "50000000" << -1.0 << qint64(10000) << true << -1.0
                                 << qlonglong(-1);
    QTest::newRow("no duration, N/A")
        << "N/A" << -1.0 << qint64(10000) << false << 0.0 << qlonglong(0);
}

void TestStreams::estimate()
{
    QFETCH(QString, outTimeUs);
    QFETCH(double, durationSec);
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, emits);
    QFETCH(double, percent);
    QFETCH(qlonglong, remainingSec);

    const std::optional<ProgressEstimate> estimate =
        estimateProgress(outTimeUs, durationSec, elapsedMs);
    QCOMPARE(bool(estimate), emits);
    if (estimate) {
        // QCOMPARE allows doubles a tiny relative difference, but none where 0.0 is expected.
        QCOMPARE(estimate->percent, percent);
        QCOMPARE(estimate->remainingSec, remainingSec);
    }
}

void TestStreams::frames_data()
{
    // The stream is four frames, each of its own colour, cut into reads of these sizes.
    QTest::addColumn<QList<int>>("reads");
    // The frame shown after each read, -1 for none.
    QTest::addColumn<QList<int>>("shown");
    // Bytes that must remain in the buffer after the last read: the start of a frame not yet
    // complete.
    QTest::addColumn<int>("left");

    const int f = PreviewFrameBytes;
    QTest::newRow("one byte short") << QList<int>{f - 1} << QList<int>{-1} << f - 1;
    QTest::newRow("then the last byte") << QList<int>{f - 1, 1} << QList<int>{-1, 0} << 0;
    // Two whole frames arrive in one read; only the newer one, frame 1, is shown, and the half
    // frame waits in the buffer.
    QTest::newRow("two and a half") << QList<int>{2 * f + f / 2} << QList<int>{1} << f / 2;
    // Works only while a frame is larger than 300000 bytes; a smaller preview size needs other
    // numbers here.
    QTest::newRow("one frame over three reads")
        << QList<int>{100000, 200000, f - 300000} << QList<int>{-1, -1, 0} << 0;
    QTest::newRow("partial frame at the end") << QList<int>{f + 1000} << QList<int>{0} << 1000;
    // The buffer holds f + 5 bytes (frame 0 shown, 5 left), then f - 5 (nothing), then f + 5
    // (frame 1 shown, 5 left), then exactly 2f. The last read therefore skips frame 2 and shows
    // frame 3.
    QTest::newRow("frame boundaries off the reads")
        << QList<int>{f + 5, f - 10, 10, 2 * f - 5} << QList<int>{0, -1, 1, 3} << 0;
}

void TestStreams::frames()
{
    QFETCH(QList<int>, reads);
    QFETCH(QList<int>, shown);
    QFETCH(int, left);

    QByteArray stream;
    for (int index = 0; index < 4; ++index)
        stream += frameOf(index);

    QByteArray buffer;
    qsizetype at = 0;
    for (int read = 0; read < reads.size(); ++read) {
        buffer.append(stream.mid(at, reads.at(read)));
        at += reads.at(read);
        // Takes the whole frames off the front of the buffer and leaves the incomplete one, so the
        // same buffer must be passed on to the next read.
        const QImage image = takeNewestFrame(buffer);
        // A null image means that no frame was completed, not that an error occurred.
        if (shown.at(read) < 0) {
            QVERIFY(image.isNull());
            continue;
        }
        QCOMPARE(image.size(), QSize(PreviewWidth, PreviewHeight));
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QCOMPARE(frameIndexOf(image.pixel(0, 0)), shown.at(read));
        // Checking the first and the last pixel shows that the picture begins and ends within the
        // same frame. A wrong offset would spoil at least one of them.
        QCOMPARE(frameIndexOf(image.pixel(PreviewWidth - 1, PreviewHeight - 1)), shown.at(read));
    }
    QCOMPARE(buffer.size(), left);
}

void TestStreams::frameOutlivesBuffer()
{
    // The 100 bytes of the next frame make sure that the buffer is still in use after the cut.
    QByteArray buffer = frameOf(2) + frameOf(3).left(100);
    const QImage image = takeNewestFrame(buffer);
    // Refill and overwrite the bytes the image was cut from.
    buffer.fill('\0', 2 * PreviewFrameBytes);
    buffer.clear();
    // clear() and squeeze() give up the buffer's storage. An image that merely pointed into it
    // would now read memory that is gone, so the image must hold its own pixels.
    buffer.squeeze();
    QCOMPARE(frameIndexOf(image.pixel(240, 135)), 2);
    QCOMPARE(frameIndexOf(image.pixel(PreviewWidth - 1, PreviewHeight - 1)), 2);
}

void TestStreams::inputAndMuxerLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("damage");
    // The codec that a muxer turned down, or empty if the line names none.
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("header");

    // Lines of ffmpeg 5.1: a truncated mp4 and ts, a damaged mp4; the muxers' refusals.
    QTest::newRow("mp4 ends early")
        << "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x562a39fea900] stream 1, offset 0x3298a: partial file"
        << true << "" << false;
    QTest::newRow("decoding") << "Error while decoding stream #0:0: Invalid data found when "
                                 "processing input"
                              << true << "" << false;
    QTest::newRow("ts ends early")
        << "t_w.ts: corrupt decoded frame in stream 0" << true << "" << false;
    QTest::newRow("damaged picture")
        << "[h264 @ 0x55ee6ae99900] error while decoding MB 2 12" << true << "" << false;
    // Muxers word their refusals differently: the name comes first here, after "for codec" in the
    // m4v row, and in quotes in the flv rows. Each wording needs its own row.
    QTest::newRow("mp4 refuses flac")
        << "[mp4 @ 0x55a646390500] flac in MP4 support is experimental, add '-strict -2' if you "
           "want to use it."
        << false << "flac" << false;
    QTest::newRow("m4v refuses mp3")
        << "[ipod @ 0x1] Could not find tag for codec mp3 in stream #1, codec not currently "
           "supported in container"
        << false << "mp3" << false;
    QTest::newRow("mov refuses opus")
        << "[mov @ 0x1] opus only supported in MP4." << false << "opus" << false;
    QTest::newRow("flv refuses wma")
        << "[flv @ 0x1] Audio codec 'wmav2' not compatible with FLV" << false << "wmav2" << false;
    QTest::newRow("flv refuses subtitles")
        << "[flv @ 0x1] Subtitle codec 'subrip' for stream 1 is not compatible with FLV" << false
        << "subrip" << false;
    QTest::newRow("header") << "Could not write header for output file #0 (incorrect codec "
                               "parameters ?): Invalid argument"
                            << false << "" << true;
    // Names no codec, yet counts as a refused header, because the muxer rejects the stream's
    // parameters.
    QTest::newRow("flv sample rate")
        << "[flv @ 0x1] FLV does not support sample rate 48000, choose from (44100, 22050, 11025)"
        << false << "" << true;
    QTest::newRow("statistics") << "[libx264 @ 0x1] frame I:1     Avg QP:15.53  size:  4197"
                                << false << "" << false;
    // A full disk is none of these three cases; ioProblemOfLine() recognises it.
    QTest::newRow("disk full") << "Error writing trailer of out.mp4: No space left on device"
                               << false << "" << false;
}

void TestStreams::inputAndMuxerLines()
{
    QFETCH(QString, line);
    QFETCH(bool, damage);
    QFETCH(QString, refused);
    QFETCH(bool, header);
    // All three checks run on each line, so a row also proves that the other two do not claim it.
    QCOMPARE(isInputDamageLine(line), damage);
    QCOMPARE(refusedCodecOfLine(line), refused);
    QCOMPARE(isHeaderRefusedLine(line), header);
}

void TestStreams::whoseIoError_data()
{
    QTest::addColumn<QString>("line");
    // The enum is carried as an int, which the table can hold without registering the type.
    QTest::addColumn<int>("write");
    QTest::addColumn<bool>("inputRead");

    // The paths as the job gives them to ffmpeg; the result sits beside its input and begins
    // with the input's name.
    const int none = int(WriteProblem::None);
    const int full = int(WriteProblem::DiskFull);
    const int failed = int(WriteProblem::Failed);
    // ffmpeg 5.1 reading an input that fails with EIO (made with a read() that fails).
    QTest::newRow("input EIO") << "/media/sd/clip.mp4: Input/output error" << none << true;
    // The line has no path. The blame falls on the input because the name in brackets is the
    // demuxer's, which the test passes to ioProblemOfLine().
    QTest::newRow("demuxer EIO")
        << "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] Error reading header: Input/output error" << none
        << true;
    QTest::newRow("newer ffmpeg's input")
        << "[in#0/mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] Error during demuxing: Input/output error" << none
        << true;
    QTest::newRow("decoding alone is damage, not a read error")
        << "Error while decoding stream #0:0: Invalid data found when processing input" << none
        << false;
    // Input and result share the beginning "/media/sd/clip", so the two can only be told apart by
    // the full path.
    QTest::newRow("output EIO") << "/media/sd/clip_compressed.mp4.kirimo-part: Input/output error"
                                << failed << false;
    QTest::newRow("output permission")
        << "/media/sd/clip_compressed.mp4.kirimo-part: Permission denied" << failed << false;
    QTest::newRow("read-only destination")
        << "[out#0/mp4 @ 0x1] Error opening output: Read-only file system" << failed << false;
    QTest::newRow("packet write") << "av_interleaved_write_frame(): Input/output error" << failed
                                  << false;
    QTest::newRow("trailer") << "Error writing trailer of x: Input/output error" << failed << false;
    QTest::newRow("statistics")
        << "[libx264 @ 0x1] ratecontrol_end: stats file could not be written to" << failed << false;
    // Same beginning as the trailer row above, but the reason at the end decides: a full disk is
    // reported as such and not as a general failure. An exceeded quota counts as full too.
    QTest::newRow("no space") << "Error writing trailer of x: No space left on device" << full
                              << false;
    QTest::newRow("quota") << "av_interleaved_write_frame(): Disk quota exceeded" << full << false;
    // With neither a path nor a component named, the error is put on neither side.
    QTest::newRow("bare EIO is nobody's") << "Input/output error" << none << false;
    QTest::newRow("the muxer's header refusal")
        << "Could not write header for output file #0 (incorrect codec parameters ?): Invalid "
           "argument"
        << none << false;
}

void TestStreams::whoseIoError()
{
    QFETCH(QString, line);
    QFETCH(int, write);
    QFETCH(bool, inputRead);
    const IoProblem problem =
        ioProblemOfLine(line, QStringLiteral("/media/sd/clip.mp4"),
                        QStringLiteral("/media/sd/clip_compressed.mp4.kirimo-part"),
                        QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"));
    QCOMPARE(int(problem.write), write);
    QCOMPARE(problem.inputRead, inputRead);
}

void TestStreams::shortResult_data()
{
    QTest::addColumn<double>("result");
    QTest::addColumn<double>("stated");
    QTest::addColumn<bool>("shorter");

    // A result is clearly shorter only if it misses enough in both seconds and percent. Here 1.95
    // s of 4 s are gone, almost half.
    QTest::newRow("half") << 2.05 << 4.0 << true;
    QTest::newRow("streams of other lengths") << 3.04 << 3.05 << false;
    // 10 % is missing, but only one second, which is tolerated.
    QTest::newRow("a second of 10") << 9.0 << 10.0 << false;
    // Two seconds are 3.3 % of a minute, so both limits are passed. In the next row 60 s are only
    // 1.7 % of an hour and are accepted.
    QTest::newRow("two seconds of a minute") << 58.0 << 60.0 << true;
    QTest::newRow("a minute of an hour, within 2 %") << 3540.0 << 3600.0 << false;
    QTest::newRow("no stated length") << 2.0 << -1.0 << false;
    // An unknown length must never count as short. Plain subtraction would give 4 - (-1) = 5 s
    // missing.
    QTest::newRow("no result length") << -1.0 << 4.0 << false;
    QTest::newRow("longer") << 5.0 << 4.0 << false;
}

void TestStreams::shortResult()
{
    QFETCH(double, result);
    QFETCH(double, stated);
    QFETCH(bool, shorter);
    // The result's length goes first and the stated one second; swapped, the "longer" row would
    // look like a loss.
    QCOMPARE(clearlyShorter(result, stated), shorter);
}

// Starts a QCoreApplication, so the tests need no display; QImage works without a GUI application.
// The moc file has to be included at the end because a Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestStreams)
#include "tst_streams.moc"
