/*
 * Checks the Japanese wording shown for a list of videos, from one row's state to the summary and
 * the report's cells. Rows, readings and summaries are built by hand in the helpers, so no queue,
 * window or ffmpeg takes part. Each table function pairs such input with the full expected string,
 * and the test slot of the same name runs once per table line, passing the input to a text
 * function. The comparison is exact, so a change of wording, bracket or spacing in those functions
 * has to be made here too.
 */
#include "app/QueueTexts.h"

#include <QTest>

// QTest keeps table cells as metatype values, which is why a type used as a column is declared.
// The macro specializes a Qt template, so it must stay at global scope, outside the namespace
// below.
Q_DECLARE_METATYPE(QueueRow)
Q_DECLARE_METATYPE(InputInfo)

namespace {

// All fields but the state keep their defaults, so a case using a bare row also fixes what the
// texts make of those defaults.
QueueRow rowIn(RowState state)
{
    QueueRow row;
    row.state = state;
    return row;
}

// A reading that found no video: a file ffmpeg could not read, or one with these streams.
InputInfo noVideoReading(bool opened, const QList<StreamType> &streams)
{
    InputInfo reading;
    reading.opened = opened;
    for (const StreamType type : streams) {
        StreamInfo stream;
        stream.type = type;
        // The index is read before the append, so streams count from 0 in the order given: {Audio,
        // Subtitle} gets 0 and 1.
        stream.index = int(reading.streams.size());
        reading.streams.append(stream);
    }
    return reading;
}

// The refusal alone does not settle the wording: the reading chooses between an unreadable file,
// sound only and no picture.
QueueRow skippedForNoVideo(const InputInfo &reading)
{
    QueueRow row = rowIn(RowState::Skipped);
    row.refusal = RowRefusal::NoVideo;
    row.inputReading = reading;
    return row;
}

// A row whose limit was refused before anything ran: the engine tells the facts, no message.
QueueRow skippedForItsLimit(SizeVerdict verdict, int smallestMb)
{
    QueueRow row = rowIn(RowState::Skipped);
    row.hasResult = true;
    // The engine's result is a failure while the row itself is Skipped; the texts must follow the
    // row and say スキップ, not 失敗.
    row.result.status = Failed;
    row.result.failure = FailureKind::LimitRefused;
    row.result.refusedPlan.verdict = verdict;
    row.result.refusedPlan.smallestMb = smallestMb;
    // This fixed limit is the "1 MB" in the expected sentences, while smallestMb gives the limit
    // they advise, such as 5 or 80.
    row.result.refusedLimitMb = 1;
    return row;
}

// No total is stored; the texts have to add the four counts up. All four are plain ints, so a
// swapped pair would compile unnoticed.
QueueSummary summaryOf(int done, int failed, int stopped, int skipped)
{
    QueueSummary summary;
    summary.done = done;
    summary.failed = failed;
    summary.stopped = stopped;
    summary.skipped = skipped;
    return summary;
}

} // namespace

// What the window says of a list: its rows, the run, the additions and the report.
class tst_QueueTexts : public QObject
{
    Q_OBJECT

private slots:
    // QTest finds a table by the slot's name plus _data. Renaming only one of a pair leaves the
    // test without its columns, and QFETCH then fails.
    void rowTexts_data();
    void rowTexts();
    void runProgress_data();
    void runProgress();
    void summary_data();
    void summary();
    void added_data();
    void added();
    void reportColumns_data();
    void reportColumns();
    void notVideoRow_data();
    void notVideoRow();
};

