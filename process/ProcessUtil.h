#pragma once

#include <QString>
#include <QtGlobal>

class QProcess;

// Helpers that every ffmpeg child of the program goes through.
namespace ProcessUtil {

// The ffmpeg to use: the one beside the executable wins, then the first one on PATH.
// Returns an empty string when there is none.
QString findFfmpeg();

// Whether ffmpegPath is the ffmpeg beside the executable: the one shipped with the program.
bool isBesideProgram(const QString &ffmpegPath);

// How much of the machine a child may take from others.
enum class ChildPriority : int
{
    Normal = 0,
    // Work in the background that must not slow what the user waits for: below normal on
    // Windows, niced on Linux.
    Low = 1,
};

// Call on a new QProcess before start().
// Windows: the child gets no console window of its own.
// Linux: there is no console to hide, but this is where the child is tied to the program's
// lifetime, because the tie must be made inside the child before it runs ffmpeg: the child
// gets SIGKILL when the thread that started it ends, and exits at once if the program is
// already gone by the time it runs. Start children from the GUI thread only.
// Linux: a Low child is niced before it runs ffmpeg.
void prepareChild(QProcess &process, ChildPriority priority = ChildPriority::Normal);

// Call once the child has started (from its started() signal), with the priority given to
// prepareChild. Windows: a Low child's process gets the below-normal class (Windows and Wine
// both keep a class set so). Linux: nothing left to do.
void applyPriority(QProcess &process, ChildPriority priority);

// Call once the child has started (from its started() signal).
// Windows: puts the child into the program's kill-on-close job object. Failures are silent.
// Linux: nothing left to do; prepareChild already tied the child.
void attachToJob(QProcess &process);

// Bytes the running child has written so far (to files and pipes alike), or -1 where the system
// does not tell. Used to see whether a child is still working.
qint64 writtenBytes(const QProcess &process);

} // namespace ProcessUtil
