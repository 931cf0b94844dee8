/*
 * Checks the functions that turn a job's numbers and results into the window's Japanese texts, and
 * those that work out the preview's size, the encoder order and the output path. Apart from two
 * plain tests, the tests are table-driven: a slot ending in _data declares typed columns and adds
 * rows, and Qt Test runs the slot of the same name once for each row. That slot fetches the
 * columns by name and compares the function's result with the expected one. A column's name and
 * type must therefore agree in both slots, or the fetch fails at run time, not when compiling.
 */
#include "app/Display.h"
#include "encoders/Encoder.h"
#include "engine/Containers.h"
#include "engine/OutputFile.h"

#include <QDir>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTest>
#include <QTextBoundaryFinder>

// QTest::addColumn() accepts only types known to Qt's meta-type system. These two are the column
// types of leftOutLine_data() and renameLine_data().
Q_DECLARE_METATYPE(LeftOutStreams)
Q_DECLARE_METATYPE(RenameReason)

// What the window shows of a job (texts and sizes), the encoders a choice gives and the
// result's path: pure functions, tested without a window.
class tst_Display : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through the meta-object, so they have to be private slots. A slot
    // ending in _data is not run as a test; it fills the table for its namesake, and a misspelt
    // suffix would break that link.
    void qualityLabels();
    void remainingTime_data();
    void remainingTime();
    void progress_data();
    void progress();
    void sizes_data();
    void sizes();
    void unitsKept_data();
    void unitsKept();
    void percent_data();
    void percent();
    void sizeChange_data();
    void sizeChange();
    void failure();
    void previewSize_data();
    void previewSize();
    void encoderList_data();
    void encoderList();
    void outputPath_data();
    void outputPath();
    void lengths_data();
    void lengths();
    void typedPaths_data();
    void typedPaths();
    void leftOutLine_data();
    void leftOutLine();
    void damageLine_data();
    void damageLine();
    void renameLine_data();
    void renameLine();
    void stoppedLine_data();
    void stoppedLine();
};

void tst_Display::qualityLabels()
{
    QCOMPARE(qualityLabel(0), QStringLiteral("高画質（ファイルは大きめ）"));
    QCOMPARE(qualityLabel(1), QStringLiteral("標準（おすすめ）"));
    QCOMPARE(qualityLabel(2), QStringLiteral("小さめ（画質は控えめ）"));
    // An index just outside 0 to 2, on either side, gives an empty string instead of a
    // neighbouring label.
    QVERIFY(qualityLabel(-1).isEmpty());
    QVERIFY(qualityLabel(3).isEmpty());
}

// The "almost done" text needs both fewer than 5 seconds left and at least 90 %. So 4 s at 90.0 %
// gets it, while 4 s at 89.9 % and 5 s at 99 % are still given in seconds.
void tst_Display::remainingTime_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero at the end") << qint64(0) << 100.0 << QStringLiteral("まもなく完了");
    QTest::newRow("4 s at 95 %") << qint64(4) << 95.0 << QStringLiteral("まもなく完了");
    QTest::newRow("4 s at 90 %") << qint64(4) << 90.0 << QStringLiteral("まもなく完了");
    // A short video's estimate is below five seconds long before its end.
    QTest::newRow("4 s at 23 %") << qint64(4) << 23.0 << QStringLiteral("約 4秒");
    QTest::newRow("4 s at 89.9 %") << qint64(4) << 89.9 << QStringLiteral("約 4秒");
    // Below 90 % an estimate of 0 s is raised to 1 s, so the text does not promise zero seconds in
    // mid-job.
    QTest::newRow("zero before 90 %") << qint64(0) << 50.0 << QStringLiteral("約 1秒");
    QTest::newRow("5 s at 99 %") << qint64(5) << 99.0 << QStringLiteral("約 5秒");
    QTest::newRow("49 s") << qint64(49) << 10.0 << QStringLiteral("約 49秒");
    QTest::newRow("59 s") << qint64(59) << 10.0 << QStringLiteral("約 59秒");
    // A part that is zero is left out: 120 s is 2 minutes and nothing more, while 125 = 2 × 60 + 5
    // names both parts.
    QTest::newRow("two minutes") << qint64(120) << 10.0 << QStringLiteral("約 2分");
    QTest::newRow("125 s") << qint64(125) << 10.0 << QStringLiteral("約 2分5秒");
    QTest::newRow("just under an hour") << qint64(3599) << 10.0 << QStringLiteral("約 59分59秒");
    QTest::newRow("one hour") << qint64(3600) << 10.0 << QStringLiteral("約 1時間");
    // From one hour on the seconds are cut off. 3659 = 3600 + 59 has no full minute after the
    // hour, so the hour stands alone.
    QTest::newRow("seconds are dropped") << qint64(3659) << 10.0 << QStringLiteral("約 1時間");
    QTest::newRow("2 h 2 min 2 s") << qint64(7322) << 10.0 << QStringLiteral("約 2時間2分");
    // This is 7199 s, one second short of two hours. Cutting off leaves 1 hour 59 minutes;
    // rounding the minutes would carry into a second hour.
    QTest::newRow("minutes not rounded up")
        << qint64(3600 + 59 * 60 + 59) << 10.0 << QStringLiteral("約 1時間59分");
}

