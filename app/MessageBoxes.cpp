/*
 * Builds the program's modal message boxes on the stack, runs them and translates Qt's button
 * pointers to and from indexes into the question's own list.
 */
#include "app/MessageBoxes.h"

#include "app/Display.h"
#include "app/InfoTexts.h"

#include <QCheckBox>
#include <QPushButton>

BoxAnswer askWithButtons(QWidget *parent, const BoxQuestion &question, QPointer<QMessageBox> *open)
{
    QMessageBox box(question.icon, QStringLiteral("Kirimo"), question.text, QMessageBox::NoButton,
                    parent);
    QList<QAbstractButton *> buttons;
    for (const BoxButton &button : question.buttons) {
        if (button.standard != QMessageBox::NoButton)
            buttons.append(box.addButton(button.standard));
        else
            buttons.append(box.addButton(button.text, button.role));
    }
    // An index outside the list, -1 included, gives null, and the box then keeps Qt's own default
    // or escape button.
    const auto pushButton = [&](int index) {
        return index >= 0 && index < buttons.size() ? qobject_cast<QPushButton *>(buttons.at(index))
                                                    : nullptr;
    };
    if (QPushButton *button = pushButton(question.defaultButton))
        box.setDefaultButton(button);
    if (QPushButton *button = pushButton(question.escapeButton))
        box.setEscapeButton(button);
    if (!question.checkText.isEmpty())
        box.setCheckBox(new QCheckBox(question.checkText, &box));
    if (open)
        *open = &box;
    box.exec();
    // The box dies with this function, so the caller's pointer is cleared as soon as exec()
    // returns.
    if (open)
        *open = nullptr;
    BoxAnswer answer;
    // indexOf() gives -1 when no listed button was clicked, for instance after done() from
    // outside.
    answer.button = int(buttons.indexOf(box.clickedButton()));
    answer.checked = box.checkBox() && box.checkBox()->isChecked();
    return answer;
}

void showFailureBox(QWidget *parent, const CompressResult &result)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kirimo"), QString(), QMessageBox::Ok,
                    parent);
    // Set before the buttons are searched, since this text is what makes Qt add the details
    // button. That button is not a standard one, which is how the loop recognises it; with no
    // details the fallback label stays.
    box.setDetailedText(result.details);
    // The instruction names the details button by the label Qt gave it, in whatever language
    // Qt's own texts are in.
    QString detailsButton = QMessageBox::tr("Show Details...");
    const QList<QPushButton *> buttons = box.findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (box.standardButton(button) == QMessageBox::NoButton)
            detailsButton = button->text();
    }
    box.setText(failureText(failureMessage(result), detailsButton, result.destinationProblem));
    box.exec();
}
