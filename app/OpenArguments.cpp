#include "app/OpenArguments.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

OpenArguments openArguments(const QStringList &arguments)
{
    OpenArguments result;
    QSet<QString> seen;
    for (const QString &argument : arguments) {
        // An option is never taken for a file; Explorer passes whole paths, which do not start
        // with a dash.
        if (argument.trimmed().isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        const QFileInfo info(QDir::fromNativeSeparators(argument));
        if (!info.exists())
            continue;
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        if (seen.contains(path))
            continue;
        if (info.isFile())
            result.files.append(path);
        else if (info.isDir())
            result.folders.append(path);
        else
            continue;
        seen.insert(path);
    }
    return result;
}
