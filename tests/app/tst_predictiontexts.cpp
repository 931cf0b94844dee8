/*
 * Checks the Japanese wording for predicted sizes and times, with expected strings written out in
 * full. The helpers in the unnamed namespace build predictions and list rows by hand, so no
 * encoder or real file takes part. Each test slot has a table of the same name with _data, which
 * Qt Test runs first and whose rows it then feeds to the slot one at a time. The tables go from
 * single sizes and times up to a whole list's total, and their rows mark the points where
 * rounding, unit or sentence changes.
 */
#include "app/PredictionTexts.h"

#include <QTest>

// Table columns are stored by metatype, so the types the tables carry are declared here at file
// scope, ahead of addColumn and QFETCH.
Q_DECLARE_METATYPE(Prediction)
Q_DECLARE_METATYPE(QList<QueueRow>)

namespace {

// Most texts here call 1024 × 1024 bytes a MB. The limit's line is the exception, and its table
// uses plain millions.
constexpr qint64 MiB = 1024 * 1024;

// A jobSec of -1 stands for no known time and an inputBytes of -1 for no known input size. A low
// above zero turns the range on; otherwise both bounds equal bytes, so that adding up bounds still
// works for a prediction without a range.
Prediction predicted(qint64 bytes, qint64 inputBytes, double jobSec = -1, qint64 low = 0,
                     qint64 high = 0)
{
    Prediction prediction;
    prediction.end = PredictionEnd::Predicted;
    prediction.forecast.bytes = bytes;
    prediction.forecast.lowBytes = low > 0 ? low : bytes;
    prediction.forecast.highBytes = high > 0 ? high : bytes;
    prediction.forecast.showRange = low > 0;
    prediction.inputBytes = inputBytes;
    prediction.jobSec = jobSec;
    return prediction;
}

// Sizes and time keep their defaults, so the wording has to follow from the end alone.
Prediction ended(PredictionEnd end)
{
    Prediction prediction;
    prediction.end = end;
    return prediction;
}

// The fit is set by hand and not worked out from bytes. A new row must pair the two sensibly
// against the limit of 25 that limit() passes.
Prediction underLimit(qint64 bytes, PredictedFit fit)
{
    Prediction prediction = predicted(bytes, 100 * MiB);
    prediction.fit = fit;
    return prediction;
}

// What a list row's reading found.
enum class Read
{
    NotYet,
    Video,
    NoVideo,    // a sound file
    Unreadable, // the reading crashed
};

// Builds a row in one of three stages: not read, read but without a prediction (std::nullopt), or
// read and predicted. The reading and the prediction are independent here, so a row can hold a
// prediction and still be one that the total leaves out.
QueueRow row(std::optional<Prediction> prediction, Read read = Read::Video,
             RowState state = RowState::Waiting)
{
    QueueRow row;
    row.state = state;
    row.prediction = std::move(prediction);
    // Returning here leaves inputReading unset, which is what marks the row as not read yet.
    if (read == Read::NotYet)
        return row;
    InputInfo info;
    info.opened = read != Read::Unreadable;
    info.readingEnd = read == Read::Unreadable ? ReadingEnd::Crashed : ReadingEnd::Finished;
    StreamInfo stream;
    // An unreadable row gets a video stream too. The total must therefore leave it out because of
    // how its reading ended, not because video is missing.
    stream.type = read == Read::NoVideo ? StreamType::Audio : StreamType::Video;
    info.streams.append(stream);
    row.inputReading = info;
    return row;
}

} // namespace

// The window's words on a prediction: the info line's part, the range, the time, the
// hardly-smaller line with its one choice, and the limit's line.
class TestPredictionTexts : public QObject
{
    Q_OBJECT

private slots:
    void line_data();
    void line();
    void sizes_data();
    void sizes();
    void times_data();
    void times();
    void hardlySmaller_data();
    void hardlySmaller();
    void smaller_data();
    void smaller();
    void limit_data();
    void limit();
    void rowCell_data();
    void rowCell();
    void listTotal_data();
    void listTotal();
};

