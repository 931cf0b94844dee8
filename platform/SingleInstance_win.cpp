#include "platform/SingleInstance.h"

#include <QTimer>
#include <QWinEventNotifier>

#include <windows.h>

#include <sddl.h>

#include <vector>

namespace {

using InstanceMessage::Sent;

constexpr DWORD PipeBufferBytes = 64 * 1024;

// The SID of the user this process runs as, or nothing.
std::vector<BYTE> tokenUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    return ok ? buffer : std::vector<BYTE>();
}

PSID sidOf(std::vector<BYTE> &tokenUserBuffer)
{
    return reinterpret_cast<TOKEN_USER *>(tokenUserBuffer.data())->User.Sid;
}

QString currentUserSid()
{
    std::vector<BYTE> user = tokenUser(GetCurrentProcess());
    if (user.empty())
        return QString();
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sidOf(user), &text))
        return QString();
    const QString sid = QString::fromWCharArray(text);
    LocalFree(text);
    return sid;
}

// Whether the program at the other end of the pipe runs as the same user as this one: a pipe
// of the expected name made first by another user must not receive this user's paths.
bool serverIsSameUser(HANDLE pipe)
{
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &pid))
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    std::vector<BYTE> theirs = tokenUser(process);
    CloseHandle(process);
    std::vector<BYTE> ours = tokenUser(GetCurrentProcess());
    return !theirs.empty() && !ours.empty() && EqualSid(sidOf(theirs), sidOf(ours));
}

// One read or write on an overlapped handle, given up after the time-out.
bool transfer(HANDLE pipe, bool write, char *data, DWORD size, int timeoutMs)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent)
        return false;
    DWORD done = 0;
    BOOL ok = write ? WriteFile(pipe, data, size, nullptr, &overlapped)
                    : ReadFile(pipe, data, size, nullptr, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(overlapped.hEvent, DWORD(timeoutMs)) != WAIT_OBJECT_0)
            CancelIo(pipe);
        ok = TRUE;
    }
    ok = ok && GetOverlappedResult(pipe, &overlapped, &done, TRUE) && done == size;
    CloseHandle(overlapped.hEvent);
    return ok;
}

Sent sendMessage(const std::wstring &name, const QByteArray &message, int timeoutMs)
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 3 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        // The running program serves one caller at a time.
        if (GetLastError() != ERROR_PIPE_BUSY)
            return Sent::NoServer;
        if (!WaitNamedPipeW(name.c_str(), DWORD(timeoutMs)))
            return Sent::NotTaken;
    }
    if (pipe == INVALID_HANDLE_VALUE)
        return Sent::NotTaken;
    Sent sent = Sent::NotTaken;
    QByteArray framed = InstanceMessage::frame(message);
    char answer = 0;
    // The running program may then come to the front, which Windows refuses to a program
    // in the background.
    if (serverIsSameUser(pipe) && AllowSetForegroundWindow(ASFW_ANY) >= 0 &&
        transfer(pipe, true, framed.data(), DWORD(framed.size()), timeoutMs) &&
        transfer(pipe, false, &answer, 1, timeoutMs) && answer == InstanceMessage::Taken)
        sent = Sent::Taken;
    CloseHandle(pipe);
    return sent;
}

} // namespace

// The pipe serves one caller at a time with one overlapped operation under way, whose event a
// QWinEventNotifier watches on the GUI thread: connect, read the message, answer, and wait for
// the caller to close its end (a pipe that is disconnected at once loses the answer).
class SingleInstance::Private
{
public:
    Private(SingleInstance *owner, const QString &name)
        : owner(owner)
        , name(QStringLiteral("\\\\.\\pipe\\%1").arg(name).toStdWString())
    {
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        stall.setSingleShot(true);
        QObject::connect(&stall, &QTimer::timeout, owner, [this] { restart(); });
    }

    ~Private()
    {
        notifier.reset();
        if (pipe != INVALID_HANDLE_VALUE) {
            cancelPending();
            CloseHandle(pipe);
        }
        if (overlapped.hEvent)
            CloseHandle(overlapped.hEvent);
    }