void tst_Display::remainingTime()
{
    QFETCH(qint64, seconds);
    QFETCH(double, percent);
    QFETCH(QString, text);
    QCOMPARE(remainingTimeText(seconds, percent), text);
}

void tst_Display::progress_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<qint64>("remainingSec");
    QTest::addColumn<bool>("stopping");
    QTest::addColumn<bool>("wholeAlmostDone");
    QTest::addColumn<QString>("text");
    // A remaining time of -1 stands for no estimate, and the separator disappears together with
    // it.
    QTest::newRow("start") << 0.0 << qint64(-1) << false << true << QStringLiteral("進捗: 0.0%");
    // The spaces on both sides of the bar are full-width ones (U+3000); an ordinary space there
    // would fail the comparison.
    QTest::newRow("rounded to one digit") << 45.67 << qint64(125) << false << true
                                          << QStringLiteral("進捗: 45.7%　|　残り時間: 約 2分5秒");
    QTest::newRow("end") << 100.0 << qint64(0) << false << true
                         << QStringLiteral("進捗: 100.0%　|　残り時間: まもなく完了");
    // A row of a list at its own end, while the rest of the list is still to come.
    QTest::newRow("end of a row, not of the run")
        << 98.0 << qint64(2) << false << false
        << QStringLiteral("進捗: 98.0%　|　残り時間: 約 2秒");
    // wholeAlmostDone alone does not bring the "almost done" text: 23 % is under the 90 % bound,
    // so the 3 s are spelled out.
    QTest::newRow("short video early on")
        << 23.0 << qint64(3) << false << true << QStringLiteral("進捗: 23.0%　|　残り時間: 約 3秒");
    QTest::newRow("long job") << 3.04 << qint64(7322) << false << true
                              << QStringLiteral("進捗: 3.0%　|　残り時間: 約 2時間2分");
    // Once stopping is set the estimate of 140 s is dropped, and only the percentage is left.
    QTest::newRow("stopping") << 51.0 << qint64(140) << true << true
                              << QStringLiteral("進捗: 51.0%");
}

void tst_Display::progress()
{
    QFETCH(double, percent);
    QFETCH(qint64, remainingSec);
    QFETCH(bool, stopping);
    QFETCH(bool, wholeAlmostDone);
    QFETCH(QString, text);
    // stopping and wholeAlmostDone are both bool, so a swapped pair would still compile. Rows such
    // as "rounded to one digit" would catch it, since they would lose their remaining time.
    QCOMPARE(progressText(percent, remainingSec, stopping, wholeAlmostDone), text);
}

