#include "process/ProcessUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ProcessUtil {

namespace {

#ifdef Q_OS_WIN
// By this name only, on PATH too: a search for "ffmpeg" also tries the PATHEXT suffixes and
// could take an ffmpeg.cmd or .bat from an earlier folder, which would then get the "q" and the
// kill instead of ffmpeg.
const QString FfmpegName = QStringLiteral("ffmpeg.exe");
#else
const QString FfmpegName = QStringLiteral("ffmpeg");
#endif

QString besideProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(FfmpegName);
}

} // namespace

bool isBesideProgram(const QString &ffmpegPath)
{
    return !ffmpegPath.isEmpty() && QFileInfo(ffmpegPath).absoluteFilePath() ==
                                        QFileInfo(besideProgram()).absoluteFilePath();
}

QString findFfmpeg()
{
    const QString name = FfmpegName;
    const QString beside = besideProgram();
    // Only existence counts: a damaged copy is still taken, and the probe then finds it useless.
    if (QFileInfo::exists(beside))
        return beside;
#ifdef Q_OS_WIN
    // Qt 6.4 reads PATH itself through the ANSI code page, which drops a folder whose name
    // that code page cannot spell (a Japanese folder on a Windows in another language); the
    // folders are read as Unicode here and handed over.
    const QStringList folders =
        qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    return folders.isEmpty() ? QString() : QStandardPaths::findExecutable(name, folders);
#else
    return QStandardPaths::findExecutable(name);
#endif
}

} // namespace ProcessUtil
