/*
 * Builds the names an output file goes by, from the path a user types to the temporary file, the
 * finished result and a part kept after a stop. Only keepUnderFreeName touches the disk, trying
 * numbered names until a move succeeds. Numbered and part names share beforeExtension, so both
 * agree on what counts as the extension.
 */
#include "engine/OutputFile.h"

#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

QString temporaryOutputPath(const QString &outputPath, int n)
{
    if (n <= 1)
        return outputPath + QLatin1String(TemporarySuffix);
    return outputPath + QStringLiteral(".%1").arg(n) + QLatin1String(TemporarySuffix);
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
    // Any other extension, or none, falls back to mp4; MKV and mkv give the same muxer.
    return muxers.value(extension.toLower(), QStringLiteral("mp4"));
}

namespace {

// The path with text put in before its file name's extension.
QString beforeExtension(const QString &path, const QString &text)
{
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Strictly greater, so a leading dot belongs to the name: for "a.b/.clip" nameStart and dot
    // are both 4, and the text goes at the end.
    const qsizetype end = dot > nameStart ? dot : path.size();
    return path.left(end) + text + path.mid(end);
}

} // namespace

QString numberedSiblingPath(const QString &path, int n)
{
    return beforeExtension(path, QStringLiteral(" (%1)").arg(n));
}

QString partResultPath(const QString &resultPath)
{
    return beforeExtension(resultPath, QStringLiteral("（途中まで）"));
}

QString keepUnderFreeName(const QString &temporaryPath, const QString &resultPath, QString *error)
{
    QString lastError;
    for (int n = 2; n <= HighestFreeNameNumber; ++n) {
        const QString candidate = numberedSiblingPath(resultPath, n);
        // Another job writing that name would replace this file when it finishes.
        if (QFileInfo::exists(temporaryOutputPath(candidate)))
            continue;
        // Separates a name already taken, where the next number may succeed, from the failures
        // that end the search.
        bool exists = false;
        if (FileSystem::moveWithoutReplacing(temporaryPath, candidate, &lastError, &exists))
            return candidate;
        // Any other failure would repeat with the next name.
        if (!exists) {
            if (error)
                *error = lastError;
            return {};
        }
    }
    // Reached only when each number from 2 to 999 was passed over or found taken.
    if (error)
        *error =
            QCoreApplication::translate("Compressor", "空いている名前が見つかりませんでした（%1）")
                .arg(numberedSiblingPath(resultPath, HighestFreeNameNumber));
    return {};
}

QString destinationUnwritableText(const QString &folder)
{
    return QCoreApplication::translate(
               "Compressor",
               "保存先のフォルダー「%1」に書き込めません。別のフォルダーを選んでください。")
        .arg(QDir::toNativeSeparators(folder));
}

QString typedPath(const QString &text)
{
    QString path = text.trimmed();
    // The length check keeps a lone quote, which both starts and ends the text, from being cut as
    // a pair.
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        path = path.mid(1, path.size() - 2).trimmed();
    // After the quotes are off, so a quoted URL is recognised too. Going through QUrl also decodes
    // escapes, such as %20 to a space.
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(path);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    return QDir::fromNativeSeparators(path);
}
