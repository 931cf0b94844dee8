/*
 * Shows the user guide, trying the file beside the program first and falling back to a modal
 * dialog filled from the copy in the resources.
 */
#include "app/GuideDialog.h"

#include "app/AppIdentity.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QUrl>
#include <QVBoxLayout>

QString guideFileName()
{
    return QStringLiteral("はじめにお読みください.txt");
}

QString guideText()
{
    QFile file(QStringLiteral(":/guide.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).replace(QLatin1String("@VERSION@"), appVersion());
}

void showGuide(QWidget *parent)
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(guideFileName());
    // openUrl returns false when the system could not open the file; the dialog below then takes
    // over, as it does for a missing file.
    if (QFileInfo(path).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("guideDialog"));
    dialog.setWindowTitle(QCoreApplication::translate("Guide", "使い方"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QPlainTextEdit(guideText(), &dialog);
    text->setObjectName(QStringLiteral("guideText"));
    text->setReadOnly(true);
    // The text lines up its lists with spaces, as Notepad shows it.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The Close button has the reject role, so the box reports it through rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Sized from the font, for 44 full-width characters across and 32 lines, with 80 pixels added
    // for what surrounds the text.
    const int lineWidth = text->fontMetrics().horizontalAdvance(QStringLiteral("あ")) * 44;
    dialog.resize(lineWidth + 80, text->fontMetrics().height() * 32);
    dialog.exec();
}
