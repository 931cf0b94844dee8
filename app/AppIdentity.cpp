/*
 * Fills in the application-wide properties through static setters, taking the version from the
 * KIRIMO_VERSION macro and the icon from the embedded resources.
 */
#include "app/AppIdentity.h"

#include <QApplication>
#include <QIcon>

void applyApplicationIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Kirimo"));
    QApplication::setOrganizationName(QStringLiteral("Kirimo"));
    QApplication::setApplicationVersion(appVersion());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app_icon.ico")));
}
