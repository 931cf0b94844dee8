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

} // namespace FileSystem
