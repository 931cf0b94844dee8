// Runs one job in the real window and waits to be told to end by the system.
//   termhelper INPUT
// Prints "running" on standard output once the job has made progress; its exit code is the
// program's own.
#include "app/AppIdentity.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyApplicationIdentity();
    if (argc != 2)
        return 2;

    MainWindow window;
    window.show();
    auto *status = window.findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *progress = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    auto *start = window.findChild<QPushButton *>(QStringLiteral("startButton"));

    bool started = false;
    bool announced = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (!started && status->text() == QStringLiteral("待機中") && start->isEnabled()) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]))});
            const QPoint centre = window.rect().center();
            QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &enter);
            QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &drop);
            start->click();
            started = true;
        } else if (started && !announced && progress->value() > 100) {
            std::fputs("running\n", stdout);
            std::fflush(stdout);
            announced = true;
        }
    });
    poll.start();
    return app.exec();
}
