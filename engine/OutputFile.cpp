#include "engine/OutputFile.h"

#include <QDir>
#include <QHash>
#include <QUrl>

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

QString typedPath(const QString &text)
{
    QString path = text.trimmed();
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        path = path.mid(1, path.size() - 2).trimmed();
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(path);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    return QDir::fromNativeSeparators(path);
}
