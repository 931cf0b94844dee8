#include "process/ProcessUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ProcessUtil {

QString findFfmpeg()
{
#ifdef Q_OS_WIN
    // By this name only, on PATH too: a search for "ffmpeg" also tries the PATHEXT suffixes
    // and could take an ffmpeg.cmd or .bat from an earlier folder, which would then get the
    // "q" and the kill instead of ffmpeg.
    const QString name = QStringLiteral("ffmpeg.exe");
#else
    const QString name = QStringLiteral("ffmpeg");
#endif
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    // Only existence counts: a damaged copy is still taken, and the probe then finds it useless.
    if (QFileInfo::exists(beside))
        return beside;
    return QStandardPaths::findExecutable(name);
}

} // namespace ProcessUtil
