#pragma once

#include <QStringList>

// The files and folders that a start of the program was given on its command line, as
// Explorer passes them for a drop on the icon, 「プログラムから開く」 or 「送る」.
struct OpenArguments
{
    QStringList files;
    QStringList folders;

    bool isEmpty() const { return files.isEmpty() && folders.isEmpty(); }
    // Both, files first, as they are handed to a running program.
    QStringList all() const { return files + folders; }
};

// Sorts the arguments (without the program's own name) into existing files and folders, as
// absolute paths with "/" separators, each once and in the given order. Everything else is
// left out without a word: options, paths that do not exist, empty or odd arguments. No
// argument changes a setting or starts anything.
OpenArguments openArguments(const QStringList &arguments);
