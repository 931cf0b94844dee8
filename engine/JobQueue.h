#pragma once

#include "encoders/Encoder.h"
#include "engine/Compressor.h"
#include "engine/InputInfo.h"
#include "engine/Predictor.h"
#include "engine/QueueShare.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

// The video files directly in a folder (not in its subfolders, not hidden), by extension:
// every container the program writes, and WebM. In the order a file manager lists them:
// letters without regard to case, numbers by value ("clip2" before "clip10").
QStringList videoFilesIn(const QString &folder);

// A row's id: stable for the row's whole life, never reused within one queue; 0 is no row.
using RowId = quint64;

// The choices that apply to every row of a queue.
struct QueueChoices
{
    int quality = 1;
    QList<Encoder> encoders;
    int maxShortSide = 0; // the resolution choice, 0: the size is kept
    int sizeLimitMb = 0;  // 0: no limit
    QString outputDir;    // empty: beside each input
};

enum class RowState : int
{
    Waiting = 0, // 待機中
    Running = 1, // 圧縮中, with percent
    Done = 2,    // 完了, with the sizes
    Failed = 3,  // 失敗, with a one-line reason
    Stopped = 4, // 中止: stopped while running, or not begun because the rest was stopped
    // スキップ: not compressed, which is no failure: its result existed and the run was told to
    // leave such files, its reading found no video in it, or its size limit cannot be reached
    // (refused before anything ran, with the reason and what would work)
    Skipped = 5,
};

// What happens to a row whose result file exists when its turn comes.
enum class ExistingResults : int
{
    Overwrite = 0,
    Skip = 1,
};

// Why the run ended a row without handing it to the engine.
enum class RowRefusal
{
    None,
    SameNameAsEarlier, // Failed: its result would replace one made earlier in the same run
    NoVideo,           // Skipped: its reading (inputReading) found no video in the file
};

struct QueueRow
{
    RowId id = 0;
    QString inputPath;
    // Where the result goes: follows the choices while the row waits, fixed once it starts;
    // once done (or stopped with a part kept), the file as the engine's report names it.
    QString outputPath;
    qint64 inputBytes = -1;
    double durationSec = -1; // from the row's reading; -1 until known
    // A reading made before (the window's), handed to the engine, which uses it only while
    // the file is unchanged.
    std::optional<InputInfo> inputReading;
    // The prediction of the row's job with the choices as they are: its size and time for the
    // list, and under a limit the path the job takes.
    std::optional<Prediction> prediction;
    // The user's answer about replacing the file at answeredPath; a row whose result goes
    // elsewhere by now is asked again.
    std::optional<ExistingResults> existingAnswer;
    QString answeredPath;
    RowState state = RowState::Waiting;
    double percent = -1;                   // Running: the encode's progress, -1 while unknown
    qint64 remainingSec = -1;              // Running: the engine's estimate for the row
    qint64 outputBytes = -1;               // Done, and Stopped with a part kept
    QString reason;                        // Failed, or Skipped for its limit: one line
    RowRefusal refusal = RowRefusal::None; // the run's own reason, instead of reason
    // Done, Failed, Stopped after running and Skipped for its limit: the engine's report, with
    // its notes (left-out streams, damaged input) and details.
    CompressResult result;
    bool hasResult = false;

    bool isFinished() const { return state != RowState::Waiting && state != RowState::Running; }
    // A finished row whose result is larger than its input.
    bool resultLarger() const
    {
        return state == RowState::Done && inputBytes > 0 && outputBytes > inputBytes;
    }
};

// The end of one run of the queue.
struct QueueSummary
{
    int done = 0;
    int failed = 0;
    int stopped = 0;
    // Not compressed, and no failure (see RowState::Skipped): nothing ran for them.
    int skipped = 0;
    // Over the rows done: their inputs' sizes and their results' sizes together.
    qint64 bytesBefore = 0;
    qint64 bytesAfter = 0;
    // The rows done whose result is larger than the input, in list order.
    QList<RowId> larger;
    // Every row of the run, in list order.
    QList<RowId> rows;

    int total() const { return done + failed + stopped + skipped; }
};

Q_DECLARE_METATYPE(QueueSummary)

// The compression of several videos with one set of choices: one Compressor per row, one row at
// a time, in list order. A row that fails is marked and the run goes on with the next; so does
// a row whose result would replace the result of an earlier row of the same run (two inputs of
// one name saved into one folder), and a row whose input has gone since it was listed. A row
// whose size limit is refused, or whose reading of the file as it is now found no video, is
// skipped, which is no failure: nothing is encoded for it. Just before a row starts, its
// result's name is looked at again: a file there is replaced only when the user said so for
// that very file. Rows can be added while a run goes on; they join it. Each row's Compressor is
// released with deleteLater after its finished(). Every accepted start() ends in exactly one
// finished().
class JobQueue : public QObject
{
    Q_OBJECT

public:
    explicit JobQueue(QObject *parent = nullptr);
    ~JobQueue() override;

    void setFfmpegPath(const QString &path);
    // Applies to every row not yet begun, also during a run.
    void setChoices(const QueueChoices &choices);
    const QueueChoices &choices() const { return current; }

