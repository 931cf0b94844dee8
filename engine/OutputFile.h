#pragma once

#include <QString>

// Suffix of the file an encode writes before the result is verified and gets its name.
inline constexpr char TemporarySuffix[] = ".kirimo-part";

// The file an encode writes: beside the result, in the same folder, so that giving it the
// result's name is a rename, and named so that a left-over is recognisable. The n-th name
// (from 2 on, "<result>.<n>.kirimo-part") is for a job that finds the ones before taken.
QString temporaryOutputPath(const QString &outputPath, int n = 1);
bool isTemporaryOutputPath(const QString &path);

// ffmpeg's muxer for a result extension (compared after lower-casing). The temporary name
// hides the extension from ffmpeg, so the muxer it would have picked is named explicitly.
QString muxerName(const QString &extension);

// The message of a job whose destination folder takes no file: the folder, and what to do.
QString destinationUnwritableText(const QString &folder);

// How many numbered names keepUnderFreeName tries, from (2) up to this number.
inline constexpr int HighestFreeNameNumber = 999;

// The name "<base> (n).<extension>" in the folder of path ("<name> (n)" without an extension),
// in Qt's form with "/" separators. The extension is what follows the file name's last dot;
// dots in folder names and a leading dot of the file name do not count.
QString numberedSiblingPath(const QString &path, int n);

// What a part kept after a stop is called: "<base>（途中まで）.<extension>" beside the result,
// so that it is never taken for a whole result (the extension as in numberedSiblingPath).
QString partResultPath(const QString &resultPath);

// Gives the finished file at temporaryPath the first free name beside resultPath, from
// numberedSiblingPath(resultPath, 2) on, never replacing anything and passing over names that
// another job's temporary file is being written for. Returns the name given;
// empty, with the reason in *error, when none could be given.
QString keepUnderFreeName(const QString &temporaryPath, const QString &resultPath, QString *error);

// A path as a user typed or pasted it into a field: surrounding spaces and the quotes that
// Windows' "Copy as path" adds removed, a "file:" URL turned into its local path, and "/" as the
// separator. Empty for a field with nothing in it.
QString typedPath(const QString &text);