void tst_Display::sizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 バイト");
    QTest::newRow("61 bytes") << qint64(61) << QStringLiteral("61 バイト");
    // The units step by 1024 although they are written KB, MB and GB: 1023 stays in bytes and 1024
    // is the first value in KB.
    QTest::newRow("1023 bytes") << qint64(1023) << QStringLiteral("1023 バイト");
    QTest::newRow("1 KiB") << qint64(1024) << QStringLiteral("1.0 KB");
    QTest::newRow("60 KiB") << qint64(60 * 1024) << QStringLiteral("60.0 KB");
    // 1048536 / 1024 is 1023.96, which one digit would show as 1024.0 KB, so the next unit takes
    // over. The row below, 1048516 / 1024 = 1023.94, still rounds to 1023.9 and stays in KB.
    QTest::newRow("rounds up to 1 MB") << qint64(1048576 - 40) << QStringLiteral("1.0 MB");
    QTest::newRow("just below that") << qint64(1048576 - 60) << QStringLiteral("1023.9 KB");
    // The unit follows the magnitude and the sign is kept; a plain "less than 1024" test would
    // show this one in bytes.
    QTest::newRow("negative") << qint64(-1048576) << QStringLiteral("-1.0 MB");
    QTest::newRow("500 MiB") << qint64(500) * 1048576 << QStringLiteral("500.0 MB");
    // One byte under the limit would round to 1024.0 MB, so it is shown in GB already, and GB has
    // two digits after the point.
    QTest::newRow("just under 1 GiB") << qint64(1073741823) << QStringLiteral("1.00 GB");
    QTest::newRow("1 GiB") << qint64(1073741824) << QStringLiteral("1.00 GB");
    QTest::newRow("1.5 GiB") << qint64(1610612736) << QStringLiteral("1.50 GB");
    // No larger unit follows GB: 5 × 1024 = 5120. The leading qint64 makes the whole product
    // 64-bit, as an int would overflow.
    QTest::newRow("5 TiB") << qint64(5) * 1024 * 1073741824 << QStringLiteral("5120.00 GB");
}

void tst_Display::sizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatSize(bytes), text);
}

void tst_Display::unitsKept_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    // U+2060, the word joiner, has no width and forbids a line break where it stands. It goes
    // where the text has no space.
    const QString joiner(QChar(0x2060));
    // U+00A0, the no-break space, takes the place of an ordinary space between a number and its
    // unit.
    const QString space(QChar(0x00a0));
    QTest::newRow("seconds") << QStringLiteral("（最初の 8秒）。")
                             << QStringLiteral("（最初の 8%1秒）。").arg(joiner);
    QTest::newRow("minutes and seconds")
        << QStringLiteral("約 2分20秒") << QStringLiteral("約 2%1分20%1秒").arg(joiner);
    // Japanese text may break between two ideographs, so the word for hours needs a joiner inside
    // it as well as one after the digit.
    QTest::newRow("hours") << QStringLiteral("1時間5分")
                           << QStringLiteral("1%1時%1間5%1分").arg(joiner);
    // In the expected text the first %1 is the place for the joiner and the % after it is the
    // literal percent sign.
    QTest::newRow("percent") << QStringLiteral("進捗: 45.7%")
                             << QStringLiteral("進捗: 45.7%1%").arg(joiner);
    // Both markers are filled by one arg() call: %1 is the no-break space, %2 the joiner. The
    // spaces around the arrow stay ordinary, so the line can still break there.
    QTest::newRow("sizes")
        << QStringLiteral("224.5 MB → 83.0 MB（元の 37%）")
        << QStringLiteral("224.5%1MB → 83.0%1MB（元の 37%2%）").arg(space, joiner);
    // Only the space after a number changes; the one before 12 stays ordinary and remains a place
    // to break.
    QTest::newRow("rows") << QStringLiteral("4 本目 / 全 12 本")
                          << QStringLiteral("4%1本目 / 全 12%1本").arg(space);
    QTest::newRow("frame rate") << QStringLiteral("29.97 fps")
                                << QStringLiteral("29.97%1fps").arg(space);
    // Digits with no known unit after them are left alone, so the text comes back unchanged.
    QTest::newRow("no unit") << QStringLiteral("H.264 / AAC") << QStringLiteral("H.264 / AAC");
}

