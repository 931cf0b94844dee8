// Run by the Wine tests outside the tests' settings isolation, in the build's own Wine prefix:
// the window keeps its settings where Kirimo keeps them, in the registry. The runner puts
// outputDir there first and reads quality back afterwards.
#include "app/AppIdentity.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyApplicationIdentity();
    const QSettings settings;
    std::printf("settings: %s\n", qUtf8Printable(settings.fileName()));
    if (settings.format() != QSettings::NativeFormat)
        return 1;
    // No ffmpeg: the window starts no probe.
    qputenv("PATH", QByteArray());

    MainWindow window;
    auto *outputDir = window.findChild<QLineEdit *>(QStringLiteral("outputDirEdit"));
    auto *quality = window.findChild<QComboBox *>(QStringLiteral("qualityBox"));
    if (!outputDir || !quality)
        return 2;
    std::printf("outputDirEdit: %s\n", qUtf8Printable(outputDir->text()));
    if (outputDir->text() != QStringLiteral("C:\\kirimo-out"))
        return 1;
    quality->setCurrentIndex(2);
    return 0;
}