// Streaming a row into the table copies it, so one variable can be altered step by step for the
// next case. The order of these statements therefore matters.
void tst_QueueTexts::rowTexts_data()
{
    QTest::addColumn<QueueRow>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("waiting") << rowIn(RowState::Waiting) << QStringLiteral("待機中");
    QueueRow running = rowIn(RowState::Running);
    QTest::newRow("running, no progress yet") << running << QStringLiteral("圧縮中");
    // The percentage is cut, not rounded: 45.7 shows as 45%.
    running.percent = 45.7;
    QTest::newRow("running") << running << QStringLiteral("圧縮中 45%");
    QueueRow done = rowIn(RowState::Done);
    // A megabyte is 1024 × 1024 bytes here, so this is 235405312 bytes and shows as 224.5 MB.
    done.inputBytes = qint64(224.5 * 1024 * 1024);
    done.outputBytes = 83 * 1024 * 1024;
    QTest::newRow("done") << done << QStringLiteral("完了（224.5 MB → 83.0 MB）");
    // A negative size means unknown: the input size and the arrow are both left out.
    done.inputBytes = -1;
    QTest::newRow("done, input size unknown") << done << QStringLiteral("完了（83.0 MB）");
    QueueRow failed = rowIn(RowState::Failed);
    failed.reason = QStringLiteral("動画として読めないファイルです。");
    QTest::newRow("failed") << failed << QStringLiteral("失敗（動画として読めないファイルです。）");
    QueueRow sameName = rowIn(RowState::Failed);
    // No reason is set, so the sentence has to come from the refusal.
    sameName.refusal = RowRefusal::SameNameAsEarlier;
    QTest::newRow("failed, same name as an earlier result")
        << sameName
        << QStringLiteral("失敗（前の動画の圧縮結果と同じ名前になるため、圧縮しませんでした。）");
    QTest::newRow("skipped, limit refused")
        << skippedForItsLimit(SizeVerdict::AudioTooLarge, 5)
        << QStringLiteral("スキップ（音声だけで上限の 1 MB を超えてしまいます。上限を 5 MB 以上にし"
                          "てください。）");
    QTest::newRow("stopped") << rowIn(RowState::Stopped) << QStringLiteral("中止");
    QueueRow part = rowIn(RowState::Stopped);
    part.hasResult = true;
    part.result.partialKept = true;
    QTest::newRow("stopped, part of unknown length")
        << part << QStringLiteral("中止（途中まで保存）");
    // Set only after the case above was stored, which needs a kept part without a length.
    part.result.savedSec = 50.4;
    QTest::newRow("stopped, part kept") << part << QStringLiteral("中止（最初の 50秒を保存）");
    // From a minute on, the length is split: 90 seconds give 1分30秒.
    part.result.savedSec = 90;
    QTest::newRow("stopped, longer part") << part << QStringLiteral("中止（最初の 1分30秒を保存）");
    // Without a refusal or a result the list shows the bare word; the report gives a reason for
    // this same row.
    QTest::newRow("skipped") << rowIn(RowState::Skipped) << QStringLiteral("スキップ");
    QTest::newRow("skipped, no video")
        << skippedForNoVideo(noVideoReading(true, {StreamType::Audio}))
        << QStringLiteral("スキップ（音声だけのファイル）");
}

void tst_QueueTexts::rowTexts()
{
    QFETCH(QueueRow, row);
    QFETCH(QString, text);
    QCOMPARE(rowStateText(row), text);
}

void tst_QueueTexts::runProgress_data()
{
    QTest::addColumn<int>("ended");
    QTest::addColumn<int>("total");
    QTest::addColumn<double>("percent");
    QTest::addColumn<qint64>("remainingSec");
    QTest::addColumn<QString>("text");
    // Three rows have ended: the fourth is at work.
    QTest::newRow("fourth of twelve")
        << 3 << 12 << 30.0 << qint64(50) << QStringLiteral("4 本目 / 全 12 本・残り 約 1分");
    // Minutes round up: 661 seconds are 11 minutes and 1 second, told as 12.
    QTest::newRow("minutes rounded up") << 3 << 10 << 35.0 << qint64(11 * 60 + 1)
                                        << QStringLiteral("4 本目 / 全 10 本・残り 約 12分");
    QTest::newRow("last row") << 9 << 10 << 95.0 << qint64(5)
                              << QStringLiteral("10 本目 / 全 10 本・残り 約 1分");
    // Only the end of the whole run is near: never a row near its own end early in the run.
    QTest::newRow("the run's last seconds")
        << 9 << 10 << 98.0 << qint64(4) << QStringLiteral("10 本目 / 全 10 本・まもなく完了");
    // Fewer seconds remain than in the case above, but 89.5 is under 90 percent, so the time is
    // still told, rounded up to a minute.
    QTest::newRow("seconds left, the run not at 90 %")
        << 1 << 2 << 89.5 << qint64(3) << QStringLiteral("2 本目 / 全 2 本・残り 約 1分");
    QTest::newRow("hours") << 0 << 40 << 1.0 << qint64(3 * 3600 + 5 * 60)
                           << QStringLiteral("1 本目 / 全 40 本・残り 約 3時間5分");
    // Here -1 stands for a share and a time not known yet, and the part on remaining time is
    // dropped.
    QTest::newRow("no time yet") << 0 << 10 << -1.0 << qint64(-1)
                                 << QStringLiteral("1 本目 / 全 10 本");
    // With every row ended there is no next one to name; counting on would give row 11 of 10.
    QTest::newRow("all ended") << 10 << 10 << 100.0 << qint64(0)
                               << QStringLiteral("全 10 本が終わりました");
}