// Qt's own line breaking finds no place to break inside a number and its unit, and the joiners
// take no room.
void tst_Display::unitsKept()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(keepUnitsTogether(text), kept);
    const QFontMetrics metrics{QFont()};
    // The glue characters must not change the text's width in the default font, or a label would
    // be measured differently from the text it shows.
    QCOMPARE(metrics.horizontalAdvance(kept), metrics.horizontalAdvance(text));
    // One digit, at most one glue character, then the unit. Only the last digit is taken, so for
    // 224.5 MB the guarded span runs from the 5 to the end of MB.
    static const QRegularExpression unit(
        QStringLiteral("\\d[\\x{2060}\\x{00a0}]?(秒|分|時\\x{2060}?間|本|%|MB|fps)"));
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, kept);
    // The end of the text is reported as a boundary too. It passes the check below, as no match
    // ends after it; -1 then ends the loop.
    while (breaks.toNextBoundary() != -1) {
        const qsizetype at = breaks.position();
        for (auto it = unit.globalMatch(kept); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // A break at either edge of a match is allowed; one strictly inside splits a number
            // from its unit. On failure the message shows the text cut at that place.
            QVERIFY2(at <= match.capturedStart() || at >= match.capturedEnd(),
                     qPrintable(kept.left(at) + QStringLiteral(" / ") + kept.mid(at)));
        }
    }
}

void tst_Display::percent_data()
{
    QTest::addColumn<qint64>("inputSize");
    QTest::addColumn<qint64>("newSize");
    QTest::addColumn<qint64>("percent");
    QTest::newRow("a quarter") << qint64(100) * 1048576 << qint64(25) * 1048576 << qint64(25);
    // 125 of 1000 is exactly 12.5 % and the half goes up to 13; 1249 of 10000 in the next row is
    // 12.49 % and goes down to 12.
    QTest::newRow("12.5 rounds up") << qint64(1000) << qint64(125) << qint64(13);
    QTest::newRow("12.49 rounds down") << qint64(10000) << qint64(1249) << qint64(12);
    QTest::newRow("equal sizes") << qint64(777) << qint64(777) << qint64(100);
    // The share is not capped at 100, so a result that grew shows by how much.
    QTest::newRow("larger result") << qint64(100) << qint64(250) << qint64(250);
    QTest::newRow("missing result") << qint64(100) << qint64(0) << qint64(0);
}

void tst_Display::percent()
{
    QFETCH(qint64, inputSize);
    QFETCH(qint64, newSize);
    QFETCH(qint64, percent);
    QCOMPARE(sizePercent(inputSize, newSize), percent);
}

void tst_Display::sizeChange_data()
{
    QTest::addColumn<qint64>("inputSize");
    QTest::addColumn<qint64>("newSize");
    QTest::addColumn<QString>("text");
    QTest::newRow("a quarter") << qint64(100) * 1048576 << qint64(25) * 1048576
                               << QStringLiteral("100.0 MB → 25.0 MB（元の 25%）");
    // Each size picks its own unit. The share comes from the bytes, not the shown figures: 300 of
    // 1536 MiB is 19.5 %, shown as 20.
    QTest::newRow("from GB to MB") << qint64(1610612736) << qint64(300) * 1048576
                                   << QStringLiteral("1.50 GB → 300.0 MB（元の 20%）");
    QTest::newRow("larger") << qint64(1048576) << qint64(3) * 1048576
                            << QStringLiteral("1.0 MB → 3.0 MB（元の 300%）");
    // An input size of 0 counts as unknown. There is nothing to divide by, so the new size stands
    // alone, without arrow or share.
    QTest::newRow("input size unknown")
        << qint64(0) << qint64(25) * 1048576 << QStringLiteral("25.0 MB");
}

void tst_Display::sizeChange()
{
    QFETCH(qint64, inputSize);
    QFETCH(qint64, newSize);
    QFETCH(QString, text);
    QCOMPARE(sizeChangeText(inputSize, newSize), text);
}

