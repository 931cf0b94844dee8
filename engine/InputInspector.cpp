#include "engine/InputInspector.h"

#include <QDir>

#include <utility>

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
    run = new ChildProcess(this);
    run->setTimeLimit(InspectorTimeLimitMs);
    connect(run, &ChildProcess::standardErrorLine, this, &InputInspector::handleLine);
    connect(run, &ChildProcess::ended, this, &InputInspector::handleEnded);
    // A failure to start ends the reading inside start().
    run->start(ffmpegPath, {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                            QStringLiteral("-i"), QDir::toNativeSeparators(filePath)});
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

void InputInspector::handleEnded(const ChildEnd &)
{
    if (!run)
        return;
    run->deleteLater();
    run = nullptr;
    const QStringList read = std::exchange(lines, {});
    emit inspected(path, inspectionInfo(read));
}
