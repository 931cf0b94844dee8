#pragma once

#include <QString>

// File operations whose meaning depends on the system: identity and replacement.
namespace FileSystem {

// Whether both paths lead to one existing file, judged by the file itself (device and inode;
// on Windows volume serial number and file index), so hard links, symbolic links and other
// spellings of one file are all caught. False when either does not exist.
bool sameFile(const QString &a, const QString &b);

// Gives the file at from the name to, replacing a file of that name in one step where the
// system allows (both must be in one folder). On failure returns false and puts the system's
// explanation into *error.
bool replaceFile(const QString &from, const QString &to, QString *error);

// Gives the file at from the name to only while nothing has that name, decided by the system
// in the same step as the rename, so nothing is ever replaced (both must be in one folder).
// On failure returns false, puts the system's explanation into *error and sets *exists when
// the failure is that the name is taken, by a file or a folder.
bool moveWithoutReplacing(const QString &from, const QString &to, QString *error,
                          bool *exists = nullptr);

#ifndef Q_OS_WIN
// moveWithoutReplacing the way it goes on file systems without an exclusive rename: a second
// name made with link(), which fails when the name is taken, then the first name removed;
// where there are no hard links either, a look for the name and a rename. Open for tests, as
// the file systems at hand all have the exclusive rename.
bool moveWithoutReplacingByLink(const QString &from, const QString &to, QString *error,
                                bool *exists = nullptr);
#endif

// Windows' form of path for names of MaxShortPath characters or more: "\\?\C:\…" or
// "\\?\UNC\server\share\…", with "." and ".." resolved and backslashes, since the system takes
// such names literally. Shorter paths, relative ones and ones already in that form come back
// with backslashes only. Pure text work, for absolute paths in either separator.
inline constexpr int MaxShortPath = 260;
QString extendedLengthPath(const QString &path);

} // namespace FileSystem
