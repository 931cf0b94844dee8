#include "engine/JobQueue.h"

#include "engine/Containers.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace {

// The first line of the engine's message: a row shows its reason on one line.
QString firstLine(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype end = trimmed.indexOf(QLatin1Char('\n'));
    return end < 0 ? trimmed : trimmed.left(end).trimmed();
}

// Names compared as a file manager lists them: runs of digits by their value, the rest
// without regard to case. QCollator's numeric mode would do it, but not on every system.
int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            // Leading zeros do not change the value.
            while (i + 1 < endA && a.at(i) == QLatin1Char('0'))
                ++i;
            while (j + 1 < endB && b.at(j) == QLatin1Char('0'))
                ++j;
            const qsizetype lengthA = endA - i;
            const qsizetype lengthB = endB - j;
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            const int digits =
                QStringView(a).mid(i, lengthA).compare(QStringView(b).mid(j, lengthB));
            if (digits != 0)
                return digits;
            i = endA;
            j = endB;
            continue;
        }
        const int chars =
            QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
        if (chars != 0)
            return chars;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Equal but for case or leading zeros: a fixed order all the same.
    return a.compare(b);
}

// The row's reading found no video in its file. For the run's share a reading counts as it
// is; before the row starts, only a reading of the file as it is now.
bool readingFoundNoVideo(const QueueRow &row, bool ofFileNow)
{
    const std::optional<InputInfo> &reading = row.inputReading;
    if (!reading || reading->readingEnd != ReadingEnd::Finished || reading->hasVideo())
        return false;
    return !ofFileNow || reading->describes(row.inputPath);
}

} // namespace

QStringList videoFilesIn(const QString &folder)
{
    QStringList patterns;
    for (const QString &extension : knownExtensions())
        patterns.append(QStringLiteral("*.") + extension);
    patterns.append(QStringLiteral("*.webm"));
    QDir dir(folder);
    dir.setNameFilters(patterns);
    dir.setFilter(QDir::Files);
    QStringList names = dir.entryList();
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return naturalCompare(a, b) < 0; });
    QStringList paths;
    for (const QString &name : std::as_const(names))
        paths.append(dir.filePath(name));
    return paths;
}

JobQueue::JobQueue(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QueueSummary>();
    qRegisterMetaType<CompressResult>();
}

JobQueue::~JobQueue()
{
    // The Compressor is a child and goes with the queue; it must not report into a queue that
    // is half gone.
    if (compressor)
        QObject::disconnect(compressor, nullptr, this, nullptr);
}

void JobQueue::setFfmpegPath(const QString &path)
{
    ffmpegPath = path;
}

void JobQueue::setChoices(const QueueChoices &choices)
{
    // A prediction holds for the encoding it was made with; where the results go is no part of it.
    const bool encodingChanged =
        choices.quality != current.quality || choices.encoders != current.encoders ||
        choices.maxShortSide != current.maxShortSide || choices.sizeLimitMb != current.sizeLimitMb;
    current = choices;
    for (QueueRow &row : list) {
        if (row.state != RowState::Waiting)
            continue;
        const bool forgotten = encodingChanged && row.prediction;
        if (forgotten)
            row.prediction.reset();
        const QString path = outputPathFor(row.inputPath);
        if (path == row.outputPath && !forgotten)
            continue;
        row.outputPath = path;
        emit rowChanged(row.id);
    }
}

QString JobQueue::pathKey(const QString &path)
{
    const QFileInfo info(path);
    QString key = info.canonicalFilePath();
    if (key.isEmpty())
        key = QDir::cleanPath(info.absoluteFilePath());
#ifdef Q_OS_WIN
    key = key.toCaseFolded();
#endif
    return key;
}

bool JobQueue::alreadyListed(const QString &path, const QString &key, qint64 bytes) const
{
    if (keys.contains(key))
        return true;
    // Another name of one file (a hard link, another spelling) has the same size; only rows
    // of that size are asked about the file itself, so adding stays quick for long lists.
    for (const QueueRow &row : list) {
        if (row.inputBytes == bytes && FileSystem::sameFile(row.inputPath, path))
            return true;
    }
    return false;
}