void TestPredictionTexts::line_data()
{
    QTest::addColumn<Prediction>("prediction");
    QTest::addColumn<QString>("text");

    QTest::newRow("size, share and time") << predicted(45 * MiB, 150 * MiB, 180)
                                          << QStringLiteral("予想: 約 45 MB（元の 30%）・約 3分");
    // The share comes from the predicted size, not from a bound: 47 of 150 is 31 %, while 40 would
    // give 27 % and 55 would give 37 %.
    QTest::newRow("a range") << predicted(47 * MiB, 150 * MiB, 180, 40 * MiB, 55 * MiB)
                             << QStringLiteral("予想: 40〜55 MB（元の 31%）・約 3分");
    QTest::newRow("no time") << predicted(45 * MiB, 150 * MiB)
                             << QStringLiteral("予想: 約 45 MB（元の 30%）");
    QTest::newRow("no input size")
        << predicted(45 * MiB, -1, 180) << QStringLiteral("予想: 約 45 MB・約 3分");
    // A default-constructed prediction must read as a failed one, never as a size of zero.
    QTest::newRow("an empty prediction")
        << Prediction() << QStringLiteral("予想: 試しの圧縮に失敗したため出せません");
    QTest::newRow("no length") << ended(PredictionEnd::NoLength)
                               << QStringLiteral("予想: 動画の長さが分からないため出せません");
    QTest::newRow("every encoder failed")
        << ended(PredictionEnd::Failed)
        << QStringLiteral("予想: 試しの圧縮に失敗したため出せません");
}

void TestPredictionTexts::line()
{
    QFETCH(Prediction, prediction);
    QFETCH(QString, text);
    QCOMPARE(predictionText(prediction), text);
    QCOMPARE(predictingText(), QStringLiteral("予想を計算しています…"));
}

void TestPredictionTexts::sizes_data()
{
    QTest::addColumn<qint64>("low");
    QTest::addColumn<qint64>("high");
    QTest::addColumn<QString>("single");
    QTest::addColumn<QString>("range");

    QTest::newRow("tens of MB") << 40 * MiB << 55 * MiB << QStringLiteral("約 40 MB")
                                << QStringLiteral("40〜55 MB");
    QTest::newRow("below 10 MB: a decimal")
        << qint64(4.54 * MiB) << qint64(6.2 * MiB) << QStringLiteral("約 4.5 MB")
        << QStringLiteral("4.5〜6.2 MB");
    // The high end picks the unit for both numbers: 1300 MB is 1.27 GB, so 900 MB is written as
    // 0.9 GB. Alone, the same 900 MB stays in MB.
    QTest::newRow("a range across a GB: in GB")
        << 900 * MiB << 1300 * MiB << QStringLiteral("約 900 MB") << QStringLiteral("0.9〜1.3 GB");
    // The decimal is decided for each number by itself: 1.24 keeps one and becomes 1.2, 12.6 drops
    // it and becomes 13.
    QTest::newRow("GB") << qint64(1.24 * 1024 * MiB) << qint64(12.6 * 1024 * MiB)
                        << QStringLiteral("約 1.2 GB") << QStringLiteral("1.2〜13 GB");
    // A small clip's: in KB, not "0.0 MB".
    QTest::newRow("below a MB: in KB")
        << qint64(180 * 1024) << qint64(260 * 1024) << QStringLiteral("約 180 KB")
        << QStringLiteral("180〜260 KB");
    QTest::newRow("a range across a MB: in MB")
        << qint64(600 * 1024) << qint64(1.4 * MiB) << QStringLiteral("約 600 KB")
        << QStringLiteral("0.6〜1.4 MB");
    // 9.97 is below ten but would round to "10.0" with a decimal, so the rounded value has to
    // decide whether one is shown.
    QTest::newRow("just below ten: no decimal")
        << qint64(9.97 * MiB) << qint64(12 * MiB) << QStringLiteral("約 10 MB")
        << QStringLiteral("10〜12 MB");
}