void tst_Display::failure()
{
    // The second argument is quoted in the closing hint. Without a third argument the text also
    // says that the video may be damaged or in an unsupported format.
    QCOMPARE(failureText(QStringLiteral("使えるすべての方式で圧縮に失敗しました。"),
                         QStringLiteral("詳細を表示...")),
             QStringLiteral("使えるすべての方式で圧縮に失敗しました。\n\n動画が壊れているか、対応"
                            "していない形式の可能性があります。「詳細を表示...」で原因を確認できま"
                            "す。"));
    // The engine's message is put in as it is, even when it looks like a placeholder.
    QCOMPARE(failureText(QStringLiteral("%2 が開けません"), QStringLiteral("Show Details...")),
             QStringLiteral("%2 が開けません\n\n動画が壊れているか、対応していない形式の可能性"
                            "があります。「Show Details...」で原因を確認できます。"));
    // A full disk or a vanished folder says nothing about the video.
    QCOMPARE(failureText(QStringLiteral("保存先の空き容量が足りません。"),
                         QStringLiteral("詳細を表示..."), true),
             QStringLiteral(
                 "保存先の空き容量が足りません。\n\n「詳細を表示...」で原因を確認できます。"));
}

// The preview gets what is left of availableHeight after otherHeight, up to 480 × 270 here. The
// height is cut down to a multiple of 9, so that the 16:9 width is a whole number.
void tst_Display::previewSize_data()
{
    QTest::addColumn<int>("availableHeight");
    QTest::addColumn<int>("otherHeight");
    QTest::addColumn<QSize>("size");
    QTest::newRow("room to spare") << 1040 << 380 << QSize(480, 270);
    QTest::newRow("just fits") << 650 << 380 << QSize(480, 270);
    // 649 - 380 = 269 holds 29 whole nines, so the height is 29 × 9 = 261 and the width 29 × 16 =
    // 464.
    QTest::newRow("one pixel short") << 649 << 380 << QSize(464, 261);
    // 566 - 380 = 186 holds 20 nines, which gives 320 × 180 and leaves 6 pixels unused.
    QTest::newRow("1366x768 at 125%, taskbar") << 566 << 380 << QSize(320, 180);
    QTest::newRow("between two steps") << 605 << 380 << QSize(400, 225);
    QTest::newRow("smallest") << 470 << 380 << QSize(160, 90);
    // 300 - 380 is negative, so the lower bound MinPreviewHeight decides, and the preview takes
    // more room than there is.
    QTest::newRow("no room at all")
        << 300 << 380 << QSize(MinPreviewHeight * 16 / 9, MinPreviewHeight);
}

void tst_Display::previewSize()
{
    QFETCH(int, availableHeight);
    QFETCH(int, otherHeight);
    QFETCH(QSize, size);
    QCOMPARE(fittedPreviewSize(availableHeight, otherHeight), size);
}

void tst_Display::encoderList_data()
{
    using List = QList<Encoder>;
    // The column is an int because AutoEncoderData shares it with Encoder values, which are cast
    // for it.
    QTest::addColumn<int>("choice");
    QTest::addColumn<List>("available");
    QTest::addColumn<List>("encoders");
    const List nvencX264{Encoder::Nvenc, Encoder::X264};
    // The automatic choice passes the available list through unchanged, order included.
    QTest::newRow("automatic") << AutoEncoderData << nvencX264 << nvencX264;
    QTest::newRow("automatic, nothing else")
        << AutoEncoderData << List{Encoder::X264} << List{Encoder::X264};
    // Qsv is not in the available list and still comes first: the user's choice is tried whatever
    // the list says. X264 follows because the list has it.
    QTest::newRow("gpu falls back to x264")
        << int(Encoder::Qsv) << nvencX264 << List{Encoder::Qsv, Encoder::X264};
    QTest::newRow("x264 alone") << int(Encoder::X264) << nvencX264 << List{Encoder::X264};
    // Nvenc is available here but is not tried in place of Amf. X264 is the only fallback, and
    // without it the choice stands alone.
    QTest::newRow("no x264 to fall back to")
        << int(Encoder::Amf) << List{Encoder::Nvenc, Encoder::Amf} << List{Encoder::Amf};
}

