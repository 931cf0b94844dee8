#pragma once

#include <QString>
#include <QStringList>

// The file name in cacheDir when it is there already; else it is made first, by ffmpeg with
// "-hide_banner -loglevel error -nostdin -y" and args (which end before the output file), under
// a part name that gets the file's name only when ffmpeg has succeeded. Empty, with errorText
// set, when it cannot be made.
QString cachedClip(const QString &ffmpegPath, const QString &cacheDir, const QString &name,
                   const QStringList &args, QString *errorText);