void JobQueue::forgetKey(RowId id)
{
    // Looked up by the row rather than its path: the path may lead elsewhere by now.
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it.value() == id) {
            keys.erase(it);
            return;
        }
    }
}

QString JobQueue::outputPathFor(const QString &inputPath) const
{
    return ::outputPathFor(inputPath, current.outputDir);
}

RowId JobQueue::add(const QString &inputPath, double durationSec)
{
    const QFileInfo info(inputPath);
    if (!info.isFile())
        return 0;
    const QString key = pathKey(inputPath);
    const qint64 bytes = info.size();
    if (alreadyListed(inputPath, key, bytes))
        return 0;

    QueueRow row;
    row.id = ++lastId;
    row.inputPath = inputPath;
    row.outputPath = outputPathFor(inputPath);
    row.inputBytes = bytes;
    row.durationSec = durationSec;
    list.append(row);
    keys.insert(key, row.id);
    // A run that is ending takes no new rows; they wait for the next one.
    const bool joins = running && !stopRest;
    if (joins)
        runRows.append(row.id);
    emit rowAdded(row.id, list.size() - 1);
    if (joins)
        reportQueueProgress();
    return row.id;
}

void JobQueue::setDuration(RowId id, double durationSec)
{
    QueueRow *row = findRow(id);
    if (!row || row->durationSec == durationSec)
        return;
    row->durationSec = durationSec;
    emit rowChanged(id);
    if (running && runRows.contains(id))
        reportQueueProgress();
}

void JobQueue::setReading(RowId id, const InputInfo &reading)
{
    QueueRow *row = findRow(id);
    if (!row)
        return;
    row->inputReading = reading;
    // One signal for the reading, whether or not it tells a new length.
    if (reading.durationSec > 0 && reading.durationSec != row->durationSec)
        setDuration(id, reading.durationSec);
    else
        emit rowChanged(id);
}

void JobQueue::setPrediction(RowId id, const Prediction &prediction)
{
    QueueRow *row = findRow(id);
    if (!row || row->state != RowState::Waiting)
        return;
    row->prediction = prediction;
    emit rowChanged(id);
}

bool JobQueue::remove(RowId id)
{
    const int index = indexOf(id);
    if (index < 0 || id == currentId || list.at(index).state == RowState::Running)
        return false;
    list.removeAt(index);
    forgetKey(id);
    const bool inRun = runRows.removeOne(id);
    // The row whose question was open is gone: the run goes on without it.
    if (id == askingId) {
        askingId = 0;
        scheduleNext();
    }
    emit rowRemoved(id, index);
    if (running && inRun)
        reportQueueProgress();
    return true;
}

bool JobQueue::move(RowId id, int step)
{
    const int from = indexOf(id);
    const int to = from + step;
    if (from < 0 || to < 0 || to >= list.size() || list.at(from).state != RowState::Waiting)
        return false;
    list.move(from, to);
    emit rowMoved(id, from, to);
    return true;
}

bool JobQueue::moveUp(RowId id)
{
    return move(id, -1);
}

bool JobQueue::moveDown(RowId id)
{
    return move(id, 1);
}

void JobQueue::clearFinished()
{
    for (int index = list.size() - 1; index >= 0; --index) {
        const QueueRow &row = list.at(index);
        if (!row.isFinished() || runRows.contains(row.id))
            continue;
        const RowId id = row.id;
        forgetKey(id);
        list.removeAt(index);
        emit rowRemoved(id, index);
    }
}

void JobQueue::clear()
{
    for (int index = list.size() - 1; index >= 0; --index)
        remove(list.at(index).id);
}

int JobQueue::resetFinished()
{
    int count = 0;
    for (QueueRow &row : list) {
        if (!row.isFinished() || runRows.contains(row.id))
            continue;
        // The user asked for this row again: its own result may be replaced.
        const bool ownResult = row.state == RowState::Done ||
                               (row.state == RowState::Stopped && row.result.partialKept);
        row.existingAnswer.reset();
        if (ownResult) {
            row.existingAnswer = ExistingResults::Overwrite;
            row.answeredPath = row.outputPath;
        }
        row.state = RowState::Waiting;
        row.outputPath = outputPathFor(row.inputPath);
        row.percent = -1;
        row.remainingSec = -1;
        row.outputBytes = -1;
        row.reason.clear();
        row.refusal = RowRefusal::None;
        row.result = CompressResult();
        row.hasResult = false;
        // Made before the last run, perhaps with other choices.
        row.prediction.reset();
        ++count;
        emit rowChanged(row.id);
    }
    return count;
}

