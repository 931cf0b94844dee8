/*
 * Turns termination signals into terminationRequested(): the handler writes to one end of a socket
 * pair, and a notifier on the other emits from the event loop. The pair and the saved handlers are
 * shared by the whole process, hence one watcher at a time.
 */
#include "platform/Termination.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only make system calls: it writes one byte, and the event loop does the rest.
int signalPipe[2] = {-1, -1};
constexpr int Signals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previous[3];

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Takes up to 16 waiting bytes, so SIGHUP and SIGTERM close together may give one request.
        if (::read(signalPipe[0], bytes, sizeof bytes) > 0)
            emit terminationRequested();
    });

    // Installed last, once the pair exists for onSignal to write to.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(Signals[i], &action, &previous[i]);
}

TerminationWatcher::~TerminationWatcher()
{
    if (signalPipe[0] < 0)
        return;
    // Restored before closing, so that onSignal never writes to a closed descriptor.
    for (int i = 0; i < 3; ++i)
        ::sigaction(Signals[i], &previous[i], nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}
