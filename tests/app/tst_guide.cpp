#include "app/AppIdentity.h"
#include "app/Display.h"
#include "app/GuideDialog.h"
#include "app/InfoTexts.h"
#include "app/MainWindow.h"
#include "encoders/Encoder.h"
#include "encoders/EncoderProbe.h"
#include "engine/CommandLine.h"
#include "engine/Containers.h"
#include "engine/SizeTarget.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// The guide as running text: its lines are broken by hand, so a phrase may go on in the next
// (indented) line.
QString runningGuide()
{
    static const QRegularExpression lineBreak(QStringLiteral("\\n[ 　]*"));
    return guideText().replace(lineBreak, QString());
}

// The sentences of the running guide that contain words.
QStringList sentencesWith(const QString &words)
{
    QStringList found;
    const QStringList sentences = runningGuide().split(QStringLiteral("。"));
    for (const QString &sentence : sentences) {
        if (sentence.contains(words))
            found.append(sentence);
    }
    return found;
}

// The encoders of the whole table (those of Windows too) that a sentence names.
QList<Encoder> encodersNamedIn(const QStringList &sentences)
{
    QList<Encoder> named;
    for (const EncoderSpec &row : encoderTable()) {
        for (const QString &sentence : sentences) {
            if (sentence.contains(row.label) && !named.contains(row.encoder))
                named.append(row.encoder);
        }
    }
    return named;
}

qint64 numberIn(QString digits)
{
    return digits.remove(QLatin1Char(',')).toLongLong();
}

} // namespace

// ヘルプ → 使い方: the guide beside the program opens in the system's viewer; without it the
// same text shows in a window. The text covers what the window really offers and says of the
// size limit what the code does.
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
    void usingFirstThenTheZip();
    void megabytesAsCounted();
    void limitAsACap();
    void reasonsAndNamesAsShown();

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
    const QString text = runningGuide();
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
                             "outputResetButton", "inputBrowseButton", "sizeChoice10",
                             "sizeChoice25", "sizeChoice50", "sizeChoice100", "sizeChoice500"}) {
        auto *widget = window->findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(widget, name);
        expect(widget->property("text").toString());
    }
    for (const Encoder encoder : allEncoders())
        expect(encoderDisplayName(encoder));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

// Using Kirimo comes first, the zip's steps at the end; the headings need no underline that
// only lines up in a fixed-width font.
void tst_Guide::usingFirstThenTheZip()
{
    const QString text = guideText();
    // A heading is a line of its own.
    const auto heading = [&text](const char *name) {
        return text.indexOf(QStringLiteral("\n%1\n").arg(QString::fromUtf8(name)));
    };
    const qsizetype oneVideo = heading("■ 動画を 1 本圧縮する");
    const qsizetype zip = heading("■ Windows 版の始め方");
    QVERIFY(oneVideo > 0);
    QVERIFY(zip > oneVideo);
    QVERIFY(text.indexOf(QStringLiteral("すべて展開")) > zip);
    for (const char *name :
         {"■ 何本かまとめて圧縮する", "■ サイズの上限", "■ 中止したとき", "■ 保存される場所"}) {
        const qsizetype at = heading(name);
        QVERIFY2(at > oneVideo && at < zip, name);
    }
    static const QRegularExpression underline(QStringLiteral("^[ \\t]*[=\\-─━]{3,}[ \\t]*$"),
                                              QRegularExpression::MultilineOption);
    QVERIFY2(!underline.match(text).hasMatch(), qPrintable(underline.match(text).captured()));
}

