#include "engine/OutputFile.h"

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