const QueueRow *JobQueue::row(RowId id) const
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : &list.at(index);
}

QueueRow *JobQueue::findRow(RowId id)
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : &list[index];
}

int JobQueue::indexOf(RowId id) const
{
    for (int index = 0; index < list.size(); ++index) {
        if (list.at(index).id == id)
            return index;
    }
    return -1;
}

QList<RowId> JobQueue::existingResults() const
{
    QList<RowId> ids;
    for (const QueueRow &row : list) {
        // A row that will be skipped for holding no video replaces nothing: it is not asked about.
        if (row.state == RowState::Waiting && QFileInfo::exists(row.outputPath) &&
            !existingAnswer(row) && !readingFoundNoVideo(row, true))
            ids.append(row.id);
    }
    return ids;
}

bool JobQueue::start(ExistingResults existing)
{
    if (running || ffmpegPath.isEmpty())
        return false;
    QList<RowId> waiting;
    for (const QueueRow &row : std::as_const(list)) {
        if (row.state == RowState::Waiting)
            waiting.append(row.id);
    }
    if (waiting.isEmpty())
        return false;

    restAnswer.reset();
    // The answer before the run is for the results that exist now and have none yet.
    for (QueueRow &row : list) {
        if (row.state == RowState::Waiting && QFileInfo::exists(row.outputPath) &&
            !existingAnswer(row)) {
            row.existingAnswer = existing;
            row.answeredPath = row.outputPath;
        }
    }
    running = true;
    stopRest = false;
    restAnswer.reset();
    askingId = 0;
    runRows = waiting;
    writtenPaths.clear();
    workedSec = 0;
    emit started();
    reportQueueProgress();
    startNext();
    return true;
}

int JobQueue::remaining() const
{
    if (!running)
        return 0;
    int count = 0;
    for (const RowId id : runRows) {
        const QueueRow *row = this->row(id);
        if (row && !row->isFinished())
            ++count;
    }
    return count;
}

void JobQueue::answerExisting(RowId id, ExistingResults answer, bool forRest)
{
    if (QueueRow *row = findRow(id)) {
        row->existingAnswer = answer;
        row->answeredPath = row->outputPath;
    }
    if (forRest && running)
        restAnswer = answer;
    if (id == askingId) {
        askingId = 0;
        scheduleNext();
    }
}

std::optional<ExistingResults> JobQueue::existingAnswer(const QueueRow &row) const
{
    if (row.existingAnswer && FileSystem::sameFile(row.answeredPath, row.outputPath))
        return row.existingAnswer;
    return restAnswer;
}

StopKeeps JobQueue::stopKeeps() const
{
    return compressor ? compressor->stopKeeps() : StopKeeps::Nothing;
}

double JobQueue::encodedSec() const
{
    return compressor ? compressor->encodedSec() : 0.0;
}

bool JobQueue::inFirstPass() const
{
    return compressor && compressor->inFirstPass();
}

void JobQueue::setHeld(bool hold)
{
    if (held == hold)
        return;
    held = hold;
    if (!held && running && !compressor)
        scheduleNext();
}

void JobQueue::startNext()
{
    nextPending = false;
    // A question about a row's result is open: nothing starts until it is answered.
    if (!running || askingId != 0 || compressor)
        return;
    if (!stopRest) {
        // List order, not the order the rows joined: a row moved up goes first.
        for (QueueRow &row : list) {
            if (row.state == RowState::Waiting && runRows.contains(row.id)) {
                // Held: the row waits for the hold's release, which starts it.
                if (!held)
                    startRow(row);
                return;
            }
        }
    }
    finishRun();
}

