// Drives the real window through one job on a generated clip and saves what it shows at each
// stage: idle, the video chosen with a size limit and a resolution, running with a preview, the
// completion report and the window after it.
// With "--screen NAME" it saves only the whole screen while the job runs, as NAME.png (to show
// how the window fits a small or scaled screen), then stops the job.
#include "app/AppIdentity.h"
#include "app/MainWindow.h"
#include "app/QtTranslation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <functional>

namespace {

// Polls the condition on the GUI thread and pumps events between checks, so the window keeps
// working while main waits. The condition is tested before the deadline, so one that already holds
// returns true at once; false means that it was still unmet after timeoutMs, two minutes by
// default.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 120000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from spinning when no events are pending.
        QThread::msleep(10);
    }
    return true;
}

// Renders the widget itself rather than copying the screen, so windows lying over it don't show.
// The image format follows from the suffix of name, and the result is returned so that main can
// fold it into its exit code.
bool save(QWidget *widget, const QDir &folder, const QString &name)
{
    const QString path = folder.filePath(name);
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyApplicationIdentity();
    installQtTranslation();
    // The count is checked first, so argv[2] is read only when it exists.
    const bool screenOnly = argc == 4 && qstrcmp(argv[2], "--screen") == 0;
    if (argc != 2 && !screenOnly) {
        std::fprintf(stderr, "usage: kirimo_screenshots OUTPUT_FOLDER [--screen NAME]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Deletes the folder and the clip in it when main returns. It is declared before the window,
    // so it outlives it.
    QTemporaryDir work;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());

    const QString clip = work.filePath(QStringLiteral("旅行の動画.mp4"));
    QProcess make;
    // A 40-second test pattern at 30 frames per second gives 1200 Full HD frames, with a sine tone
    // as the sound track.
    make.start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                          "-loglevel",
                                          "error",
                                          "-y",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "testsrc2=s=1920x1080:r=30:d=40",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=d=40",
                                          "-c:v",
                                          "libx264",
                                          "-preset",
                                          "ultrafast",
                                          "-crf",
                                          "14",
                                          "-c:a",
                                          "aac",
                                          clip});
    // There is no time limit here. A false result covers an ffmpeg that can't be started, the exit
    // code one that ran and failed.
    if (!make.waitForFinished(-1) || make.exitCode() != 0) {
        std::fprintf(stderr, "could not make the clip\n");
        return 1;
    }

    MainWindow window;
    window.show();
    auto *status = window.findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *preview = window.findChild<QLabel *>(QStringLiteral("previewLabel"));
    auto *progress = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    auto *start = window.findChild<QPushButton *>(QStringLiteral("startButton"));
    if (!waitFor([&] { return status->text() == QStringLiteral("待機中"); }))
        return 1;
    // With --screen the save is skipped and ok starts as true.
    bool ok = screenOnly || save(&window, out, QStringLiteral("window-idle.png"));

    // The events hold only a pointer to this object, so it has to outlive both sendEvent calls.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(clip)});
    QDragEnterEvent enter(window.rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    // sendEvent returns after the handler has run, so the window sees the enter before the drop,
    // as in a real drag.
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(window.rect().center()), Qt::CopyAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);

    // The chosen video's line, and the job made with a size limit at a smaller resolution; the
    // whole-screen pictures keep the defaults.
    auto *info = window.findChild<QLabel *>(QStringLiteral("inputInfoLabel"));
    // Text ending in an ellipsis (U+2026) counts as not yet final, so the wait goes on until other
    // text replaces it.
    if (!waitFor([&] { return !info->text().isEmpty() && !info->text().endsWith(QChar(0x2026)); }))
        return 1;
    if (!screenOnly) {
        window.findChild<QComboBox *>(QStringLiteral("resolutionBox"))->setCurrentIndex(2);
        window.findChild<QCheckBox *>(QStringLiteral("sizeLimitCheck"))->setChecked(true);
        window.findChild<QSpinBox *>(QStringLiteral("sizeLimitSpin"))->setValue(25);
        QApplication::processEvents();
        // save stands on the left of && so that the picture is still taken after an earlier one
        // failed.
        ok = save(&window, out, QStringLiteral("window-options.png")) && ok;
    }

    // The completion box is modal: look at it from a timer while start's job runs.
    QTimer boxWatch;
    boxWatch.setInterval(50);
    QObject::connect(&boxWatch, &QTimer::timeout, &app, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopping first makes this run for one box only, and the stopped timer later tells main
        // that the box was handled.
        boxWatch.stop();
        ok = save(box, out, QStringLiteral("report-box.png")) && ok;
        box->button(QMessageBox::Ok)->click();
    });
    // Must run before the click below, because main can't act while a modal box holds control; the
    // box's own event loop still fires the timer.
    boxWatch.start();

    start->click();
    if (!waitFor([&] { return !preview->pixmap().isNull() && progress->value() > 350; }))
        return 1;
    if (screenOnly) {
        const QString path = out.filePath(QString::fromLocal8Bit(argv[3]) + QStringLiteral(".png"));
        // Window 0 means the whole screen the window is on, unlike save, which draws one widget.
        ok = window.screen()->grabWindow(0).save(path);
        std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
        boxWatch.stop();
        window.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        // The wait comes first in the &&, so the job is given time to stop even if the picture
        // failed; with ok false the result is then 1.
        return waitFor([&] { return start->isEnabled(); }) && ok ? 0 : 1;
    }
    ok = save(&window, out, QStringLiteral("window-running.png")) && ok;

    // An enabled start button alone isn't enough: the timer must also have stopped, which shows
    // that the report was found and its OK clicked.
    if (!waitFor([&] { return start->isEnabled() && !boxWatch.isActive(); }))
        return 1;
    ok = save(&window, out, QStringLiteral("window-done.png")) && ok;
    return ok ? 0 : 1;
}