    // Makes the pipe as its first instance; false when it exists already or cannot be made.
    bool create()
    {
        const QString sid = currentUserSid();
        if (sid.isEmpty() || !overlapped.hEvent)
            return false;
        // Full access for this user, none for anybody else.
        const std::wstring sddl = QStringLiteral("D:P(A;;GA;;;%1)").arg(sid).toStdWString();
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  &descriptor, nullptr))
            return false;
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
        pipe = CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            PipeBufferBytes, PipeBufferBytes, 0, &attributes);
        createError = GetLastError();
        LocalFree(descriptor);
        if (pipe == INVALID_HANDLE_VALUE)
            return false;
        notifier = std::make_unique<QWinEventNotifier>(overlapped.hEvent);
        QObject::connect(notifier.get(), &QWinEventNotifier::activated, owner,
                         [this] { completed(); });
        waitForCaller();
        return true;
    }

    void waitForCaller()
    {
        phase = Phase::Connecting;
        reader = InstanceMessage::Reader();
        ResetEvent(overlapped.hEvent);
        if (ConnectNamedPipe(pipe, &overlapped)) {
            pending = true;
            return;
        }
        const DWORD error = GetLastError();
        pending = error == ERROR_IO_PENDING;
        if (error == ERROR_PIPE_CONNECTED) {
            connected();
        } else if (error != ERROR_IO_PENDING) {
            // A caller that came and went before the connect: start afresh.
            DisconnectNamedPipe(pipe);
            QTimer::singleShot(0, owner, [this] { waitForCaller(); });
        }
    }

    void connected()
    {
        stall.start(timeoutMs);
        phase = Phase::Reading;
        readSome();
    }

    void readSome()
    {
        ResetEvent(overlapped.hEvent);
        // Done at once, the read still sets the event.
        pending = ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped) ||
                  GetLastError() == ERROR_IO_PENDING;
        if (!pending)
            restart();
    }

    void completed()
    {
        if (!pending)
            return;
        pending = false;
        DWORD done = 0;
        const bool ok = GetOverlappedResult(pipe, &overlapped, &done, FALSE);
        switch (phase) {
        case Phase::Connecting:
            if (ok)
                connected();
            else
                restart();
            return;
        case Phase::Reading:
            if (!ok) {
                restart();
                return;
            }
            handle(QByteArray(buffer, int(done)));
            return;
        case Phase::Closing:
            // The caller has closed its end, or sent more than it should.
            restart();
            return;
        }
    }

    void handle(const QByteArray &bytes)
    {
        const InstanceMessage::Reader::State state = reader.add(bytes);
        if (state == InstanceMessage::Reader::State::More) {
            readSome();
            return;
        }
        const std::optional<QStringList> paths = state == InstanceMessage::Reader::State::Complete
                                                     ? InstanceMessage::decode(reader.message())
                                                     : std::nullopt;
        if (!paths) {
            restart();
            return;
        }
        char answer = InstanceMessage::Taken;
        transfer(pipe, true, &answer, 1, timeoutMs);
        phase = Phase::Closing;
        readSome();
        emit owner->openRequested(*paths);
    }

    // Drops the caller, whatever it was doing, and waits for the next.
    void restart()
    {
        stall.stop();
        cancelPending();
        DisconnectNamedPipe(pipe);
        waitForCaller();
    }

    // The operation under way is given up, and waited for: its buffer and OVERLAPPED are ours.
    void cancelPending()
    {
        if (!pending)
            return;
        pending = false;
        CancelIo(pipe);
        DWORD done = 0;
        GetOverlappedResult(pipe, &overlapped, &done, TRUE);
    }

    enum class Phase
    {
        Connecting,
        Reading,
        Closing,
    };

    SingleInstance *owner;
    const std::wstring name;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped = {};
    std::unique_ptr<QWinEventNotifier> notifier;
    QTimer stall;
    Phase phase = Phase::Connecting;
    bool pending = false;
    DWORD createError = 0;
    InstanceMessage::Reader reader;
    char buffer[4096];
    int timeoutMs = HandOverTimeoutMs;
};

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, name))
{}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::start(const QStringList &paths, int timeoutMs)
{
    d->timeoutMs = timeoutMs;
    // Two starts at once: the one that loses the race to make the pipe hands over to the other.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Sent sent = InstanceMessage::sendAll(paths, [&](const QByteArray &message) {
            return sendMessage(d->name, message, timeoutMs);
        });
        if (sent == Sent::Taken)
            return Role::HandedOver;
        if (sent == Sent::NotTaken)
            return Role::Alone;
        if (d->create())
            return Role::First;
        if (d->createError != ERROR_ACCESS_DENIED && d->createError != ERROR_PIPE_BUSY)
            return Role::Alone;
    }
    return Role::Alone;
}

QString userInstanceName()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return QStringLiteral("Kirimo-%1-%2").arg(currentUserSid()).arg(session);
}
