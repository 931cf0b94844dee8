#pragma once

#include <QtGlobal>

// The decisions of a pipe read one piece at a time, kept apart from the system calls: when a
// read is asked for, and what follows each way a read can come back. A read can complete with
// no bytes before the end (the writer wrote nothing, as a zero-length write does on Windows
// pipes); only a closed or failed pipe ends the reading, so such a read is followed by the next
// one instead of leaving the pipe without a read.
class PipeReadLoop
{
public:
    // How a read stands when asked for or looked at.
    enum class Result
    {
        Pending, // not completed yet
        Bytes,   // completed with bytes
        NoBytes, // completed with none; the pipe is still open
        Closed,  // the writing end is closed, or the pipe failed
    };
    // What the reader does next.
    enum class Step
    {
        Wait,      // for the read in progress (or, while a piece is held, for take())
        Deliver,   // hand out the bytes read; the next read waits until they are taken
        ReadAgain, // ask for another read now
        Finish,    // nothing more comes
    };

    // A result from the system's answer: whether the call succeeded, whether it failed only
    // because the read is still in progress, and the bytes it moved.
    static Result classify(bool succeeded, bool incomplete, qint64 bytes);

    // The program's copy of the writing end is closed: from now on reads make sense, since the
    // pipe ends when the writer does.
    void begin() { begun = true; }
    // Whether a read should be asked for now.
    bool wantsRead() const { return begun && !reading && !holding && !ended; }
    // The read has been asked for; its answer was Pending (even when completed at once, the
    // completion is looked at later) or Closed.
    Step readAsked(Result answer);
    // A look at the read in progress.
    Step readLookedAt(Result result);
    // The delivered bytes have been taken.
    void pieceTaken() { holding = false; }

    bool isReading() const { return reading; }
    bool hasEnded() const { return ended; }

private:
    bool begun = false;
    bool reading = false;
    bool holding = false;
    bool ended = false;
};
