#include "app/MainWindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kirimo"));
    QApplication::setOrganizationName(QStringLiteral("Kirimo"));
    QApplication::setApplicationVersion(QStringLiteral(KIRIMO_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app_icon.ico")));

    MainWindow window;
    window.show();
    return app.exec();
}
