#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

class QUrl;
class QWidget;

// Shared helpers of the test programs.
namespace TestSupport {

// How long a test waits for a prediction. Its pieces run at low priority, and on two cores busy
// with other tests' encodes at normal priority they wait for minutes; this only guards against
// a hang.
constexpr int PredictionWaitMs = 600000;

// The real ffmpeg and ffprobe found when the tests were configured.
QString ffmpeg();
QString ffprobe();

// The file name the program looks for, beside itself and on PATH: "ffmpeg.exe" on Windows,
// "ffmpeg" elsewhere.
QString ffmpegFileName();
// Makes program available under the path: a symbolic link, or on Windows, where QFile::link
// makes a shortcut that nothing can start, a copy. True when it worked.
bool installProgram(const QString &program, const QString &path);

// A symbolic link at link to target. On Windows (CreateSymbolicLinkW) this may need a
// privilege, and Wine does not make them; false when there is no link afterwards.
bool symbolicLink(const QString &target, const QString &link);

// Sets PATH to these folders. On Windows through the wide environment, so that a folder name
// the ANSI code page cannot spell stays whole.
void setPathVariable(const QStringList &folders);

// Runs the real ffmpeg with "-hide_banner -loglevel error -y" followed by args; true on exit 0.
// Meant for making clips from lavfi sources (testsrc2, sine) in a temporary folder.
bool runFfmpeg(const QStringList &args, QString *errorText = nullptr);

// Makes path once: with runFfmpeg and args (the output file is added), or, when args is empty,
// as a short text file, which is no video. Returns path.
QString makeInputFile(const QString &path, const QStringList &args);

// Writes bytes of a fixed pseudo-random sequence to path, as incompressible as a font or a
// picture; returns path, or an empty string when it could not be written.
QString writeRandomFile(const QString &path, qint64 bytes);

// ffprobe's view of a file: the codec names of its streams of one type ("v" or "a"), and
// the container's duration in seconds (-1 when ffprobe cannot tell).
QStringList probeCodecs(const QString &path, const QString &streamType);
double probeDuration(const QString &path);

// Whether ffmpeg decodes every stream of the file to its end without a single error message,
// as a player would have to.
bool decodesCleanly(const QString &path);

// Makes a hard link (a second name for one file); false when the system refuses.
bool hardLink(const QString &existing, const QString &newName);

// A scenario for the stand-in ffmpeg made readable like the real one: an [inspect] section
// (a video of unknown length) and a [verify] section (a 10 s video) added where it has none,
// and ffmpeg's "Input #0" line put at the head of those that do not print one. An inspection
// that names no stream of its own gets a video stream.
QString withFakeReading(const QString &scenario);

// One stream as ffprobe reads it from a file.
struct ProbedStream
{
    QString type; // "video", "audio", "subtitle", "data", "attachment"
    QString codec;
    int width = -1;
    int height = -1;
    double rotationDeg = 0;
    QString pixelFormat;
    QString colorTransfer;
    double fps = -1; // average frame rate
    bool attachedPicture = false;
};
QList<ProbedStream> probeStreams(const QString &path);
// The first video stream's picture as shown, rotation applied; invalid when there is none.
QSize shownVideoSize(const QList<ProbedStream> &streams);
// The codec names of the streams of one type, in order.
QStringList codecsOfType(const QList<ProbedStream> &streams, const QString &type);

// The child of parent with that object name. A missing one ends the test program with its name,
// rather than a crash on a null pointer a few lines later.
template <typename T> T *namedChild(QObject *parent, const char *name)
{
    T *child = parent->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

// SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray fileHash(const QString &path);
// Writes content as the whole of the file at path; false when that fails.
bool writeFile(const QString &path, const QByteArray &content);
// A file's bytes, or "<missing>" when it cannot be read, so that a comparison names the fault.
QByteArray readFile(const QString &path);

// Sends the settings of QSettings() to INI files in this folder, for this process. Every
// platform: QSettings::setPath has no effect on the native format on Windows, which is the
// registry, so the tests would read and clear the user's real settings there. The program
// itself keeps the native format; its code must use QSettings' default constructor.
void isolateSettings(const QString &folder);

// Processes whose parent is this test process and that have not exited (zombies excluded).
QList<qint64> livingChildren();
#ifndef Q_OS_WIN
// Living processes (anywhere on the system) that have this argument on their command line.
QList<qint64> processesWithArgument(const QString &argument);
#endif
// Whether a process with this id is alive (not a zombie, not gone).
bool isAlive(qint64 pid);
// Whether a living process runs below the normal priority: a niceness above 0 on Linux, the
// below-normal or idle class on Windows.
bool runsBelowNormal(qint64 pid);
// The file name of the program a living process runs ("ffmpeg", "ffmpeg.exe"); empty when
// the process is gone.
QString processName(qint64 pid);
// This process's peak resident memory so far, in KiB (Linux VmHWM, Windows peak working
// set); -1 when it cannot be read.
qint64 peakMemoryKiB();
#ifndef Q_OS_WIN
// Linux, from /proc: this process's resident memory now, in KiB (-1 when it cannot be read),
// and how many file descriptors it has open.
qint64 residentMemoryKiB();
int openHandleCount();
#endif
// Ends a process at once; nothing happens when it is gone.
void killProcess(qint64 pid);

// Call in initTestCase(): from then on, Qt's warning "QProcess: Destroyed while process is
// still running" makes the current test fail at its next verifyClean().
void watchProcessWarnings();
// Call in cleanup(): fails the current test when a child process is still running or the
// warning above was seen since the last call. Waits briefly for children that are exiting.
void verifyClean();

// Drags these URLs over the widget and drops them where the drag was accepted; returns
// whether it was.
bool dragAndDrop(QWidget *target, const QList<QUrl> &urls);

// Clicks the button with this text on the next modal message box that opens (polled on the
// event loop). The text of the box is kept for boxText().
void answerNextMessageBox(const QString &buttonText);
// Text and detailed text of the last box answered, and how many boxes were answered.
QString lastBoxText();
QString lastBoxDetails();
int answeredBoxes();
// The button texts of the last box answered, in the box's order, and whether each line of its
// text fitted the box's width (so that none wrapped into a lone fragment).
QStringList lastBoxButtons();
bool lastBoxLinesFitted();

} // namespace TestSupport
