#pragma once

#include <QString>

// Suffix of the file an encode writes before the result is verified and gets its name.
inline constexpr char TemporarySuffix[] = ".kirimo-part";

// The file an encode writes: beside the result, in the same folder, so that giving it the
// result's name is a rename, and named so that a left-over is recognisable.
QString temporaryOutputPath(const QString &outputPath);
bool isTemporaryOutputPath(const QString &path);

// ffmpeg's muxer for a result extension (compared after lower-casing). The temporary name
// hides the extension from ffmpeg, so the muxer it would have picked is named explicitly.
QString muxerName(const QString &extension);

// Gives the file at temporaryPath a free name beside resultPath: "<result base> (2).<ext>",
// then (3) and so on, never replacing a file that exists. Returns the name taken; empty, with
// the system's explanation in *error, when none could be.
QString keepUnderFreeName(const QString &temporaryPath, const QString &resultPath, QString *error);
