/*
 * Carries out what follows the end of work: the choice of power action, a notice when the window
 * is not active, and a cancellable countdown. workEnded() reads the choice and defers
 * startCountdown() to the event loop. The timer then drives tick(), and the box's finished signal,
 * however the box ends, leads through countdownFinished() to act() if the action is to go ahead.
 * The keep-awake hold spans this path: workEnded() takes it and countdownFinished() releases it
 * before any power request.
 */
#include "app/WorkEndActions.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

void bringToFront(QWidget *window)
{
    // show() alone would leave a minimised window minimised.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void TrayNotifier::notify(QWidget *window, const QString &text)
{
    // Comes before the tray check, so the window is alerted even where no message can be shown.
    QApplication::alert(window);
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
        return;
    // Made at the first notice and kept for later ones; as a child of the notifier it is freed
    // with it.
    if (!tray) {
        tray = new QSystemTrayIcon(window->windowIcon(), this);
        tray->setToolTip(QStringLiteral("Kirimo"));
        connect(tray, &QSystemTrayIcon::messageClicked, this, &WorkEndNotifier::clicked);
        connect(tray, &QSystemTrayIcon::activated, this, &WorkEndNotifier::clicked);
    }
    // Windows shows a message only for an icon that is in the tray.
    tray->show();
    tray->showMessage(QStringLiteral("Kirimo"), text, window->windowIcon());
}

void TrayNotifier::withdraw()
{
    if (tray)
        tray->hide();
}

WorkEndActions::WorkEndActions(QWidget *window)
    : QObject(window)
    , window(window)
    , keepAwake(systemKeepAwake())
{
    setNotifier(new TrayNotifier(this));
    ticker.setInterval(1000);
    connect(&ticker, &QTimer::timeout, this, &WorkEndActions::tick);
    // Lets eventFilter() see the window being activated, which withdraws the notice.
    window->installEventFilter(this);
}

WorkEndActions::~WorkEndActions()
{
    if (countdown && keepAwake)
        keepAwake->release();
}

QWidget *WorkEndActions::choiceWidget()
{
    if (choice)
        return choice;
    choice = new QWidget(window);
    auto *layout = new QHBoxLayout(choice);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(workEndChoiceLabel(), choice);
    choiceBox = new QComboBox(choice);
    choiceBox->setObjectName(QStringLiteral("workEndBox"));
    // The texts must stand in the order of the PowerAction values, because chosen() casts the
    // index straight to the enum.
    choiceBox->addItems(workEndChoiceTexts());
    label->setBuddy(choiceBox);
    layout->addWidget(label);
    layout->addWidget(choiceBox);
    return choice;
}

void WorkEndActions::setPowerControl(std::unique_ptr<PowerControl> newPower)
{
    power = std::move(newPower);
}

void WorkEndActions::setKeepAwake(std::unique_ptr<KeepAwake> newKeepAwake)
{
    // During a countdown the hold moves over: the old object releases it before it is replaced,
    // and the new one takes it.
    if (countdown && keepAwake)
        keepAwake->release();
    keepAwake = std::move(newKeepAwake);
    if (countdown && keepAwake)
        keepAwake->hold();
}

void WorkEndActions::setNotifier(WorkEndNotifier *newNotifier)
{
    // Only a notifier that is a child of this object is deleted here; one with another parent
    // stays its owner's business.
    if (notifier && notifier->parent() == this)
        delete notifier;
    notifier = newNotifier;
    connect(notifier, &WorkEndNotifier::clicked, this, [this] {
        notifier->withdraw();
        bringToFront(window);
    });
}

void WorkEndActions::setCountdownTick(int msecs)
{
    ticker.setInterval(msecs);
}

PowerAction WorkEndActions::chosen() const
{
    return choiceBox ? PowerAction(choiceBox->currentIndex()) : PowerAction::None;
}

void WorkEndActions::workEnded(const WorkOutcome &outcome, bool closing)
{
    // Read before the reset below, which would turn the choice into None.
    const PowerAction action = powerActionAfter(chosen(), outcome, closing);
    // For this run only: whatever came of it, the next run starts from 何もしない.
    if (outcome.ranAnything() && choiceBox)
        choiceBox->setCurrentIndex(int(PowerAction::None));
    if (closing)
        return;
    if (outcome.ranAnything() && (!window->isActiveWindow() || window->isMinimized()))
        notifier->notify(window, workEndNoticeText(outcome));
    if (action == PowerAction::None)
        return;
    // The computer stays awake from now on until the countdown is over.
    if (keepAwake)
        keepAwake->hold();
    // The action is captured by value because the combo box has already been reset.
    QTimer::singleShot(0, this, [this, action] { startCountdown(action); });
}

void WorkEndActions::startCountdown(PowerAction action)
{
    remaining = CountdownSeconds;
    countdownAction = action;
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Kirimo"),
                                countdownText(action, remaining), QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("powerCountdown"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QPushButton *now = box->addButton(actNowText(action), QMessageBox::AcceptRole);
    now->setObjectName(QStringLiteral("actNowButton"));
    QPushButton *cancel = box->addButton(tr("キャンセル"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelCountdownButton"));
    // Enter and Esc both cancel, so a stray key press does not start the action.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Handles all endings of the box. After a timeout no button was clicked, but remaining is 0,
    // so the action goes ahead; Cancel with 35 seconds left gives false.
    connect(box, &QMessageBox::finished, this, [this, box, now, action] {
        countdownFinished(action, remaining <= 0 || box->clickedButton() == now);
    });
    countdown = box;
    // open() returns at once, unlike exec(), so the ticker can start right after it.
    box->open();
    ticker.start();
}

void WorkEndActions::tick()
{
    if (!countdown) {
        ticker.stop();
        return;
    }
    // From 60, the first tick shows 59, the 59th shows 1, and the 60th closes the box.
    --remaining;
    if (remaining > 0) {
        countdown->setText(countdownText(countdownAction, remaining));
        return;
    }
    countdown->done(QMessageBox::Accepted);
}

void WorkEndActions::countdownFinished(PowerAction action, bool actNow)
{
    ticker.stop();
    // Let go first: logind's sleep inhibitor would hold up the computer's own request.
    if (keepAwake)
        keepAwake->release();
    if (actNow)
        act(action);
}

void WorkEndActions::act(PowerAction action)
{
    // Without a power control accepted is false, and the user gets the same warning as for a
    // refused request.
    const bool accepted = power && power->request(action);
    emit powerRequested(action, accepted);
    if (accepted)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kirimo"),
                                powerFailedText(action), QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("powerFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool WorkEndActions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && event->type() == QEvent::WindowActivate && notifier)
        notifier->withdraw();
    // The event is only watched; the base class lets it go on to the window.
    return QObject::eventFilter(watched, event);
}
