#pragma once

// Windows only.

#include "process/PipeReadLoop.h"

#include <QByteArray>
#include <QObject>

class QProcess;
class QWinEventNotifier;

// A pipe for a child's standard error that is read one piece at a time, the next piece only
// once the last one has been taken. QProcess on Windows reads its pipes as fast as the child
// writes and keeps everything until it is read, so a child that floods its output would fill
// the program's memory and hand over pieces too large to handle without a stall; with this
// pipe the child waits instead, as it does on Linux, where the system's pipe holds it back.
class PipeReader : public QObject
{
    Q_OBJECT

public:
    static constexpr int PieceBytes = 64 * 1024;

    explicit PipeReader(QObject *parent = nullptr);
    ~PipeReader() override;

    // Before start(): makes the pipe and has the process give its writing end to the child as
    // standard error, and with alsoOutput as standard output too (after any modifier already
    // installed, such as ProcessUtil::prepareChild). False when the pipe cannot be made; the
    // process then keeps its own pipe.
    bool attach(QProcess &process, bool alsoOutput = false);
    // After start() has returned: closes the program's copy of the writing end and reads.
    void processStarted();

    // The piece read (empty when there is none); the next read starts.
    QByteArray take();
    // For blocking waits, where no event is handled: waits up to msecs for the current read
    // to complete. True when a piece is there to take.
    bool waitForPiece(int msecs);
    // Once the child has exited: everything left in the pipe, waiting at most msecs for it.
    QByteArray takeRest(int msecs);
    // The writing end has been closed and everything has been read.
    bool atEnd() const { return loop.hasEnded(); }

signals:
    void pieceReady();

private:
    void startRead();
    void completeRead();

    void *server = nullptr;
    void *client = nullptr;
    void *event = nullptr;
    void *overlapped = nullptr;
    QWinEventNotifier *notifier = nullptr;
    QByteArray buffer;
    QByteArray piece;
    PipeReadLoop loop;
};
