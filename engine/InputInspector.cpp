/*
 * Runs ffmpeg on one file at a time and reports what it printed as an InputInfo. inspect() drops
 * any earlier run, stamps the file and starts the process; its lines are gathered until it ends,
 * then parsed and sent out with inspected(). A cancelled run reports nothing.
 */
#include "engine/InputInspector.h"

#include <QDir>

#include <utility>

QStringList readingArguments(const QString &path)
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-i"),
            QDir::toNativeSeparators(path)};
}

InputInfo readingInfo(const QStringList &lines, const ChildEnd &end, const FileStamp &stamp)
{
    InputInfo info = inspectionInfo(lines);
    // The first cause that applies wins, so a run that was killed counts as timed out even if it
    // is also marked as crashed.
    if (end.failedToStart)
        info.readingEnd = ReadingEnd::FailedToStart;
    else if (end.killed)
        info.readingEnd = ReadingEnd::TimedOut;
    else if (end.crashed)
        info.readingEnd = ReadingEnd::Crashed;
    info.stamp = stamp;
    return info;
}

InputInspector::InputInspector(QObject *parent)
    : QObject(parent)
{}

InputInspector::~InputInspector()
{
    cancel();
}

void InputInspector::inspect(const QString &ffmpegPath, const QString &filePath)
{
    cancel();
    path = filePath;
    lines.clear();
    // Taken before ffmpeg starts, so a file changed during the reading no longer matches its
    // stamp.
    stamp = fileStamp(filePath);
    run = new ChildProcess(this);
    run->setTimeLimit(InspectorTimeLimitMs);
    connect(run, &ChildProcess::standardErrorLine, this, &InputInspector::handleLine);
    connect(run, &ChildProcess::ended, this, &InputInspector::handleEnded);
    // A failure to start ends the reading inside start().
    run->start(ffmpegPath, readingArguments(filePath));
}

void InputInspector::cancel()
{
    if (!run)
        return;
    // Not inside one of the run's own signals: those end with the run released.
    disconnect(run, nullptr, this, nullptr);
    delete run;
    run = nullptr;
}

void InputInspector::handleLine(const QString &line)
{
    // Lines past the limit are dropped, but the run goes on to its end.
    if (lines.size() < InspectionLineLimit)
        lines.append(line);
}

void InputInspector::handleEnded(const ChildEnd &end)
{
    if (!run)
        return;
    // The run is still inside its own signal, perhaps even inside start(), so it must not be
    // deleted at once as cancel() does.
    run->deleteLater();
    run = nullptr;
    const QStringList read = std::exchange(lines, {});
    emit inspected(path, readingInfo(read, end, stamp));
}
