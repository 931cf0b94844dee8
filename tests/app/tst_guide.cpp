#include "app/AppIdentity.h"
#include "app/GuideDialog.h"
#include "app/MainWindow.h"
#include "encoders/Encoder.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

// ヘルプ → 使い方: the guide beside the program opens in the system's viewer; without it the
// same text shows in a window. The text covers what the window really offers.
class tst_Guide : public QObject
{
    Q_OBJECT

public slots:
    void recordOpenedUrl(const QUrl &url) { opened.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void opensTheFileBesideTheProgram();
    void showsTheTextWithoutTheFile();
    void namesWhatTheWindowOffers();

private:
    QAction *guideAction();

    QTemporaryDir settings;
    std::unique_ptr<MainWindow> window;
    QList<QUrl> opened;
};

void tst_Guide::initTestCase()
{
    applyApplicationIdentity();
    QVERIFY(settings.isValid());
    TestSupport::isolateSettings(settings.path());
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "recordOpenedUrl");
    window = std::make_unique<MainWindow>();
}

void tst_Guide::cleanupTestCase()
{
    window.reset();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    TestSupport::verifyClean();
}

void tst_Guide::cleanup()
{
    QFile::remove(QDir(QCoreApplication::applicationDirPath()).filePath(guideFileName()));
    opened.clear();
}

QAction *tst_Guide::guideAction()
{
    auto *help = window->findChild<QMenu *>(QStringLiteral("helpMenu"));
    if (!help || help->actions().isEmpty())
        return nullptr;
    // The first entry of the menu.
    QAction *first = help->actions().first();
    return first->text() == QStringLiteral("使い方(&U)") ? first : nullptr;
}

void tst_Guide::opensTheFileBesideTheProgram()
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(guideFileName());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\xef\xbb\xbftext\r\n");
    file.close();

    QAction *guide = guideAction();
    QVERIFY(guide);
    guide->trigger();
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Guide::showsTheTextWithoutTheFile()
{
    QAction *guide = guideAction();
    QVERIFY(guide);
    QString shown;
    QString title;
    QTimer::singleShot(0, this, [&] {
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        if (auto *text = dialog->findChild<QPlainTextEdit *>(QStringLiteral("guideText")))
            shown = text->toPlainText();
        dialog->reject();
    });
    guide->trigger();
    QVERIFY(opened.isEmpty());
    QCOMPARE(title, QStringLiteral("使い方"));
    QCOMPARE(shown, guideText());
    QVERIFY(
        shown.startsWith(QStringLiteral("Kirimo %1 はじめにお読みください\n").arg(appVersion())));
    QVERIFY(!shown.contains(QLatin1String("@VERSION@")));
    QVERIFY(shown.contains(QStringLiteral("Kirimo-%1 フォルダー").arg(appVersion())));
}

void tst_Guide::namesWhatTheWindowOffers()
{
    const QString text = guideText();
    QVERIFY(!text.isEmpty());
    QStringList missing;
    const auto expect = [&](QString words) {
        words.remove(QLatin1Char('&'));
        if (words.endsWith(QLatin1Char(':')))
            words.chop(1);
        if (!words.isEmpty() && !text.contains(words))
            missing.append(words);
    };
    // Every row of the window's form, and every choice of its boxes, as the window names them.
    const QList<QFormLayout *> forms = window->findChildren<QFormLayout *>();
    QVERIFY(!forms.isEmpty());
    for (QFormLayout *form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole)) {
                if (auto *label = qobject_cast<QLabel *>(item->widget()))
                    expect(label->text());
            }
        }
    }
    for (const char *name : {"qualityBox", "resolutionBox", "workEndBox"}) {
        auto *box = window->findChild<QComboBox *>(QString::fromLatin1(name));
        QVERIFY(box);
        for (int i = 0; i < box->count(); ++i)
            expect(box->itemText(i));
    }
    for (const char *name : {"resolutionCaption", "sizeLimitCheck", "startButton", "cancelButton",
                             "outputResetButton", "inputBrowseButton"}) {
        auto *widget = window->findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(widget, name);
        expect(widget->property("text").toString());
    }
    for (const Encoder encoder : allEncoders())
        expect(encoderDisplayName(encoder));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

QTEST_MAIN(tst_Guide)
#include "tst_guide.moc"