void tst_Display::encoderList()
{
    QFETCH(int, choice);
    QFETCH(QList<Encoder>, available);
    QFETCH(QList<Encoder>, encoders);
    QCOMPARE(encodersForChoice(choice, available), encoders);
}

void tst_Display::outputPath_data()
{
    QTest::addColumn<QString>("outputDir");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    // "/" here, the system drive's root on Windows.
    const QString root = QDir::rootPath();
    // An empty outputDir puts the result beside the input. Only the last suffix is split off, so
    // "trip.2024" stays whole as the name, and .MOV comes back in lower case.
    QTest::newRow("keeps inner dots, lower-cases")
        << QString() << root + QStringLiteral("trips/trip.2024.MOV")
        << root + QStringLiteral("trips/trip.2024_compressed.mov");
    QTest::newRow("unknown container becomes mp4")
        << QString() << root + QStringLiteral("v/clip.webm")
        << root + QStringLiteral("v/clip_compressed.mp4");
    QTest::newRow("chosen folder")
        << root + QStringLiteral("out") << root + QStringLiteral("a/b.mp4")
        << root + QStringLiteral("out/b_compressed.mp4");
    // The folder's own trailing slash must not lead to a double one in the path.
    QTest::newRow("chosen folder with trailing separator")
        << root + QStringLiteral("out/") << root + QStringLiteral("a/b.mkv")
        << root + QStringLiteral("out/b_compressed.mkv");
    // A name without a suffix is treated like an unknown container and gets mp4.
    QTest::newRow("no suffix") << QString() << root + QStringLiteral("v/recording")
                               << root + QStringLiteral("v/recording_compressed.mp4");
    QTest::newRow("transport stream") << QString() << root + QStringLiteral("v/cam.M2TS")
                                      << root + QStringLiteral("v/cam_compressed.m2ts");
#ifdef Q_OS_WIN
    // The folder as the field shows it, and an input typed with backslashes.
    QTest::newRow("native separators")
        << QStringLiteral("D:\\動画\\out") << QStringLiteral("C:\\Videos\\旅行,1日目.MOV")
        << QStringLiteral("D:/動画/out/旅行,1日目_compressed.mov");
    QTest::newRow("input folder, native separators")
        << QString() << QStringLiteral("C:\\Videos\\旅行,1日目.MOV")
        << QStringLiteral("C:/Videos/旅行,1日目_compressed.mov");
#endif
}

void tst_Display::outputPath()
{
    QFETCH(QString, outputDir);
    QFETCH(QString, input);
    QFETCH(QString, output);
    // The table has the folder first, but outputPathFor() takes the input first. Both are QString,
    // so the compiler would not notice a swap.
    QCOMPARE(outputPathFor(input, outputDir), output);
}

void tst_Display::lengths_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << QStringLiteral("1秒未満");
    QTest::newRow("a frame") << 0.04 << QStringLiteral("1秒未満");
    // A negative length gets the same text as one under a second, so no minus sign reaches the
    // window.
    QTest::newRow("unknown") << -1.0 << QStringLiteral("1秒未満");
    QTest::newRow("2.05 s") << 2.05 << QStringLiteral("2秒");
    QTest::newRow("20 s") << 20.0 << QStringLiteral("20秒");
    // The length is rounded to whole seconds before it is split: 59.94 becomes 60 and so one
    // minute, not "60 seconds". Likewise 90.6 becomes 91 = 60 + 31.
    QTest::newRow("59.94 s rounds to a minute") << 59.94 << QStringLiteral("1分");
    QTest::newRow("a minute") << 60.0 << QStringLiteral("1分");
    QTest::newRow("two minutes") << 120.0 << QStringLiteral("2分");
    QTest::newRow("90.6 s") << 90.6 << QStringLiteral("1分31秒");
    QTest::newRow("an hour") << 3600.0 << QStringLiteral("1時間");
    // 3930 = 3600 + 5 × 60 + 30; from an hour on the 30 seconds are dropped.
    QTest::newRow("an hour and 5 min") << 3930.0 << QStringLiteral("1時間5分");
    QTest::newRow("ten hours") << 36000.0 << QStringLiteral("10時間");
    // 1e300 does not fit a qint64, so the length has to be capped before it is converted. The
    // expected hours correspond to 9 × 10^15 seconds.
    QTest::newRow("beyond any video") << 1e300 << QStringLiteral("2500000000000時間");
}

