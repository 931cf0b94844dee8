#include "engine/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

QString temporaryOutputPath(const QString &outputPath)
{
    return outputPath + QLatin1String(TemporarySuffix);
}

bool isTemporaryOutputPath(const QString &path)
{
    return path.endsWith(QLatin1String(TemporarySuffix), Qt::CaseInsensitive);
}

QString muxerName(const QString &extension)
{
    static const QHash<QString, QString> muxers{
        {QStringLiteral("mp4"), QStringLiteral("mp4")},
        {QStringLiteral("m4v"), QStringLiteral("ipod")},
        {QStringLiteral("3gp"), QStringLiteral("3gp")},
        {QStringLiteral("mov"), QStringLiteral("mov")},
        {QStringLiteral("mkv"), QStringLiteral("matroska")},
        {QStringLiteral("avi"), QStringLiteral("avi")},
        {QStringLiteral("ts"), QStringLiteral("mpegts")},
        {QStringLiteral("mts"), QStringLiteral("mpegts")},
        {QStringLiteral("m2ts"), QStringLiteral("mpegts")},
        {QStringLiteral("wmv"), QStringLiteral("asf")},
        {QStringLiteral("asf"), QStringLiteral("asf")},
        {QStringLiteral("flv"), QStringLiteral("flv")},
    };
    return muxers.value(extension.toLower(), QStringLiteral("mp4"));
}

QString keepUnderFreeName(const QString &temporaryPath, const QString &resultPath, QString *error)
{
    const QFileInfo result(resultPath);
    const QString suffix = result.suffix();
    const QString base = suffix.isEmpty() ? result.fileName() : result.completeBaseName();
    QFile file(temporaryPath);
    for (int number = 2; number < 1000; ++number) {
        const QString name = suffix.isEmpty()
                                 ? QStringLiteral("%1 (%2)").arg(base).arg(number)
                                 : QStringLiteral("%1 (%2).%3").arg(base).arg(number).arg(suffix);
        const QString candidate = result.dir().filePath(name);
        const QFileInfo taken(candidate);
        if (taken.exists() || taken.isSymLink())
            continue;
        // QFile::rename never replaces a file that exists, also one made since the look.
        if (file.rename(candidate))
            return candidate;
        if (QFileInfo(candidate).exists())
            continue;
        break;
    }
    if (error)
        *error = file.errorString();
    return {};
}
