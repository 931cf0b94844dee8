#pragma once

#include <QString>

class QObject;

// Showing a file in the desktop's file manager.
namespace FileManager {

// The command line that makes explorer.exe open the file's folder with the file selected:
// "/select," and the path, with backslashes, in double quotes, as one piece. Explorer splits
// its command line at commas as well as at blanks, so the path is quoted whatever it holds;
// a Windows path cannot hold a double quote itself. Pure, so that it is checked everywhere.
QString explorerSelectArguments(const QString &path);

// Opens the folder that holds the file, with the file selected where the file manager can.
// Nothing is reported. context outlives any answer that arrives later (Linux: the D-Bus reply).
void showFile(const QString &filePath, QObject *context);

#ifdef Q_OS_WIN
// Starts this explorer program detached with explorerSelectArguments(filePath) as its whole
// command line after the program name. showFile uses the Windows folder's explorer.exe.
// Returns whether the program started.
bool startExplorer(const QString &explorerProgram, const QString &filePath);
#endif

} // namespace FileManager
