#include "app/AppIdentity.h"
#include "app/AppLook.h"
#include "app/MainWindow.h"
#include "app/OpenArguments.h"
#include "app/QtTranslation.h"
#include "app/WorkEndActions.h"
#include "platform/PowerControl.h"
#include "platform/SingleInstance.h"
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

    // Files dropped on the program's icon, opened with it or sent to it; a second start hands
    // them to the window that is already open and ends.
    const OpenArguments opened = openArguments(QCoreApplication::arguments().mid(1));
    SingleInstance instance(userInstanceName());
    if (instance.start(opened.all()) == SingleInstance::Role::HandedOver)
        return 0;

    MainWindow window;
    window.setPowerControl(systemPowerControl());
    QObject::connect(&instance, &SingleInstance::openRequested, &window,
                     [&window](const QStringList &paths) {
                         bringToFront(&window);
                         window.openPaths(paths);
                     });
    window.show();
    if (!opened.isEmpty())
        window.openPaths(opened.all());
    return app.exec();
}
