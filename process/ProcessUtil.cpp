#include "process/ProcessUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ProcessUtil {

QString findFfmpeg()
{
#ifdef Q_OS_WIN
    const QString besideName = QStringLiteral("ffmpeg.exe");
#else
    const QString besideName = QStringLiteral("ffmpeg");
#endif
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(besideName);
    // Only existence counts: a damaged copy is still taken, and the probe then finds it useless.
    if (QFileInfo::exists(beside))
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

} // namespace ProcessUtil