void tst_QueueTexts::runProgress()
{
    QFETCH(int, ended);
    QFETCH(int, total);
    QFETCH(double, percent);
    QFETCH(qint64, remainingSec);
    QFETCH(QString, text);
    QCOMPARE(queueProgressText(ended, total, percent, remainingSec), text);
}

void tst_QueueTexts::summary_data()
{
    QTest::addColumn<QueueSummary>("summary");
    QTest::addColumn<QString>("text");
    QTest::newRow("all twelve") << summaryOf(12, 0, 0, 0)
                                << QStringLiteral("12 本すべてを圧縮しました");
    // A total of one has its own wording, without すべて.
    QTest::newRow("the only one") << summaryOf(1, 0, 0, 0) << QStringLiteral("1 本を圧縮しました");
    QTest::newRow("one failed") << summaryOf(9, 1, 0, 0)
                                << QStringLiteral("10 本中 9 本を圧縮しました（1 本は失敗）");
    // The total is 9 + 1 + 2 + 3 = 15. The brackets keep the order failed, stopped, skipped, and
    // the cases around this one show that kinds with a count of zero are left out.
    QTest::newRow("every kind")
        << summaryOf(9, 1, 2, 3)
        << QStringLiteral("15 本中 9 本を圧縮しました（1 本は失敗、2 本は中止、3 本はスキップ）");
    // With nothing done the sentence changes and names no total.
    QTest::newRow("none done") << summaryOf(0, 2, 1, 0)
                               << QStringLiteral(
                                      "圧縮できた動画はありません（2 本は失敗、1 本は中止）");
}

void tst_QueueTexts::summary()
{
    QFETCH(QueueSummary, summary);
    QFETCH(QString, text);
    QCOMPARE(queueSummaryText(summary), text);
    // This does not depend on the table, so it is simply repeated for each of its lines.
    QCOMPARE(existingResultsText(3), QStringLiteral("3 本は同じ名前のファイルがあります"));
}

void tst_QueueTexts::added_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("already");
    QTest::addColumn<QString>("text");
    QTest::newRow("new ones") << 3 << 0 << QStringLiteral("3 本を一覧に加えました");
    QTest::newRow("some there already")
        << 2 << 1 << QStringLiteral("2 本を一覧に加えました（1 本はすでに一覧にあります）");
    // When nothing was added the wording turns to what was chosen, with one form for a single
    // video and another for several.
    QTest::newRow("the one chosen is there")
        << 0 << 1 << QStringLiteral("この動画はすでに一覧にあります");
    QTest::newRow("all chosen are there")
        << 0 << 4 << QStringLiteral("選んだ 4 本はどれもすでに一覧にあります");
}

void tst_QueueTexts::added()
{
    QFETCH(int, added);
    QFETCH(int, already);
    QFETCH(QString, text);
    QCOMPARE(addedToListText(added, already), text);
}