void JobQueue::startRow(QueueRow &row)
{
    row.outputPath = outputPathFor(row.inputPath);
    // A file moved or deleted since it was listed.
    if (!QFileInfo::exists(row.inputPath)) {
        failRow(row, tr("動画が見つかりません。"));
        return;
    }
    // Nothing to compress, as its reading said at once: no failure of the run.
    if (readingFoundNoVideo(row, true)) {
        row.refusal = RowRefusal::NoVideo;
        endRow(row, RowState::Skipped);
        return;
    }
    const bool exists = QFileInfo::exists(row.outputPath);
    // Two inputs of one name going to one folder: the later one would replace what the
    // earlier one made in this same run, whatever the answer for older files.
    if (exists) {
        for (const QString &written : std::as_const(writtenPaths)) {
            if (FileSystem::sameFile(written, row.outputPath)) {
                failRow(row, QString(), RowRefusal::SameNameAsEarlier);
                return;
            }
        }
    }
    if (exists) {
        std::optional<ExistingResults> answer = existingAnswer(row);
        if (!answer) {
            if (isSignalConnected(QMetaMethod::fromSignal(&JobQueue::resultExists))) {
                askingId = row.id;
                emit resultExists(row.id);
                return;
            }
            answer = ExistingResults::Skip;
        }
        if (*answer == ExistingResults::Skip) {
            endRow(row, RowState::Skipped);
            return;
        }
    }

    currentId = row.id;
    row.state = RowState::Running;
    row.percent = -1;
    row.remainingSec = -1;
    row.inputBytes = QFileInfo(row.inputPath).size();

    CompressRequest request;
    request.ffmpegPath = ffmpegPath;
    request.inputPath = row.inputPath;
    request.outputPath = row.outputPath;
    request.quality = current.quality;
    request.encoders = current.encoders;
    request.maxShortSide = current.maxShortSide;
    request.sizeLimitMb = current.sizeLimitMb;
    request.inputReading = row.inputReading;
    if (row.prediction) {
        request.predictedFit = row.prediction->fit;
        request.predictedSec = row.prediction->jobSec;
    }

    compressor = new Compressor(this);
    const RowId id = row.id;
    connect(compressor, &Compressor::statusChanged, this,
            [this, id](const QString &text) { emit currentStatusChanged(id, text); });
    connect(compressor, &Compressor::progressChanged, this, &JobQueue::handleProgress);
    connect(compressor, &Compressor::previewFrame, this,
            [this, id](const QImage &image) { emit previewFrame(id, image); });
    connect(compressor, &Compressor::finished, this, &JobQueue::handleFinished);
    rowTimer.start();
    emit rowChanged(id);
    reportQueueProgress();
    // The engine may end the job inside start() (a request it refuses at once).
    compressor->start(request);
}

void JobQueue::handleProgress(double percent, qlonglong remainingSec)
{
    QueueRow *row = findRow(currentId);
    if (!row)
        return;
    row->percent = percent;
    row->remainingSec = remainingSec;
    emit currentProgressChanged(currentId, percent, remainingSec);
    reportQueueProgress();
}

void JobQueue::handleFinished(const CompressResult &result)
{
    // The engine's last signal: the object goes once control is back in the event loop.
    if (compressor) {
        QObject::disconnect(compressor, nullptr, this, nullptr);
        compressor->deleteLater();
        compressor = nullptr;
    }
    const RowId id = std::exchange(currentId, 0);
    QueueRow *row = findRow(id);
    if (!row)
        return;
    row->result = result;
    row->hasResult = true;
    // The file as the engine names it in its report.
    if (!result.outputPath.isEmpty() && result.status != Failed)
        row->outputPath = result.outputPath;
    switch (result.status) {
    case Succeeded:
        row->outputBytes = QFileInfo(result.outputPath).size();
        writtenPaths.append(result.outputPath);
        workedSec += rowTimer.elapsed() / 1000.0;
        endRow(*row, RowState::Done);
        break;
    case Cancelled:
        if (result.partialKept) {
            row->outputBytes = QFileInfo(result.outputPath).size();
            writtenPaths.append(result.outputPath);
        }
        endRow(*row, RowState::Stopped);
        break;
    default:
        row->reason = firstLine(result.message);
        // A limit that cannot be reached was refused before anything was encoded.
        endRow(*row,
               result.failure == FailureKind::LimitRefused ? RowState::Skipped : RowState::Failed);
        break;
    }
}

