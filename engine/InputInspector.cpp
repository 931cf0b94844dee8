#include "engine/InputInspector.h"

#include <QCoreApplication>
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
    if (end.failedToStart)
        info.readingEnd = ReadingEnd::FailedToStart;
    else if (end.killed)
        info.readingEnd = ReadingEnd::TimedOut;
    else if (end.crashed)
        info.readingEnd = ReadingEnd::Crashed;
    info.stamp = stamp;
    return info;
}

QString readingFailureText(ReadingEnd end)
{
    switch (end) {
    case ReadingEnd::Finished:
        break;
    case ReadingEnd::FailedToStart:
        return QCoreApplication::translate("Compressor", "ffmpeg を起動できませんでした");
    case ReadingEnd::Crashed:
        return QCoreApplication::translate("Compressor", "ffmpeg が異常終了しました");
    case ReadingEnd::TimedOut:
        return QCoreApplication::translate("Compressor", "時間がかかりすぎたため打ち切りました");
    }
    return {};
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
    if (lines.size() < InspectionLineLimit)
        lines.append(line);
}

void InputInspector::handleEnded(const ChildEnd &end)
{
    if (!run)
        return;
    run->deleteLater();
    run = nullptr;
    const QStringList read = std::exchange(lines, {});
    emit inspected(path, readingInfo(read, end, stamp));
}
