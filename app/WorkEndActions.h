#pragma once

#include "app/WorkEnd.h"
#include "platform/KeepAwake.h"
#include "platform/PowerControl.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QComboBox;
class QMessageBox;
class QSystemTrayIcon;
class QWidget;

// Brings the window to the front: shown again if it was minimised, raised and activated.
void bringToFront(QWidget *window);

// Tells the user that the work ended while the window was not in front: the taskbar button
// flashes, and a notification shows the text. clicked() when the user clicks it.
class WorkEndNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void notify(QWidget *window, const QString &text) = 0;
    // The notice is no longer needed: the window is in front again.
    virtual void withdraw() = 0;

signals:
    void clicked();
};

// The system's: QApplication::alert, and a message of a tray icon that is shown only while
// the notice is there. Where the desktop has no tray, the button's flash is all.
class TrayNotifier : public WorkEndNotifier
{
    Q_OBJECT

public:
    using WorkEndNotifier::WorkEndNotifier;

    void notify(QWidget *window, const QString &text) override;
    void withdraw() override;

private:
    QSystemTrayIcon *tray = nullptr;
};

// What happens when the work of the window ends: the choice beside 圧縮開始 of sleep or
// shut-down for this run, the countdown before it, and the notice while the window is not in
// front. The choice is never stored, and goes back to 何もしない at every end of work.
class WorkEndActions : public QObject
{
    Q_OBJECT

public:
    // Seconds of the countdown before the computer sleeps or shuts down.
    static constexpr int CountdownSeconds = 60;

    // window: the program's window, parent of the boxes and what the notice brings back.
    explicit WorkEndActions(QWidget *window);
    ~WorkEndActions() override;

    // The label and the choice, to be placed beside 圧縮開始.
    QWidget *choiceWidget();

    // Without one, the computer is never put to sleep or shut down (the boxes say so).
    void setPowerControl(std::unique_ptr<PowerControl> power);
    void setKeepAwake(std::unique_ptr<KeepAwake> keepAwake);
    void setNotifier(WorkEndNotifier *notifier);
    // The length of one second of the countdown.
    void setCountdownTick(int msecs);

    PowerAction chosen() const;

    // The window's job or run has ended, its report not yet shown: the report comes first,
    // and the countdown is opened over it once the event loop turns.
    void workEnded(const WorkOutcome &outcome, bool closing);

signals:
    // The countdown ran out or was cut short by its button, and the request was made.
    void powerRequested(PowerAction action, bool accepted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startCountdown(PowerAction action);
    void tick();
    void countdownFinished(PowerAction action, bool actNow);
    void act(PowerAction action);

    QWidget *window;
    QWidget *choice = nullptr;
    QComboBox *choiceBox = nullptr;
    std::unique_ptr<PowerControl> power;
    std::unique_ptr<KeepAwake> keepAwake;
    WorkEndNotifier *notifier = nullptr;
    QPointer<QMessageBox> countdown;
    QTimer ticker;
    PowerAction countdownAction = PowerAction::None;
    int remaining = 0;
};
