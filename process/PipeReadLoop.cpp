/*
 * Turns the outcome of each read into the next step, and moves the reading, holding and ended
 * flags along with it.
 */
#include "process/PipeReadLoop.h"

PipeReadLoop::Result PipeReadLoop::classify(bool succeeded, bool incomplete, qint64 bytes)
{
    if (!succeeded)
        return incomplete ? Result::Pending : Result::Closed;
    return bytes > 0 ? Result::Bytes : Result::NoBytes;
}

PipeReadLoop::Step PipeReadLoop::readAsked(Result answer)
{
    if (answer == Result::Closed) {
        ended = true;
        return Step::Finish;
    }
    reading = true;
    return Step::Wait;
}

PipeReadLoop::Step PipeReadLoop::readLookedAt(Result result)
{
    // A late look, at a read already collected, changes nothing.
    if (!reading || result == Result::Pending)
        return ended ? Step::Finish : Step::Wait;
    // The read is over whatever it brought. After NoBytes wantsRead() is true again at once; after
    // Bytes it stays false until pieceTaken() clears holding.
    reading = false;
    switch (result) {
    case Result::Bytes:
        holding = true;
        return Step::Deliver;
    case Result::NoBytes:
        return Step::ReadAgain;
    case Result::Closed:
    case Result::Pending:
        break;
    }
    ended = true;
    return Step::Finish;
}
