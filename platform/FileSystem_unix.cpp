#include "platform/FileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {
namespace {

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The file system cannot do what was asked in this way (as opposed to refusing it).
bool notSupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP;
}

bool fail(int code, QString *error, bool *exists)
{
    if (error)
        *error = systemMessage(code);
    if (exists)
        *exists = code == EEXIST;
    return false;
}

} // namespace

bool sameFile(const QString &a, const QString &b)
{
    struct stat first = {};
    struct stat second = {};
    if (::stat(QFile::encodeName(a).constData(), &first) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    // rename() replaces the target atomically; a target that is a link is replaced itself,
    // and whatever it pointed at stays untouched.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = systemMessage(errno);
    return false;
}

bool moveWithoutReplacing(const QString &from, const QString &to, QString *error, bool *exists)
{
    if (exists)
        *exists = false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#ifdef __linux__
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (!notSupported(errno))
        return fail(errno, error, exists);
#endif
    // Without that flag: older kernels, some network and FUSE file systems.
    return moveWithoutReplacingByLink(from, to, error, exists);
}

bool moveWithoutReplacingByLink(const QString &from, const QString &to, QString *error,
                                bool *exists)
{
    if (exists)
        *exists = false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // A second name made with link() is just as exclusive; the first one then goes.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    if (errno != EPERM && !notSupported(errno))
        return fail(errno, error, exists);
    // File systems without hard links (FAT, exFAT) leave only a look before the rename; in a
    // folder of the program's own files nobody else is expected to take the name meanwhile.
    struct stat taken = {};
    if (::lstat(target.constData(), &taken) == 0)
        return fail(EEXIST, error, exists);
    if (std::rename(source.constData(), target.constData()) == 0)
        return true;
    return fail(errno, error, exists);
}

} // namespace FileSystem