// What the guide says a megabyte is, and the example it gives, are what the limit and the
// window count.
void tst_Guide::megabytesAsCounted()
{
    const QString text = runningGuide();
    static const QRegularExpression limitMb(QStringLiteral("1 MB は ([0-9,]+) バイト"));
    int claims = 0;
    for (auto it = limitMb.globalMatch(text); it.hasNext(); ++claims)
        QCOMPARE(numberIn(it.next().captured(1)), BytesPerMb);
    QVERIFY(claims > 0);

    static const QRegularExpression example(
        QStringLiteral("(\\d+) MB の上限なら、圧縮した動画は ?([0-9,]+) バイト以下"));
    const QRegularExpressionMatch limit = example.match(text);
    QVERIFY(limit.hasMatch());
    const int mb = limit.captured(1).toInt();
    const qint64 bytes = numberIn(limit.captured(2));
    QCOMPARE(bytes, mb * BytesPerMb);
    QVERIFY(!exceedsLimit(mb, bytes));
    QVERIFY(exceedsLimit(mb, bytes + 1));

    // The window shows that many bytes as the guide says it does.
    static const QRegularExpression shown(
        QStringLiteral("（([0-9,]+) バイトなら ([0-9.]+ [KMG]B)）"));
    const QRegularExpressionMatch size = shown.match(text);
    QVERIFY(size.hasMatch());
    QCOMPARE(numberIn(size.captured(1)), bytes);
    QCOMPARE(formatSize(bytes), size.captured(2));
    static const QRegularExpression windowMb(QStringLiteral("1 MB を ([0-9,]+) バイトとして表示"));
    const QRegularExpressionMatch unit = windowMb.match(text);
    QVERIFY(unit.hasMatch());
    QCOMPARE(formatSize(numberIn(unit.captured(1)) * 10), QStringLiteral("10.0 MB"));

    // The range the guide gives is the one the window's box takes.
    static const QRegularExpression range(QStringLiteral("(\\d+)〜(\\d+) MB で指定"));
    const QRegularExpressionMatch bounds = range.match(text);
    QVERIFY(bounds.hasMatch());
    auto *spin = window->findChild<QSpinBox *>(QStringLiteral("sizeLimitSpin"));
    QVERIFY(spin);
    QCOMPARE(bounds.captured(1).toInt(), spin->minimum());
    QCOMPARE(bounds.captured(2).toInt(), spin->maximum());
}

// The limit caps the chosen quality: the guide names exactly the encoders whose arguments under
// a limit do not follow the quality, and those that reach a size in two passes.
void tst_Guide::limitAsACap()
{
    QList<Encoder> qualityIgnored;
    QList<Encoder> twoPasses;
    for (const EncoderSpec &row : encoderTable()) {
        // A two-pass encoder's first run under a limit is the one at the quality level.
        const LimitPass pass =
            usesTwoPasses(row.encoder) ? LimitPass::AtQuality : LimitPass::Single;
        const QStringList high = targetVideoArguments(row.encoder, 0, 2000, pass, QString());
        const QStringList small = targetVideoArguments(row.encoder, 2, 2000, pass, QString());
        QVERIFY(!high.isEmpty());
        if (high == small)
            qualityIgnored.append(row.encoder);
        if (usesTwoPasses(row.encoder)) {
            twoPasses.append(row.encoder);
            // That run is the very encode of a job without a limit.
            QCOMPARE(high, videoArguments(row.encoder, 0));
        }
    }
    QVERIFY(qualityIgnored.size() < encoderTable().size());

    QVERIFY(runningGuide().contains(QStringLiteral("画質の選択もそのまま使われます")));
    QCOMPARE(encodersNamedIn(sentencesWith(QStringLiteral("画質の選択は使われず"))),
             qualityIgnored);
    QCOMPARE(encodersNamedIn(sentencesWith(QStringLiteral("2 回に分けて"))), twoPasses);
    // Nowhere does it say that the quality is not used with a limit at all.
    QVERIFY(!runningGuide().contains(QStringLiteral("「画質」の選択は使われません")));
}

// The reasons in the encoder box and the result's name, as the guide quotes them.
void tst_Guide::reasonsAndNamesAsShown()
{
    const QString text = runningGuide();
    const auto reason = [](Encoder encoder, EncoderState state) {
        const QString entry = encoderEntryText(encoder, state, true);
        return entry.mid(entry.indexOf(QStringLiteral(" ― ")) + 3);
    };
    for (const QString &quoted : {reason(Encoder::Nvenc, EncoderState::Failed),
                                  reason(Encoder::Amf, EncoderState::NotInFfmpeg)})
        QVERIFY2(text.contains(QStringLiteral("「%1」").arg(quoted)), qPrintable(quoted));

    QCOMPARE(QFileInfo(outputPathFor(QStringLiteral("/v/旅行.mkv"), QString())).fileName(),
             QStringLiteral("旅行_compressed.mkv"));
    QVERIFY(text.contains(QStringLiteral("「元の名前_compressed.拡張子」")));
    static const QRegularExpression changed(
        QStringLiteral("（(\\w+) など一部の形式は (\\w+) になります）"));
    const QRegularExpressionMatch other = changed.match(text);
    QVERIFY(other.hasMatch());
    QCOMPARE(outputExtension(other.captured(1)), other.captured(2));
}

QTEST_MAIN(tst_Guide)
#include "tst_guide.moc"