void tst_Display::lengths()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(durationText(seconds), text);
}

void tst_Display::typedPaths_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("path");
    // Plain literals can fill a QString column, as Qt Test converts them from UTF-8. Input of
    // spaces alone counts as nothing typed.
    QTest::newRow("empty") << "   " << QString();
    QTest::newRow("as it is") << "/home/user/clip.mp4"
                              << "/home/user/clip.mp4";
    QTest::newRow("spaces around") << "  /home/user/my clip.mp4 \t"
                                   << "/home/user/my clip.mp4";
    // Quotes are removed only as a pair around the whole text. The next row has just an opening
    // one and keeps it, since a file name may contain a quote on Linux.
    QTest::newRow("Copy as path") << "\"/home/user/my clip.mp4\""
                                  << "/home/user/my clip.mp4";
    QTest::newRow("a lone quote is part of the name") << "\"/home/user/clip.mp4"
                                                      << "\"/home/user/clip.mp4";
    // The URL's percent codes are UTF-8 bytes, three for each of the two characters, and have to
    // be decoded to reach the real file name.
    QTest::newRow("file URL") << "file:///home/user/%E5%8B%95%E7%94%BB.mp4"
                              << "/home/user/動画.mp4";
#ifdef Q_OS_WIN
    QTest::newRow("Windows path") << "\"C:\\Users\\user\\Videos\\a.mp4\""
                                  << "C:/Users/user/Videos/a.mp4";
    // The third slash of the URL belongs to its syntax and must not stay in front of the drive
    // letter.
    QTest::newRow("Windows file URL") << "file:///C:/Users/user/a.mp4"
                                      << "C:/Users/user/a.mp4";
#endif
}

void tst_Display::typedPaths()
{
    QFETCH(QString, typed);
    QFETCH(QString, path);
    QCOMPARE(typedPath(typed), path);
}

void tst_Display::leftOutLine_data()
{
    QTest::addColumn<LeftOutStreams>("leftOut");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << LeftOutStreams{} << QString();
    // The counts stand for other video streams, subtitles, data and attachments, in that order;
    // kinds with a count of 0 are not named.
    QTest::newRow("subtitles") << LeftOutStreams{0, 2, 0, 0}
                               << QStringLiteral("元の動画の字幕2本は、圧縮後のファイルには含まれて"
                                                 "いません。");
    // Attachments take the counter 個 where the other three kinds take 本, so the parts cannot share
    // one pattern.
    QTest::newRow("all kinds")
        << LeftOutStreams{1, 1, 3, 2}
        << QStringLiteral("元の動画のほかの映像1本・字幕1本・データ3本・添付ファイル2個は、圧縮後の"
                          "ファイルには含まれていません。");
}

void tst_Display::leftOutLine()
{
    QFETCH(LeftOutStreams, leftOut);
    QFETCH(QString, text);
    QCOMPARE(leftOutText(leftOut), text);
}

void tst_Display::damageLine_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<double>("saved");
    QTest::addColumn<double>("stated");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << false << 10.0 << 10.0 << QString();
    // 2.05 of 4.0 s is 51.25 %, shown as 51, and the saved length is rounded to 2 seconds.
    QTest::newRow("half") << true << 2.05 << 4.0
                          << QStringLiteral("元の動画の一部が読めなかったため、保存できたのは4秒"
                                            "のうち2秒（51%）です。元の動画は消さずに残してくだ"
                                            "さい。");
    // 1800 of 3930 s is 45.8 %, shown as 46. The lengths drop their seconds in the same way as in
    // lengths_data().
    QTest::newRow("long") << true << 1800.0 << 3930.0
                          << QStringLiteral("元の動画の一部が読めなかったため、保存できたのは1時間"
                                            "5分のうち30分（46%）です。元の動画は消さずに残し"
                                            "てください。");
    // Used when no shortfall can be named: either the saved length equals the stated one, or the
    // stated one is unknown (-1). The text then warns of garbled parts without giving lengths.
    const QString garbled = QStringLiteral(
        "元の動画に読めない部分があったため、圧縮した動画の一部が乱れたり欠けたりしているかもしれ"
        "ません。元の動画は消さずに残してください。");
    QTest::newRow("damaged, full length") << true << 10.0 << 10.0 << garbled;
    QTest::newRow("damaged, no stated length") << true << 10.0 << -1.0 << garbled;
}