void TestPredictionTexts::sizes()
{
    QFETCH(qint64, low);
    QFETCH(qint64, high);
    QFETCH(QString, single);
    QFETCH(QString, range);
    // The single text is made from low alone; high only matters for the range.
    QCOMPARE(approximateSizeText(low), single);
    QCOMPARE(sizeRangeText(low, high), range);
}

// The steps grow with the time. Seconds go to the nearest five, with 1 s shown as 5. 89 s and 91 s
// fall either side of one and a half minutes, giving 1 and 2. 3590 s is 59.8 minutes and must
// become an hour, not 60 minutes; 3840 s is 64 minutes, and the 4 past the hour become 5.
void TestPredictionTexts::times_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("a second") << 1.0 << QStringLiteral("約 5秒");
    QTest::newRow("43 s") << 43.0 << QStringLiteral("約 45秒");
    QTest::newRow("89 s") << 89.0 << QStringLiteral("約 1分");
    QTest::newRow("91 s") << 91.0 << QStringLiteral("約 2分");
    QTest::newRow("59 min 50 s") << 3590.0 << QStringLiteral("約 1時間");
    QTest::newRow("1 h 4 min") << 3840.0 << QStringLiteral("約 1時間5分");
}

void TestPredictionTexts::times()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(approximateTimeText(seconds), text);
}

// The line starts at 95 % of the input, that value included. Without an input size there is no
// share to compare, so the answer is false.
void TestPredictionTexts::hardlySmaller_data()
{
    QTest::addColumn<Prediction>("prediction");
    QTest::addColumn<bool>("hardly");
    QTest::newRow("94 %") << predicted(94 * MiB, 100 * MiB) << false;
    QTest::newRow("95 %") << predicted(95 * MiB, 100 * MiB) << true;
    QTest::newRow("larger than the input") << predicted(130 * MiB, 100 * MiB) << true;
    QTest::newRow("input size unknown") << predicted(130 * MiB, -1) << false;
    QTest::newRow("no prediction") << ended(PredictionEnd::Failed) << false;
}

void TestPredictionTexts::hardlySmaller()
{
    QFETCH(Prediction, prediction);
    QFETCH(bool, hardly);
    // The leading :: is needed because the slot of the same name hides the free function inside
    // this class.
    QCOMPARE(::hardlySmaller(prediction), hardly);
    QCOMPARE(hardlySmallerText(), QStringLiteral("圧縮してもほとんど小さくなりません"));
}

// Quality goes down first, 0 to 1 to 2, and the resolution is kept meanwhile. Only at quality 2
// does the resolution step down, to 720 and then 480. A resolution of 0 sets none, so the
// picture's own size decides the next step.
void TestPredictionTexts::smaller_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("nextQuality"); // -1: no smaller choice
    QTest::addColumn<int>("nextResolution");
    QTest::addColumn<QString>("button");

    QTest::newRow("standard: small")
        << 1 << 0 << QSize(1920, 1080) << 2 << 0 << QStringLiteral("画質を「小さめ」にする");
    QTest::newRow("high: standard")
        << 0 << 720 << QSize(1920, 1080) << 1 << 720 << QStringLiteral("画質を「標準」にする");
    QTest::newRow("small at 1080p: 720p")
        << 2 << 0 << QSize(1920, 1080) << 2 << 720 << QStringLiteral("720p にする");
    QTest::newRow("small at 720p chosen: 480p")
        << 2 << 720 << QSize(1920, 1080) << 2 << 480 << QStringLiteral("480p にする");
    // The shorter side counts: 1080 × 1920 is treated as 1080p, although its height is 1920.
    QTest::newRow("small, portrait 1080 × 1920: 720p")
        << 2 << 0 << QSize(1080, 1920) << 2 << 720 << QStringLiteral("720p にする");
    QTest::newRow("small at 480p: none") << 2 << 480 << QSize(1920, 1080) << -1 << 0 << QString();
    // At 360 lines the picture is already below both steps, so neither would make it smaller.
    QTest::newRow("small, a 360p picture: none")
        << 2 << 0 << QSize(640, 360) << -1 << 0 << QString();
    QTest::newRow("small, size unknown: none") << 2 << 0 << QSize() << -1 << 0 << QString();
}

