/*
 * Builds explorer's argument text: C:/a/b.mp4 becomes /select,"C:\a\b.mp4", with quotes around the
 * path alone.
 */
#include "platform/FileManager.h"

#include <QChar>

namespace FileManager {

QString explorerSelectArguments(const QString &path)
{
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("/select,\"") + native + QLatin1Char('"');
}

} // namespace FileManager
