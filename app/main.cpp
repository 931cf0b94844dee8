#include "app/AppIdentity.h"
#include "app/MainWindow.h"
#include "app/QtTranslation.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyApplicationIdentity();
    installQtTranslation();

    MainWindow window;
    window.show();
    return app.exec();
}