void TestPredictionTexts::smaller()
{
    QFETCH(int, quality);
    QFETCH(int, resolution);
    QFETCH(QSize, picture);
    QFETCH(int, nextQuality);
    QFETCH(int, nextResolution);
    QFETCH(QString, button);

    const std::optional<SmallerChoice> choice = smallerChoice(quality, resolution, picture);
    // For rows without a smaller choice this comparison is the whole test; the early return then
    // keeps the empty optional from being read.
    QCOMPARE(choice.has_value(), nextQuality >= 0);
    if (!choice)
        return;
    QCOMPARE(choice->quality, nextQuality);
    QCOMPARE(choice->resolution, nextResolution);
    // The former quality is passed along to tell what changed: 1 to 2 names the quality, while 2
    // to 2 leaves only the resolution to name.
    QCOMPARE(smallerChoiceText(*choice, quality), button);
}

void TestPredictionTexts::limit_data()
{
    QTest::addColumn<Prediction>("prediction");
    QTest::addColumn<QString>("text");

    // In the limit's MB of a million bytes.
    QTest::newRow("under") << underLimit(18 * 1000 * 1000, PredictedFit::Under)
                           << QStringLiteral("この画質なら約 18 MB で上限内です");
    QTest::newRow("near, within") << underLimit(23 * 1000 * 1000, PredictedFit::Near)
                                  << QStringLiteral("この画質なら約 23 MB で上限内です");
    // Same fit as the row before but the opposite sentence: 23 is within the limit of 25 and 27 is
    // above it. Near alone does not settle the wording.
    QTest::newRow("near, above")
        << underLimit(27 * 1000 * 1000, PredictedFit::Near)
        << QStringLiteral("この画質だと約 27 MB になるため、上限に合わせて画質を下げます");
    QTest::newRow("over") << underLimit(40 * 1000 * 1000, PredictedFit::Over)
                          << QStringLiteral(
                                 "この画質だと約 40 MB になるため、上限に合わせて画質を下げます");
    QTest::newRow("no prediction") << ended(PredictionEnd::Failed) << QString();
}

void TestPredictionTexts::limit()
{
    QFETCH(Prediction, prediction);
    QFETCH(QString, text);
    QCOMPARE(limitPredictionText(prediction, 25), text);
}

void TestPredictionTexts::rowCell_data()
{
    QTest::addColumn<Prediction>("prediction");
    QTest::addColumn<QString>("text");

    QTest::newRow("size and time")
        << predicted(45 * MiB, 150 * MiB, 180) << QStringLiteral("約 45 MB・約 3分");
    QTest::newRow("a range") << predicted(47 * MiB, 150 * MiB, 180, 40 * MiB, 55 * MiB)
                             << QStringLiteral("40〜55 MB・約 3分");
    QTest::newRow("no time") << predicted(45 * MiB, 150 * MiB) << QStringLiteral("約 45 MB");
    // A list cell has one short text for both failures, where the info line gives the reason for
    // each.
    QTest::newRow("no length") << ended(PredictionEnd::NoLength)
                               << QStringLiteral("予想できません");
    QTest::newRow("every encoder failed")
        << ended(PredictionEnd::Failed) << QStringLiteral("予想できません");
}

void TestPredictionTexts::rowCell()
{
    QFETCH(Prediction, prediction);
    QFETCH(QString, text);
    QCOMPARE(rowPredictionText(prediction), text);
    QCOMPARE(rowPredictingText(), QStringLiteral("計算中…"));
}