    // Adds a file at the end; the same file (judged by the file itself, so another spelling, a
    // symbolic or a hard link of a row's file count as the same) is added once. Returns the new
    // row's id, or 0 when the file is already a row or is not a file.
    RowId add(const QString &inputPath, double durationSec = -1);
    // The length once the row's reading has told it.
    void setDuration(RowId id, double durationSec);
    // A reading of the row's file (its length included), passed to the engine as its
    // inputReading; signalled with rowChanged.
    void setReading(RowId id, const InputInfo &reading);
    // A prediction of the waiting row's job with the choices as they are: shown in the list,
    // it decides a limit's path up front and starts the remaining time. Forgotten (and
    // signalled) when a choice of the encoding changes, and when the row is made to wait again.
    void setPrediction(RowId id, const Prediction &prediction);
    // Any row but the running one can be removed; only a waiting row can be moved; false
    // otherwise.
    bool remove(RowId id);
    bool moveUp(RowId id);
    bool moveDown(RowId id);
    // Removes the finished rows (not the waiting ones, nor the current one).
    void clearFinished();
    // Removes every row but the running one.
    void clear();
    // Makes the finished rows (not those of a run going on) wait again, for a run that does
    // them once more; the rerun is the answer for the results they made. Returns how many.
    int resetFinished();

    int count() const { return list.size(); }
    const QList<QueueRow> &rows() const { return list; }
    // The row with this id, or nullptr; valid until the list next changes.
    const QueueRow *row(RowId id) const;
    int indexOf(RowId id) const;

    // The waiting rows whose result file already exists and that the user has not answered for,
    // in list order: for the one question before a run.
    QList<RowId> existingResults() const;

    // Runs the waiting rows; policy answers for the rows whose result exists now. Every row is
    // looked at again just before it starts: a result that exists then and that the user has
    // not answered for (a row added during the run, one whose folder changed) is asked about
    // with resultExists(), and the run waits for answerExisting(). Without a receiver of
    // resultExists() such a row is skipped: no file is replaced unasked. False (and no
    // finished()) when a run is going on, there is no waiting row or no ffmpeg.
    bool start(ExistingResults policy);
    // The answer for the row's result as it is named now; with forRest, also for every later
    // row of this run whose result exists. The run goes on when it waited for this row.
    void answerExisting(RowId id, ExistingResults answer, bool forRest = false);
    bool isRunning() const { return running; }
    RowId currentRow() const { return currentId; }
    // The row whose question resultExists() is open; 0 when none.
    RowId askingRow() const { return askingId; }
    // Rows of the run still to end, the current one included: for the question on closing.
    int remaining() const;
    // The current row's engine: what a stop now would keep, how far its encode has come, and
    // whether it is in the analysis pass of two.
    StopKeeps stopKeeps() const;
    double encodedSec() const;
    bool inFirstPass() const;

    // Stops the current row, keeping its part by the engine's rules. With alsoRest, the rows
    // not yet begun are marked Stopped at once (no file is written for them) and the run ends
    // with the current row; rows added from then on wait for the next run. Without it the run
    // goes on with the next row; between two rows, when nothing runs, it does nothing.
    void stopCurrent(bool alsoRest);
    // While held, no row of the run starts: the current one goes on (or ends), the next waits
    // for the hold to be released. A run with no row left to start ends all the same.
    void setHeld(bool held);
    // For closing: stops the current row and the rest, and waits for the current row to end
    // (see Compressor::cancelAndWait).
    void stopAllAndWait(int msecs);

signals:
    void rowAdded(RowId id, int index);
    void rowRemoved(RowId id, int index);
    void rowMoved(RowId id, int from, int to);
    // A row's state, sizes, output path or length changed; the current row's progress comes
    // with currentProgressChanged (and is in its row as well).
    void rowChanged(RowId id);
    // The current row's engine, forwarded.
    void currentStatusChanged(RowId id, QString text);
    void currentProgressChanged(RowId id, double percent, qlonglong remainingSec);
    void previewFrame(RowId id, QImage image);
    // The whole run: rows ended of rows in the run, share and remaining time; percent is -1
    // while it cannot be told (nothing ended, and the current row's progress is unknown).
    void queueProgressChanged(int endedRows, int totalRows, double percent, qlonglong remainingSec);
    void started();
    // The row's result file exists and the user has not answered for it: the run waits for
    // answerExisting().
    void resultExists(RowId id);
    void finished(QueueSummary summary);

private:
    QueueRow *findRow(RowId id);
    // The identity of a file as far as paths tell it: its canonical path (case-folded where
    // the file system ignores case).
    static QString pathKey(const QString &path);
    void forgetKey(RowId id);
    bool alreadyListed(const QString &path, const QString &key, qint64 bytes) const;
    QString outputPathFor(const QString &inputPath) const;
    bool move(RowId id, int step);

    void startNext();
    void startRow(QueueRow &row);
    void endRow(QueueRow &row, RowState state);
    // Ends a row that the queue refuses itself, with a result as the engine would give.
    void failRow(QueueRow &row, const QString &message, RowRefusal refusal = RowRefusal::None);
    // What to do with the row's existing result: the user's answer for this very file, or
    // none yet.
    std::optional<ExistingResults> existingAnswer(const QueueRow &row) const;
    void handleFinished(const CompressResult &result);
    void handleProgress(double percent, qlonglong remainingSec);
    void scheduleNext();
    void markRestStopped();
    void finishRun();
    void reportQueueProgress();

    QString ffmpegPath;
    QueueChoices current;
    QList<QueueRow> list;
    QHash<QString, RowId> keys; // pathKey of each row's input
    RowId lastId = 0;

    bool running = false;
    bool stopRest = false;
    bool nextPending = false;
    bool held = false;
    // The answer the user gave for the rest of the run, if any.
    std::optional<ExistingResults> restAnswer;
    RowId askingId = 0;
    QList<RowId> runRows;     // rows of the run, in the order they joined
    QStringList writtenPaths; // results this run has written
    RowId currentId = 0;
    QPointer<Compressor> compressor;
    QElapsedTimer rowTimer;
    double workedSec = 0; // on the rows done in this run
};