void tst_Display::damageLine()
{
    QFETCH(bool, damaged);
    QFETCH(double, saved);
    QFETCH(double, stated);
    QFETCH(QString, text);
    CompressResult result;
    result.status = Succeeded;
    result.inputDamaged = damaged;
    result.savedSec = saved;
    result.inputSec = stated;
    QCOMPARE(damageText(result), text);
}

void tst_Display::renameLine_data()
{
    QTest::addColumn<RenameReason>("reason");
    QTest::addColumn<QString>("text");
    // None means the result got the name asked for, so there is nothing to explain and the text is
    // empty.
    QTest::newRow("requested name") << RenameReason::None << QString();
    QTest::newRow("made meanwhile")
        << RenameReason::CreatedMeanwhile
        << QStringLiteral("圧縮中に同じ名前のファイルが作られたため、別の名前で保存しました");
    QTest::newRow("folder") << RenameReason::FolderInTheWay
                            << QStringLiteral(
                                   "元の名前のフォルダーがあるため、別の名前で保存しました");
    QTest::newRow("read-only")
        << RenameReason::ReadOnly
        << QStringLiteral("元の名前のファイルが読み取り専用のため、別の名前で保存しました");
    QTest::newRow("in use") << RenameReason::InUse
                            << QStringLiteral(
                                   "元の名前のファイルが使用中のため、別の名前で保存しました");
}

void tst_Display::renameLine()
{
    QFETCH(RenameReason, reason);
    QFETCH(QString, text);
    QCOMPARE(renameReasonText(reason), text);
}

void tst_Display::stoppedLine_data()
{
    QTest::addColumn<bool>("kept");
    QTest::addColumn<double>("saved");
    QTest::addColumn<double>("input");
    QTest::addColumn<QString>("text");

    // The saved length is cut down, not rounded: 50.7 gives 50 seconds, where durationText() would
    // give 51. The text thus claims no more than was kept.
    QTest::newRow("50 s of 10 minutes")
        << true << 50.7 << 600.0 << "中止しました（10分のうち最初の 50秒を保存しました）";
    // Without the input's length the "of so much" part is left out, and the saved length is still
    // given.
    QTest::newRow("length of the input unknown")
        << true << 50.0 << -1.0 << "中止しました（最初の 50秒を保存しました）";
    QTest::newRow("over a minute")
        << true << 95.0 << 3600.0 << "中止しました（1時間のうち最初の 1分35秒を保存しました）";
    QTest::newRow("short video") << true << 12.9 << 30.0
                                 << "中止しました（30秒のうち最初の 12秒を保存しました）";
    // When the saved length is unknown the text only says that a part was kept; the input's 10
    // minutes are not mentioned either.
    QTest::newRow("length of the part unknown")
        << true << -1.0 << 600.0 << "中止しました（途中までの動画を保存しました）";
    // With nothing kept the bare "stopped" text is enough, even though the input's length is
    // known.
    QTest::newRow("nothing kept") << false << -1.0 << 600.0 << "中止しました";
}

void tst_Display::stoppedLine()
{
    QFETCH(bool, kept);
    QFETCH(double, saved);
    QFETCH(double, input);
    QFETCH(QString, text);
    CompressResult result;
    result.status = Cancelled;
    result.partialKept = kept;
    result.savedSec = saved;
    result.inputSec = input;
    QCOMPARE(stoppedText(result), text);
}

QTEST_MAIN(tst_Display)
#include "tst_display.moc"
