/*
 * Rewrites long absolute Windows paths by text alone: the root is split off and prefixed, then the
 * remaining parts are cleaned of dots and empty names and joined again. Paths that are short,
 * already prefixed or without a recognised root return early with only their slashes changed.
 */
#include "platform/FileSystem.h"

#include <QStringList>

namespace FileSystem {

QString extendedLengthPath(const QString &path)
{
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (native.size() < MaxShortPath || native.startsWith(QLatin1String("\\\\?\\")) ||
        native.startsWith(QLatin1String("\\\\.\\")))
        return native;

    QString prefix;
    QString rest;
    if (native.size() >= 3 && native.at(0).isLetter() && native.at(1) == QLatin1Char(':') &&
        native.at(2) == QLatin1Char('\\')) {
        prefix = QLatin1String("\\\\?\\") + native.left(2);
        // Skips the backslash after the colon, which the final return puts back.
        rest = native.mid(3);
    } else if (native.startsWith(QLatin1String("\\\\"))) {
        // \\server\share: both names belong to the root that ".." cannot leave.
        const QStringList parts = native.mid(2).split(QLatin1Char('\\'));
        if (parts.size() < 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
            return native;
        prefix = QLatin1String("\\\\?\\UNC\\") + parts.at(0) + QLatin1Char('\\') + parts.at(1);
        rest = parts.mid(2).join(QLatin1Char('\\'));
    } else {
        return native;
    }

    QStringList kept;
    for (const QString &part : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // At the root ".." has nothing to remove and is dropped: C:\a\..\..\b ends as
            // \\?\C:\b.
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    return prefix + QLatin1Char('\\') + kept.join(QLatin1Char('\\'));
}

} // namespace FileSystem
