#include "app/AppIdentity.h"
#include "app/MainWindow.h"
#include "app/QtTranslation.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>

#include <memory>

// Qt's own texts: with qtbase_ja installed the standard buttons of the window's boxes read in
// Japanese; without it they stay English and start-up says nothing. Either way the failure
// box's instruction names the details button that the box really has.
class tst_Translation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void folder();
    void boxes_data();
    void boxes();

private:
    // What the next modal message box showed; it is then answered with No or OK.
    struct Seen
    {
        QString text;
        QStringList buttons;
        // The button named in the text between 「 and 」, its label after a click, and
        // whether the click showed the details.
        QString namedButton;
        bool namedButtonFound = false;
        QString namedButtonAfterClick;
        bool detailsShown = false;
    };
    void watchNextBox(Seen *seen);
    void makeWindow();
    template <typename T> T *child(const char *name)
    {
        return TestSupport::namedChild<T>(window.get(), name);
    }

    QTemporaryDir settingsDir;
    QTemporaryDir work;
    QTemporaryDir fakePath;
    QTemporaryDir noTranslations;
    std::unique_ptr<MainWindow> window;
    QTranslator *translator = nullptr;
};

void tst_Translation::initTestCase()
{
    applyApplicationIdentity();
    TestSupport::watchProcessWarnings();
    QVERIFY(settingsDir.isValid());
    QVERIFY(work.isValid());
    QVERIFY(fakePath.isValid());
    QVERIFY(noTranslations.isValid());
    TestSupport::isolateSettings(settingsDir.path());
    QVERIFY(TestSupport::installProgram(QStringLiteral(KIRIMO_FAKE_FFMPEG),
                                        fakePath.filePath(TestSupport::ffmpegFileName())));
    // Every encoder passes its test; the file reads as a video, and the job then fails.
    qputenv("KIRIMO_FAKE_SCENARIO_TEXT",
            "[probe]\nexit 0\n"
            "[inspect]\nerr Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'clip.mp4':\n"
            "err   Duration: 00:00:10.00, start: 0.0\n"
            "err   Stream #0:0: Video: h264 (High), yuv420p(progressive), 320x240, 25 fps\n"
            "exit 1\n"
            "[encode]\nerr broken input\nexit 1\n");
    qputenv("PATH", fakePath.path().toLocal8Bit());
}

void tst_Translation::cleanup()
{
    window.reset();
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    TestSupport::verifyClean();
}

void tst_Translation::folder()
{
    // Debian's qt6-translations-l10n puts the file where start-up looks for it.
    QVERIFY2(QFile::exists(QDir(qtTranslationsFolder()).filePath(QStringLiteral("qtbase_ja.qm"))),
             "qtbase_ja.qm is missing: install qt6-translations-l10n");
}

void tst_Translation::watchNextBox(Seen *seen)
{
    auto *poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, poll, [poll, seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        seen->text = box->text();
        const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
        for (QPushButton *button : buttons)
            seen->buttons.append(button->text());

        const QRegularExpressionMatch quoted =
            QRegularExpression(QStringLiteral("「([^」]+)」")).match(box->text());
        seen->namedButton = quoted.captured(1);
        for (QPushButton *button : buttons) {
            if (quoted.hasMatch() && button->text() == seen->namedButton) {
                seen->namedButtonFound = true;
                button->click();
                seen->namedButtonAfterClick = button->text();
                const QList<QTextEdit *> edits = box->findChildren<QTextEdit *>();
                for (const QTextEdit *edit : edits)
                    seen->detailsShown = seen->detailsShown || edit->isVisible();
            }
        }
        if (QAbstractButton *no = box->button(QMessageBox::No))
            no->click();
        else if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
    poll->start();
}

void tst_Translation::makeWindow()
{
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("statusLabel")->text(), QStringLiteral("待機中"),
                              60000);
}

void tst_Translation::boxes_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QStringList>("questionButtons");
    QTest::addColumn<QString>("showDetails");
    QTest::addColumn<QString>("hideDetails");
    QTest::newRow("qtbase_ja installed")
        << true << QStringList{QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}
        << QStringLiteral("詳細を表示...") << QStringLiteral("詳細を隠す...");
    QTest::newRow("qtbase_ja missing")
        << false << QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}
        << QStringLiteral("Show Details...") << QStringLiteral("Hide Details...");
}

void tst_Translation::boxes()
{
    QFETCH(bool, present);
    QFETCH(QStringList, questionButtons);
    QFETCH(QString, showDetails);
    QFETCH(QString, hideDetails);

    const QString folder = present ? qtTranslationsFolder() : noTranslations.path();
    QList<QString> messages;
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    static QList<QString> *sink = nullptr;
    sink = &messages;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        sink->append(message);
    });
    translator = installQtTranslation(folder);
    qInstallMessageHandler(previous);
    QCOMPARE(translator != nullptr, present);
    QCOMPARE(messages, QList<QString>());

    // The overwrite question: an input whose result is already there.
    const QString input = work.filePath(QStringLiteral("clip.mp4"));
    const QString output = work.filePath(QStringLiteral("clip_compressed.mp4"));
    for (const QString &path : {input, output}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("stand-in");
    }
    makeWindow();
    child<QLineEdit>("inputEdit")->setText(input);
    Seen question;
    watchNextBox(&question);
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QVERIFY(question.text.startsWith(QStringLiteral("同じ名前のファイルがすでにあります。")));
    QCOMPARE(question.buttons, questionButtons);
    QVERIFY(child<QPushButton>("startButton")->isEnabled());

    // The failure box: its instruction names its details button, which shows the details.
    QVERIFY(QFile::remove(output));
    Seen failure;
    watchNextBox(&failure);
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!failure.text.isEmpty(), 30000);
    QVERIFY2(failure.namedButtonFound, qPrintable(failure.text));
    QCOMPARE(failure.namedButton, showDetails);
    QCOMPARE(failure.namedButtonAfterClick, hideDetails);
    QVERIFY(failure.detailsShown);
    QCOMPARE(failure.text,
             QStringLiteral("使えるすべての方式で圧縮に失敗しました。\n\n動画が壊れているか、対応"
                            "していない形式の可能性があります。「%1」で原因を確認できます。")
                 .arg(showDetails));
    // The job has ended; the file is read again after its failure, and once that reading says
    // it is a video, it can be tried again.
    QTRY_VERIFY(!child<QPushButton>("cancelButton")->isEnabled());
    QTRY_VERIFY(child<QPushButton>("startButton")->isEnabled());
}

QTEST_MAIN(tst_Translation)
#include "tst_translation.moc"
