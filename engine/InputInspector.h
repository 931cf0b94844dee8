#pragma once

#include "engine/InputInfo.h"
#include "process/ChildProcess.h"

#include <QObject>
#include <QString>
#include <QStringList>

// How long the reading of a chosen file may take: it reads headers only, so a reading that
// takes this long has hung (a file on a drive that no longer answers).
constexpr int InspectorTimeLimitMs = 20000;

// The arguments of every reading of a file: the job's inspection of its input, the window's
// reading of a chosen video and the job's reading of its result.
QStringList readingArguments(const QString &path);
// What a reading's lines say, with how its run ended and the stamp taken before it began.
InputInfo readingInfo(const QStringList &lines, const ChildEnd &end, const FileStamp &stamp);

// Finds out what a chosen video is, in the background, with the same "ffmpeg -i" reading that a
// job begins with. A newer inspect() ends a running reading, which then reports nothing; so
// does cancel(), and so does the inspector's end. Each reading that is not ended so reports
// once.
class InputInspector : public QObject
{
    Q_OBJECT

public:
    explicit InputInspector(QObject *parent = nullptr);
    ~InputInspector() override;

    void inspect(const QString &ffmpegPath, const QString &path);
    void cancel();
    bool isRunning() const { return run != nullptr; }

signals:
    // What ffmpeg said of the file at path (info.opened is false when it could not open it).
    void inspected(const QString &path, const InputInfo &info);

private:
    void handleLine(const QString &line);
    void handleEnded(const ChildEnd &end);

    ChildProcess *run = nullptr;
    QString path;
    FileStamp stamp;
    QStringList lines;
};
