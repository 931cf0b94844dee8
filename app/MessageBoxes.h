#pragma once

#include "engine/Compressor.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

// One button of a box: a standard one (its text is Qt's, in Qt's language) or one of the
// window's own texts.
struct BoxButton
{
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    QMessageBox::StandardButton standard = QMessageBox::NoButton;
};

// What a box with buttons asks.
struct BoxQuestion
{
    QMessageBox::Icon icon = QMessageBox::Question;
    QString text;
    QList<BoxButton> buttons;
    int defaultButton = -1; // index into buttons; -1: Qt's choice
    int escapeButton = -1;  // index into buttons; -1: Qt's choice
    // A check box under the text ("the rest too"), when not empty.
    QString checkText;
};

struct BoxAnswer
{
    int button = -1; // index into buttons; -1 when the box was closed from outside
    bool checked = false;
};

// Shows the box modally over parent and returns which button closed it. While it is open,
// *open points at it, so that the window can close it when what it asks about has ended.
BoxAnswer askWithButtons(QWidget *parent, const BoxQuestion &question,
                         QPointer<QMessageBox> *open = nullptr);

// The box of a failed job: the engine's message with the instruction that names the details
// button, and the details behind it.
void showFailureBox(QWidget *parent, const CompressResult &result);
