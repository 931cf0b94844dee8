#pragma once

#include <QString>

// Whether the program was started from inside its zip rather than from the extracted folder.
// A zip viewer (Explorer's own, 7-Zip, …) copies what it runs into a folder under the temporary
// folder, so the program finds no ffmpeg.exe beside itself there. Both paths may use either
// separator; Windows compares them without regard to case. Pure, so that it is checked on
// every platform.
bool startedFromZipView(const QString &programFolder, const QString &tempFolder, bool ffmpegBeside);
