#include "app/AppIdentity.h"
#include "app/AppLook.h"
#include "app/MainWindow.h"
#include "app/QtTranslation.h"
#include "platform/StartFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyApplicationIdentity();
    applyApplicationLook();
    installQtTranslation();

#ifdef Q_OS_WIN
    // Run from inside the zip, the program would only find that ffmpeg.exe is missing; the
    // user has to extract the zip first.
    const QString folder = QCoreApplication::applicationDirPath();
    if (startedFromZipView(
            folder, QDir::tempPath(),
            QFileInfo::exists(QDir(folder).filePath(QStringLiteral("ffmpeg.exe"))))) {
        QMessageBox::warning(nullptr, QStringLiteral("Kirimo"),
                             QCoreApplication::translate(
                                 "main",
                                 "zip ファイルを展開（すべて展開）してから、展開したフォルダー"
                                 "の Kirimo.exe を開いてください。"));
        return 1;
    }
#endif

    MainWindow window;
    window.show();
    return app.exec();
}
