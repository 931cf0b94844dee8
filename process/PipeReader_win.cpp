#include "process/PipeReader_win.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QWinEventNotifier>

#include <windows.h>

namespace {

QAtomicInteger<unsigned> pipeCount;

OVERLAPPED *asOverlapped(void *p)
{
    return static_cast<OVERLAPPED *>(p);
}

} // namespace

PipeReader::PipeReader(QObject *parent)
    : QObject(parent)
    , overlapped(new OVERLAPPED{})
{}

PipeReader::~PipeReader()
{
    if (notifier)
        notifier->setEnabled(false);
    if (loop.isReading()) {
        // The buffer and the OVERLAPPED record must outlive the read.
        DWORD count = 0;
        CancelIoEx(server, asOverlapped(overlapped));
        GetOverlappedResult(server, asOverlapped(overlapped), &count, TRUE);
    }
    for (void *handle : {server, client, event}) {
        if (handle)
            CloseHandle(handle);
    }
    delete asOverlapped(overlapped);
}

bool PipeReader::attach(QProcess &process, bool alsoOutput)
{
    // A named pipe, because anonymous pipes cannot be read asynchronously; one instance,
    // made here, local only.
    for (int attempt = 0; attempt < 100 && !server; ++attempt) {
        const QString name = QStringLiteral("\\\\.\\pipe\\kirimo-%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(pipeCount.fetchAndAddRelaxed(1));
        server = CreateNamedPipeW(
            reinterpret_cast<LPCWSTR>(name.utf16()),
            PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            PieceBytes, 0, nullptr);
        if (server == INVALID_HANDLE_VALUE) {
            server = nullptr;
            if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_PIPE_BUSY)
                return false;
            continue;
        }
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        client = CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_WRITE, 0, &inherited,
                             OPEN_EXISTING, 0, nullptr);
        if (client == INVALID_HANDLE_VALUE)
            client = nullptr;
    }
    event = server && client ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (!event)
        return false;
    asOverlapped(overlapped)->hEvent = event;

    // The notifier stays on for the pipe's life: the event is signalled only while a read
    // has completed and its bytes have not been collected.
    notifier = new QWinEventNotifier(event, this);
    notifier->setEnabled(false);
    connect(notifier, &QWinEventNotifier::activated, this, [this] {
        // An activation may come late, for a read that waitForPiece() has collected already.
        if (!loop.isReading() || WaitForSingleObject(event, 0) != WAIT_OBJECT_0)
            return;
        completeRead();
        if (!piece.isEmpty())
            emit pieceReady();
    });

    // Qt makes no pipe of its own for standard error; the child gets this one instead.
    process.setStandardErrorFile(QProcess::nullDevice());
    if (alsoOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    const auto previous = process.createProcessArgumentsModifier();
    HANDLE childEnd = client;
    process.setCreateProcessArgumentsModifier(
        [previous, childEnd, alsoOutput](QProcess::CreateProcessArguments *args) {
            if (previous)
                previous(args);
            args->startupInfo->dwFlags |= STARTF_USESTDHANDLES;
            args->startupInfo->hStdError = childEnd;
            if (alsoOutput)
                args->startupInfo->hStdOutput = childEnd;
        });
    return true;
}

void PipeReader::processStarted()
{
    // From now on only the child holds the writing end: the pipe ends when the child does.
    if (client) {
        CloseHandle(client);
        client = nullptr;
    }
    if (notifier)
        notifier->setEnabled(true);
    loop.begin();
    startRead();
}

void PipeReader::startRead()
{
    if (!loop.wantsRead())
        return;
    buffer.resize(PieceBytes);
    // Completed at once or later, the read signals the event.
    const bool asked =
        ReadFile(server, buffer.data(), DWORD(buffer.size()), nullptr, asOverlapped(overlapped)) ||
        GetLastError() == ERROR_IO_PENDING;
    loop.readAsked(asked ? PipeReadLoop::Result::Pending : PipeReadLoop::Result::Closed);
}

void PipeReader::completeRead()
{
    if (!loop.isReading())
        return;
    DWORD count = 0;
    const bool succeeded =
        GetOverlappedResult(server, asOverlapped(overlapped), &count, FALSE) != FALSE;
    // Any other failure means the writing end closed (ERROR_BROKEN_PIPE) or the pipe failed.
    const bool incomplete = !succeeded && GetLastError() == ERROR_IO_INCOMPLETE;
    const PipeReadLoop::Step step =
        loop.readLookedAt(PipeReadLoop::classify(succeeded, incomplete, qint64(count)));
    if (step == PipeReadLoop::Step::Wait)
        return;
    ResetEvent(event);
    if (step == PipeReadLoop::Step::ReadAgain) {
        startRead();
        return;
    }
    if (step == PipeReadLoop::Step::Finish)
        return;

    qsizetype size = qsizetype(count);
    // A child that writes line by line would otherwise make one piece, and one turn of the
    // event loop, of each line: what is already waiting in the pipe joins the piece.
    while (size < buffer.size()) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(server, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
            break;
        const DWORD wanted = DWORD(qMin(qsizetype(waiting), buffer.size() - size));
        if (!ReadFile(server, buffer.data() + size, wanted, nullptr, asOverlapped(overlapped)) &&
            GetLastError() != ERROR_IO_PENDING)
            break;
        // The bytes are there, so the read completes at once.
        if (!GetOverlappedResult(server, asOverlapped(overlapped), &count, TRUE))
            break;
        size += qsizetype(count);
    }
    // Those reads signalled the event again; until the next read nothing is to be collected.
    ResetEvent(event);
    piece = buffer.left(size);
}

QByteArray PipeReader::take()
{
    QByteArray taken;
    taken.swap(piece);
    loop.pieceTaken();
    startRead();
    return taken;
}

bool PipeReader::waitForPiece(int msecs)
{
    // A read that completes without bytes is followed by another one, waited for in the time
    // that is left.
    const QDeadlineTimer deadline(qMax(0, msecs));
    while (piece.isEmpty() && loop.isReading() &&
           WaitForSingleObject(event, DWORD(qMax(qint64(0), deadline.remainingTime()))) ==
               WAIT_OBJECT_0)
        completeRead();
    return !piece.isEmpty();
}

QByteArray PipeReader::takeRest(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    QByteArray rest = take();
    while (!loop.hasEnded() && loop.isReading()) {
        if (!waitForPiece(int(deadline.remainingTime())) && !loop.hasEnded())
            break;
        rest += take();
    }
    return rest;
}
