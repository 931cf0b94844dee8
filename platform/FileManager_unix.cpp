/*
 * Shows a file by asking the session bus's file manager to select it, and falls back to opening
 * its folder through QDesktopServices. The fallback runs at once when the bus is not connected, or
 * later from the reply handler when the call fails. Outside Linux the folder is simply opened.
 */
#include "platform/FileManager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QObject>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace FileManager {

void showFile(const QString &filePath, QObject *context)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
#ifdef Q_OS_LINUX
    // The desktop's file manager shows the folder with the file selected; without one, the
    // folder is opened by the default handler.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs rather than paths, so the file path is converted first.
    call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    // With context as receiver the handler cannot run once context is destroyed; the watcher is
    // its child and goes too.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [folder](QDBusPendingCallWatcher *pending) {
                         if (pending->isError())
                             QDesktopServices::openUrl(folder);
                         pending->deleteLater();
                     });
#else
    Q_UNUSED(context)
    QDesktopServices::openUrl(folder);
#endif
}

} // namespace FileManager