// The report's 結果 says how a row ended, with the sizes in their own columns; メモ says why a
// row was not done.
void tst_QueueTexts::reportColumns_data()
{
    QTest::addColumn<QueueRow>("row");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("note");
    QueueRow done = rowIn(RowState::Done);
    done.inputBytes = 224 * 1024 * 1024;
    done.outputBytes = 83 * 1024 * 1024;
    QTest::newRow("done") << done << QStringLiteral("完了") << QString();
    QueueRow failed = rowIn(RowState::Failed);
    failed.reason = QStringLiteral("動画として読めないファイルです。");
    QTest::newRow("failed") << failed << QStringLiteral("失敗")
                            << QStringLiteral("動画として読めないファイルです。");
    QueueRow sameName = rowIn(RowState::Failed);
    sameName.refusal = RowRefusal::SameNameAsEarlier;
    QTest::newRow("failed, same name as an earlier result")
        << sameName << QStringLiteral("失敗")
        << QStringLiteral("前の動画の圧縮結果と同じ名前になるため、圧縮しませんでした。");
    // No reason text is given: the note is made from the kind of failure and from how the reading
    // ended.
    QueueRow unread = rowIn(RowState::Failed);
    unread.hasResult = true;
    unread.result.failure = FailureKind::InputNotRead;
    unread.result.readingEnd = ReadingEnd::TimedOut;
    QTest::newRow("failed, reading hung")
        << unread << QStringLiteral("失敗")
        << QStringLiteral("動画を読み取れませんでした（時間がかかりすぎたため打ち切りました）。");
    // A skipped row without a refusal or a result is taken as skipped for an existing file, so any
    // other cause must be recorded in the row.
    QTest::newRow("skipped for an existing result")
        << rowIn(RowState::Skipped) << QStringLiteral("スキップ")
        << QStringLiteral("同じ名前のファイルがすでにあるため、圧縮しませんでした");
    QTest::newRow("skipped for its limit")
        << skippedForItsLimit(SizeVerdict::VideoTooSmall, 80) << QStringLiteral("スキップ")
        << QStringLiteral(
               "1 MB に収めると画質が粗くなりすぎます。上限を 80 MB 以上にしてください。");
    QTest::newRow("skipped, not readable")
        << skippedForNoVideo(noVideoReading(false, {})) << QStringLiteral("スキップ")
        << QStringLiteral("動画として読めないファイルのため、圧縮しませんでした");
    QTest::newRow("skipped, no picture nor sound")
        << skippedForNoVideo(noVideoReading(true, {StreamType::Subtitle}))
        << QStringLiteral("スキップ")
        << QStringLiteral("映像が入っていないファイルのため、圧縮しませんでした");
    QueueRow part = rowIn(RowState::Stopped);
    part.hasResult = true;
    part.result.partialKept = true;
    part.result.savedSec = 50.4;
    QTest::newRow("stopped, part kept")
        << part << QStringLiteral("中止") << QStringLiteral("途中まで保存しました（最初の 50秒）");
    // A result without a kept part means the row had begun. The next case has no result, and that
    // alone changes the note to one for a row that was not compressed.
    QueueRow nothing = rowIn(RowState::Stopped);
    nothing.hasResult = true;
    QTest::newRow("stopped, nothing kept")
        << nothing << QStringLiteral("中止")
        << QStringLiteral("中止したため、保存した動画はありません");
    QTest::newRow("stopped before its turn") << rowIn(RowState::Stopped) << QStringLiteral("中止")
                                             << QStringLiteral("中止したため、圧縮しませんでした");
}

void tst_QueueTexts::reportColumns()
{
    QFETCH(QueueRow, row);
    QFETCH(QString, result);
    QFETCH(QString, note);
    QCOMPARE(reportResultText(row), result);
    QCOMPARE(reportNoteText(row), note);
}

void tst_QueueTexts::notVideoRow_data()
{
    QTest::addColumn<InputInfo>("reading");
    QTest::addColumn<QString>("text");
    QTest::newRow("not readable") << noVideoReading(false, {})
                                  << QStringLiteral("圧縮できません（動画として読めないファイル）");
    // A subtitle stream beside the sound changes nothing: the file still counts as sound only.
    QTest::newRow("sound only") << noVideoReading(true, {StreamType::Audio, StreamType::Subtitle})
                                << QStringLiteral("圧縮できません（音声だけのファイル）");
    QTest::newRow("no picture nor sound")
        << noVideoReading(true, {StreamType::Subtitle})
        << QStringLiteral("圧縮できません（映像が入っていないファイル）");
}

void tst_QueueTexts::notVideoRow()
{
    QFETCH(InputInfo, reading);
    QFETCH(QString, text);
    QCOMPARE(notVideoRowText(reading), text);
}

// This main creates a QCoreApplication without a GUI, so the text functions tested here must not
// come to need widgets or fonts.
QTEST_GUILESS_MAIN(tst_QueueTexts)
#include "tst_queuetexts.moc"
