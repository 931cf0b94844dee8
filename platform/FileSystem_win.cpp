#include "platform/FileSystem.h"

#include <QFileInfo>

#include <windows.h>

namespace FileSystem {
namespace {

// The name as the system calls take it: absolute, and in the extended form when it is long.
QString systemPath(const QString &path)
{
    return extendedLengthPath(QFileInfo(path).absoluteFilePath());
}

LPCWSTR wide(const QString &text)
{
    return reinterpret_cast<LPCWSTR>(text.utf16());
}

bool fileIdentity(const QString &path, BY_HANDLE_FILE_INFORMATION *info)
{
    // No access rights are needed to read the identity; sharing everything keeps the file
    // usable by ffmpeg or an editor that has it open. BACKUP_SEMANTICS allows folders too.
    const QString native = systemPath(path);
    const HANDLE file =
        CreateFileW(wide(native), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return ok;
}

QString systemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString message =
        length ? QString::fromWCharArray(text, int(length)).trimmed() : QString::number(code);
    LocalFree(text);
    return message;
}

} // namespace

bool sameFile(const QString &a, const QString &b)
{
    BY_HANDLE_FILE_INFORMATION first = {};
    BY_HANDLE_FILE_INFORMATION second = {};
    if (!fileIdentity(a, &first) || !fileIdentity(b, &second))
        return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    const QString source = systemPath(from);
    const QString target = systemPath(to);
    // Windows refuses to replace a read-only file; asked first, the answer is the same where
    // the rename itself would not check (Wine replaces it).
    const DWORD attributes = GetFileAttributesW(wide(target));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        if (error)
            *error = systemMessage(ERROR_ACCESS_DENIED);
        return false;
    }
    // WRITE_THROUGH: the call returns once the new name is on the disk.
    if (MoveFileExW(wide(source), wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = systemMessage(GetLastError());
    return false;
}

bool moveWithoutReplacing(const QString &from, const QString &to, QString *error, bool *exists)
{
    if (exists)
        *exists = false;
    const QString source = systemPath(from);
    const QString target = systemPath(to);
    // Without REPLACE_EXISTING the system refuses a taken name, file or folder, itself.
    if (MoveFileExW(wide(source), wide(target), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD code = GetLastError();
    if (exists)
        *exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    if (error)
        *error = systemMessage(code);
    return false;
}

} // namespace FileSystem
