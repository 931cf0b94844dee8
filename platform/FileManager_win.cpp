#include "platform/FileManager.h"

#include <QDir>
#include <QProcess>

#include <windows.h>

namespace FileManager {

bool startExplorer(const QString &explorerProgram, const QString &filePath)
{
    QProcess explorer;
    explorer.setProgram(explorerProgram);
    // Qt would quote an argument only when it holds a blank, which leaves a comma in the
    // file name to split explorer's command line; so the command line is written here whole.
    explorer.setNativeArguments(explorerSelectArguments(filePath));
    return explorer.startDetached();
}

void showFile(const QString &filePath, QObject *context)
{
    Q_UNUSED(context)
    // By its full path: a bare "explorer.exe" would also be looked for in the current folder.
    wchar_t windowsDir[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windowsDir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    const QString explorer = QDir(QString::fromWCharArray(windowsDir, int(length)))
                                 .filePath(QStringLiteral("explorer.exe"));
    startExplorer(QDir::toNativeSeparators(explorer), filePath);
}

} // namespace FileManager