void JobQueue::endRow(QueueRow &row, RowState state)
{
    row.state = state;
    row.remainingSec = -1;
    if (state == RowState::Done)
        row.percent = 100;
    const RowId id = row.id;
    emit rowChanged(id);
    reportQueueProgress();
    scheduleNext();
}

void JobQueue::failRow(QueueRow &row, const QString &message, RowRefusal refusal)
{
    CompressResult result;
    result.status = Failed;
    result.message = message;
    result.details = QDir::toNativeSeparators(row.inputPath);
    row.result = result;
    row.hasResult = true;
    row.reason = firstLine(message);
    row.refusal = refusal;
    endRow(row, RowState::Failed);
}

void JobQueue::scheduleNext()
{
    // The next row starts from the event loop, never inside a signal of the engine, and the
    // list may have changed by then.
    if (nextPending)
        return;
    nextPending = true;
    QMetaObject::invokeMethod(this, &JobQueue::startNext, Qt::QueuedConnection);
}

void JobQueue::stopCurrent(bool alsoRest)
{
    if (!running)
        return;
    if (alsoRest)
        markRestStopped();
    if (compressor)
        compressor->cancel();
    // Stopped while a question about a row's result was open: that row was not begun.
    if (alsoRest && askingId != 0) {
        askingId = 0;
        scheduleNext();
    }
}

void JobQueue::stopAllAndWait(int msecs)
{
    if (!running)
        return;
    markRestStopped();
    askingId = 0;
    if (compressor)
        compressor->cancelAndWait(msecs);
    else
        scheduleNext();
}

void JobQueue::markRestStopped()
{
    stopRest = true;
    for (QueueRow &row : list) {
        if (row.state != RowState::Waiting || !runRows.contains(row.id))
            continue;
        row.state = RowState::Stopped;
        emit rowChanged(row.id);
    }
    // Between two rows the pending start ends the run; else the current row's end does.
    reportQueueProgress();
}

void JobQueue::reportQueueProgress()
{
    QList<QueueShareRow> shares;
    int ended = 0;
    for (const RowId id : std::as_const(runRows)) {
        const QueueRow *row = this->row(id);
        if (!row)
            continue;
        if (row->isFinished())
            ++ended;
        switch (row->state) {
        case RowState::Waiting:
            // A row its reading found no video in will be skipped: it is no work left.
            if (!readingFoundNoVideo(*row, false))
                shares.append({row->durationSec, 0.0});
            break;
        case RowState::Running:
            shares.append({row->durationSec, row->percent > 0 ? row->percent / 100.0 : 0.0});
            break;
        case RowState::Done:
            shares.append({row->durationSec, 1.0});
            break;
        default:
            // A row that failed, was stopped or skipped is no part of the work done or left.
            break;
        }
    }
    const double worked = workedSec + (currentId != 0 ? rowTimer.elapsed() / 1000.0 : 0.0);
    const QueueShare share = queueShare(shares, worked);
    // Nothing ended and nothing known of the current row (its length unknown, or no report
    // yet): how far the run is cannot be told.
    const QueueRow *currentRow = row(currentId);
    const bool unknown = ended == 0 && (!currentRow || currentRow->percent < 0);
    emit queueProgressChanged(ended, runRows.size(), unknown ? -1.0 : share.percent,
                              unknown ? -1 : share.remainingSec);
}

void JobQueue::finishRun()
{
    QueueSummary summary;
    for (const QueueRow &row : std::as_const(list)) {
        if (!runRows.contains(row.id))
            continue;
        summary.rows.append(row.id);
        switch (row.state) {
        case RowState::Done:
            ++summary.done;
            summary.bytesBefore += std::max<qint64>(row.inputBytes, 0);
            summary.bytesAfter += std::max<qint64>(row.outputBytes, 0);
            if (row.resultLarger())
                summary.larger.append(row.id);
            break;
        case RowState::Failed:
            ++summary.failed;
            break;
        case RowState::Stopped:
            ++summary.stopped;
            break;
        case RowState::Skipped:
            ++summary.skipped;
            break;
        default:
            break;
        }
    }
    running = false;
    stopRest = false;
    held = false;
    restAnswer.reset();
    askingId = 0;
    runRows.clear();
    writtenPaths.clear();
    emit finished(summary);
}
