/*
 * Hands out a file from a cache directory and has ffmpeg make it when it is not there yet. A new
 * file is written under a part name in the same directory and renamed once ffmpeg has ended well,
 * so a broken run leaves nothing that a later call would take for a finished file.
 */
#include "bench/ClipCache.h"

#include "bench/Streams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

QString cachedClip(const QString &ffmpegPath, const QString &cacheDir, const QString &name,
                   const QStringList &args, QString *errorText)
{
    const QString path = QDir(cacheDir).filePath(name);
    // size() is 0 for a missing file as well. The content is not compared with args.
    if (QFileInfo(path).size() > 0)
        return path;
    if (!QDir().mkpath(cacheDir)) {
        *errorText = QStringLiteral("cannot make %1").arg(cacheDir);
        return {};
    }

    diag() << "making " << path << " (once)\n";
    diag().flush();
    // .mp4 goes last because ffmpeg picks the container from the file's ending.
    const QString partPath = path + QStringLiteral(".part.mp4");
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(ffmpegPath, QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                       QStringLiteral("error"), QStringLiteral("-nostdin"),
                                       QStringLiteral("-y")} +
                               args + QStringList{partPath});
    make.waitForFinished(-1);
    if (make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0) {
        *errorText = QString::fromUtf8(make.readAll()).trimmed();
        QFile::remove(partPath);
        return {};
    }
    if (!QFile::rename(partPath, path)) {
        *errorText = QStringLiteral("cannot rename %1").arg(partPath);
        return {};
    }
    return path;
}