void TestPredictionTexts::listTotal_data()
{
    QTest::addColumn<QList<QueueRow>>("rows");
    QTest::addColumn<QString>("text");

    // Together these two make 75 MB and 300 s, the 5 minutes expected below.
    const Prediction big = predicted(45 * MiB, 150 * MiB, 180);
    const Prediction small = predicted(30 * MiB, 100 * MiB, 120);
    QTest::newRow("none read yet")
        << QList<QueueRow>{row(std::nullopt, Read::NotYet), row(std::nullopt, Read::NotYet)}
        << QStringLiteral("予想を計算しています…（0 / 2 本を予想済み）");
    // The middle row has been read as video but has no prediction yet, so it counts in the 3 and
    // not in the 2.
    QTest::newRow("two of three") << QList<QueueRow>{row(big), row(std::nullopt), row(small)}
                                  << QStringLiteral(
                                         "予想の合計: 約 75 MB・約 5分（2 / 3 本を予想済み）");
    QTest::newRow("all") << QList<QueueRow>{row(big), row(small)}
                         << QStringLiteral("予想の合計: 約 75 MB・約 5分");
    // A row without a range adds its size to both ends: 40 + 30 is 70 and 55 + 30 is 85.
    QTest::newRow("a row's range makes the total's")
        << QList<QueueRow>{row(predicted(47 * MiB, 150 * MiB, 180, 40 * MiB, 55 * MiB)), row(small)}
        << QStringLiteral("予想の合計: 70〜85 MB・約 5分");
    // The unit is chosen after adding: 700 + 600 MB is 1.27 GB, though neither row reaches a GB.
    QTest::newRow("into GB") << QList<QueueRow>{row(predicted(700 * MiB, 2000 * MiB, 600)),
                                                row(predicted(600 * MiB, 2000 * MiB, 600))}
                             << QStringLiteral("予想の合計: 約 1.3 GB・約 20分");
    // Rows the run will not compress count for nothing, whatever they were predicted before.
    QTest::newRow("finished, no video and unreadable rows left out")
        << QList<QueueRow>{row(small, Read::Video, RowState::Done),
                           row(small, Read::Video, RowState::Running),
                           row(std::nullopt, Read::NoVideo), row(std::nullopt, Read::Unreadable),
                           row(big)}
        << QStringLiteral("予想の合計: 約 45 MB・約 3分");
    // A row whose prediction ended without a size is settled, so no progress count appears; it is
    // named apart because the total does not include it.
    QTest::newRow("one without a size")
        << QList<QueueRow>{row(big), row(ended(PredictionEnd::NoLength))}
        << QStringLiteral("予想の合計: 約 45 MB・約 3分（1 本は予想できません）");
    // One missing time drops the time from the whole total, as the other row's 3 minutes would
    // pass for the time of both.
    QTest::newRow("one without a time")
        << QList<QueueRow>{row(big), row(predicted(30 * MiB, 100 * MiB))}
        << QStringLiteral("予想の合計: 約 75 MB");
    // The failed row counts as done, hence 1 of 2, but with no size to add up the text stays at
    // calculating. Once no row is pending, as in the next case, it says that there is no total.
    QTest::newRow("the first sizes come while one failed")
        << QList<QueueRow>{row(ended(PredictionEnd::Failed)), row(std::nullopt)}
        << QStringLiteral("予想を計算しています…（1 / 2 本を予想済み）");
    QTest::newRow("no row with a size")
        << QList<QueueRow>{row(ended(PredictionEnd::Failed)), row(ended(PredictionEnd::NoLength))}
        << QStringLiteral("予想の合計は出せません");
    QTest::newRow("nothing left to compress")
        << QList<QueueRow>{row(big, Read::Video, RowState::Done), row(std::nullopt, Read::NoVideo)}
        << QString();
}

void TestPredictionTexts::listTotal()
{
    QFETCH(QList<QueueRow>, rows);
    QFETCH(QString, text);
    // Adding up and wording are tested as one chain, so a mismatch here can come from either
    // function.
    QCOMPARE(predictionTotalText(predictionTotal(rows)), text);
}

QTEST_GUILESS_MAIN(TestPredictionTexts)
#include "tst_predictiontexts.moc"
