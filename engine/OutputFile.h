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

// A path as a user typed or pasted it into a field: surrounding spaces and the quotes that
// Windows' "Copy as path" adds removed, a "file:" URL turned into its local path, and "/" as the
// separator. Empty for a field with nothing in it.
QString typedPath(const QString &text);
