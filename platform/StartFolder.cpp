#include "platform/StartFolder.h"

#include <QDir>

bool startedFromZipView(const QString &programFolder, const QString &tempFolder, bool ffmpegBeside)
{
    if (ffmpegBeside || programFolder.isEmpty() || tempFolder.isEmpty())
        return false;
    const auto clean = [](const QString &path) {
        // Windows paths on every platform: a backslash separates.
        QString cleaned = path;
        cleaned.replace(QLatin1Char('\\'), QLatin1Char('/'));
        cleaned = QDir::cleanPath(cleaned);
        if (!cleaned.endsWith(QLatin1Char('/')))
            cleaned += QLatin1Char('/');
        return cleaned;
    };
    // The viewers use a folder of their own inside it; an extracted release is never there.
    return clean(programFolder).startsWith(clean(tempFolder), Qt::CaseInsensitive);
}
