/*
 * Checks the resolution and size-limit controls of MainWindow, and how their values travel to and
 * from QSettings. Tests find the controls by object name, change them as a user or stored settings
 * would, then read back either the controls or a fresh QSettings object. The window and the
 * settings directory are shared members: init() points the settings at a new directory before a
 * test builds its window, and cleanup() destroys that window afterwards. Since the settings are
 * read when a window is built, a test has to store values before building it.
 */
#include "app/AppIdentity.h"
#include "app/InfoTexts.h"
#include "app/MainWindow.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The resolution and size-limit rows of the window and the settings behind them. No ffmpeg is
// on PATH: these are about the controls alone.
class tst_SizeOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rows();
    void limitKeepsTheQuality();
    void quickChoices();
    void defaultsWriteNothing();
    void storedOptions_data();
    void storedOptions();
    void changesAreStored();

private:
    // Looks in the current window, so one has to exist first. Pointers it returned dangle once
    // window is reset or replaced.
    template <typename T> T *child(const char *name)
    {
        return TestSupport::namedChild<T>(window.get(), name);
    }
    QList<QPushButton *> quickButtons()
    {
        QList<QPushButton *> buttons;
        // A limit of 10 looks up "sizeChoice10", and the buttons come back in the order of
        // commonSizeLimits(). The temporary string behind qPrintable() lives until the whole
        // append() statement ends, so the name stays valid during the lookup.
        for (const int mb : commonSizeLimits())
            buttons.append(child<QPushButton>(qPrintable(QStringLiteral("sizeChoice%1").arg(mb))));
        return buttons;
    }

    // A pointer, so that init() can swap in a new directory; the old one is deleted with its
    // contents. The window is declared last and so is destroyed first, while both directories
    // still exist.
    std::unique_ptr<QTemporaryDir> settingsDir;
    QTemporaryDir emptyPath;
    std::unique_ptr<MainWindow> window;
};

void tst_SizeOptions::initTestCase()
{
    applyApplicationIdentity();
    TestSupport::watchProcessWarnings();
    QVERIFY(emptyPath.isValid());
    TestSupport::setPathVariable({emptyPath.path()});
}

void tst_SizeOptions::init()
{
    // Qt Test calls init() before each data row too, so no row of storedOptions() sees what an
    // earlier row stored.
    settingsDir = std::make_unique<QTemporaryDir>();
    QVERIFY(settingsDir->isValid());
    TestSupport::isolateSettings(settingsDir->path());
}

void tst_SizeOptions::cleanup()
{
    // A failed QVERIFY or QCOMPARE leaves the test function early, so the window is destroyed here
    // and not at the end of the tests. It goes before verifyClean(), which then also covers its
    // destruction.
    window.reset();
    TestSupport::verifyClean();
}

void tst_SizeOptions::rows()
{
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    auto *resolution = child<QComboBox>("resolutionBox");
    QCOMPARE(resolution->count(), 4);
    const QStringList labels{"元のまま", "1080p", "720p", "480p"};
    // The item data is the height in lines, with 0 for keeping the original. This number is what
    // gets stored, not the index.
    const QList<int> values{0, 1080, 720, 480};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(resolution->itemText(i), labels.at(i));
        QCOMPARE(resolution->itemData(i).toInt(), values.at(i));
    }
    QCOMPARE(resolution->currentIndex(), 0);
    QCOMPARE(child<QLabel>("resolutionCaption")->text(), QStringLiteral("解像度:"));
    QCOMPARE(child<QLabel>("resolutionCaption")->buddy(), resolution);
    QVERIFY(resolution->isEnabled());

    auto *check = child<QCheckBox>("sizeLimitCheck");
    auto *spin = child<QSpinBox>("sizeLimitSpin");
    QCOMPARE(check->text(), QStringLiteral("指定する"));
    QVERIFY(!check->isChecked());
    QVERIFY(check->isEnabled());
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 100000);
    QCOMPARE(spin->value(), 25);
    QCOMPARE(spin->text(), QStringLiteral("25 MB"));
    QVERIFY(!spin->isEnabled());
    const QStringList quick{"10 MB", "25 MB", "50 MB", "100 MB", "500 MB"};
    // Compared before the loop, because QList::at() needs an index within the list.
    QCOMPARE(quickButtons().size(), quick.size());
    for (int i = 0; i < quick.size(); ++i) {
        QCOMPARE(quickButtons().at(i)->text(), quick.at(i));
        QVERIFY(!quickButtons().at(i)->isEnabled());
    }
    QVERIFY(child<QComboBox>("qualityBox")->isEnabled());

    // The rows' labels; the info line under the input row is empty until a video is chosen.
    QStringList captions;
    const QList<QLabel *> all = window->findChildren<QLabel *>();
    for (const QLabel *label : all)
        captions.append(label->text());
    QVERIFY(captions.contains(QStringLiteral("サイズの上限:")));
    QVERIFY(child<QLabel>("inputInfoLabel")->text().isEmpty());
    QVERIFY(child<QLabel>("inputInfoLabel")->height() > 0);
    // Nothing of it makes the window wider than before, nor squeezes the row.
    QVERIFY2(window->sizeHint().width() <= 620,
             qPrintable(QString::number(window->sizeHint().width())));
    // A width of 300 is less than the window allows, so it has to settle at 620. The resize may
    // take effect later, hence the retrying comparison.
    window->resize(300, window->height());
    QTRY_COMPARE(window->width(), 620);
}

void tst_SizeOptions::limitKeepsTheQuality()
{
    // The window is not shown: isEnabled() does not depend on visibility.
    window = std::make_unique<MainWindow>();
    auto *check = child<QCheckBox>("sizeLimitCheck");
    check->setChecked(true);
    // The limit caps the quality; the quality still counts.
    QVERIFY(child<QComboBox>("qualityBox")->isEnabled());
    QVERIFY(child<QSpinBox>("sizeLimitSpin")->isEnabled());
    for (QPushButton *button : quickButtons())
        QVERIFY(button->isEnabled());
    QVERIFY(child<QComboBox>("resolutionBox")->isEnabled());

    check->setChecked(false);
    QVERIFY(child<QComboBox>("qualityBox")->isEnabled());
    QVERIFY(!child<QSpinBox>("sizeLimitSpin")->isEnabled());
    for (QPushButton *button : quickButtons())
        QVERIFY(!button->isEnabled());
}

void tst_SizeOptions::quickChoices()
{
    window = std::make_unique<MainWindow>();
    window->show();
    // The quick buttons are disabled while the limit is off, and a disabled button ignores clicks.
    child<QCheckBox>("sizeLimitCheck")->setChecked(true);
    auto *spin = child<QSpinBox>("sizeLimitSpin");
    // Each common limit at a click, with what it usually suits and no promise of any service's
    // rules in its tooltip.
    QStringList tips;
    for (QPushButton *button : quickButtons()) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(QStringLiteral("%1 MB").arg(spin->value()), button->text());
        const QString tip = button->toolTip();
        QVERIFY2(tip.endsWith(QStringLiteral(
                     "\n送り先の上限はそれぞれ違います。目安としてお使いください。")),
                 qPrintable(tip));
        QVERIFY(!tips.contains(tip));
        tips.append(tip);
    }
    QVERIFY(tips.first().startsWith(QStringLiteral("メールの添付に\n")));
    QVERIFY(tips.at(1).startsWith(QStringLiteral("チャットで送る動画に\n")));
    QVERIFY(commonSizeLimitToolTip(30).isEmpty());
    // Enter presses a focused quick choice, as it does every button of the window.
    child<QPushButton>("sizeChoice25")->setFocus();
    // The loop above ended on the 500 MB button, so a value of 25 here comes from the key press.
    QTest::keyClick(child<QPushButton>("sizeChoice25"), Qt::Key_Return);
    QCOMPARE(spin->value(), 25);
    QCOMPARE(QSettings().value(QStringLiteral("sizeLimitMb")).toInt(), 25);

    // Whole numbers from 1 to 100000 only.
    spin->setValue(0);
    // The spin box moves a number out of range to the nearest bound. A stored number out of range
    // is treated differently: storedOptions() expects the default of 25.
    QCOMPARE(spin->value(), 1);
    spin->setValue(2000000);
    QCOMPARE(spin->value(), 100000);
}

void tst_SizeOptions::defaultsWriteNothing()
{
    window = std::make_unique<MainWindow>();
    // Destroyed before the settings are read, so that anything written on closing would be noticed
    // as well.
    window.reset();
    QSettings settings;
    QCOMPARE(settings.allKeys(), QStringList());
}

// The first three columns are what is stored, an invalid QVariant meaning that the key is left
// out. The last three are what the controls must then show.
void tst_SizeOptions::storedOptions_data()
{
    QTest::addColumn<QVariant>("resolution");
    QTest::addColumn<QVariant>("limitOn");
    QTest::addColumn<QVariant>("limitMb");
    QTest::addColumn<int>("resolutionIndex");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("mb");

    QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << 0 << false << 25;
    QTest::newRow("720p, on, 10 MB")
        << QVariant(720) << QVariant(true) << QVariant(10) << 2 << true << 10;
    // An INI file gives its values back as strings, so these must be converted. 100000 is the
    // largest limit accepted.
    QTest::newRow("as the settings file has them")
        << QVariant("480") << QVariant("true") << QVariant("100000") << 3 << true << 100000;
    QTest::newRow("off") << QVariant(1080) << QVariant(false) << QVariant(1) << 1 << false << 1;
    QTest::newRow("a height that is not a choice")
        << QVariant(360) << QVariant() << QVariant() << 0 << false << 25;
    // QVariant::toBool() alone would turn "banana" into true, since it takes a string other than
    // "0", "false" or an empty one as true. The switch has to stay off here.
    QTest::newRow("not numbers, not a switch")
        << QVariant("hd") << QVariant("banana") << QVariant("lots") << 0 << false << 25;
    // "1" counts as on. The 0 falls back to 25 and is not raised to the minimum of 1.
    QTest::newRow("sizes out of range")
        << QVariant() << QVariant("1") << QVariant(0) << 0 << true << 25;
    // One above the maximum: it becomes 25, not 100000.
    QTest::newRow("too large") << QVariant() << QVariant() << QVariant(100001) << 0 << false << 25;
    QTest::newRow("negative") << QVariant(-720) << QVariant() << QVariant(-10) << 0 << false << 25;
}

void tst_SizeOptions::storedOptions()
{
    QFETCH(QVariant, resolution);
    QFETCH(QVariant, limitOn);
    QFETCH(QVariant, limitMb);
    QFETCH(int, resolutionIndex);
    QFETCH(bool, checked);
    QFETCH(int, mb);
    {
        // The block ends the life of this QSettings object, which writes out its changes before
        // the window reads them.
        QSettings settings;
        if (resolution.isValid())
            settings.setValue(QStringLiteral("resolution"), resolution);
        if (limitOn.isValid())
            settings.setValue(QStringLiteral("sizeLimitOn"), limitOn);
        if (limitMb.isValid())
            settings.setValue(QStringLiteral("sizeLimitMb"), limitMb);
    }
    window = std::make_unique<MainWindow>();
    QCOMPARE(child<QComboBox>("resolutionBox")->currentIndex(), resolutionIndex);
    QCOMPARE(child<QCheckBox>("sizeLimitCheck")->isChecked(), checked);
    QCOMPARE(child<QSpinBox>("sizeLimitSpin")->value(), mb);
    QVERIFY(child<QComboBox>("qualityBox")->isEnabled());
    QCOMPARE(child<QSpinBox>("sizeLimitSpin")->isEnabled(), checked);
    // Reading leaves the stored values as they were, invalid ones included.
    QSettings settings;
    // Compared as strings, so 720 and "720" are equal, and a missing key matches an invalid
    // QVariant because both give an empty string.
    QCOMPARE(settings.value(QStringLiteral("resolution")).toString(), resolution.toString());
    QCOMPARE(settings.value(QStringLiteral("sizeLimitMb")).toString(), limitMb.toString());
}

void tst_SizeOptions::changesAreStored()
{
    window = std::make_unique<MainWindow>();
    // Index 2 is 720p, and the height 720 is stored.
    child<QComboBox>("resolutionBox")->setCurrentIndex(2);
    QCOMPARE(QSettings().value(QStringLiteral("resolution")).toInt(), 720);
    child<QCheckBox>("sizeLimitCheck")->setChecked(true);
    QCOMPARE(QSettings().value(QStringLiteral("sizeLimitOn")).toBool(), true);
    child<QSpinBox>("sizeLimitSpin")->setValue(42);
    QCOMPARE(QSettings().value(QStringLiteral("sizeLimitMb")).toInt(), 42);
    // Reset first, because assigning a new window directly would build it while the old one still
    // exists.
    window.reset();

    // The next start shows them again.
    window = std::make_unique<MainWindow>();
    QCOMPARE(child<QComboBox>("resolutionBox")->currentText(), QStringLiteral("720p"));
    QVERIFY(child<QCheckBox>("sizeLimitCheck")->isChecked());
    QCOMPARE(child<QSpinBox>("sizeLimitSpin")->value(), 42);
    // true and 720 are stored by now, so reading false and 0 shows that a return to the defaults
    // is saved too.
    child<QCheckBox>("sizeLimitCheck")->setChecked(false);
    QCOMPARE(QSettings().value(QStringLiteral("sizeLimitOn")).toBool(), false);
    child<QComboBox>("resolutionBox")->setCurrentIndex(0);
    QCOMPARE(QSettings().value(QStringLiteral("resolution")).toInt(), 0);
}

// Supplies main() with the application object that widgets need. The moc file is included because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_SizeOptions)
#include "tst_sizeoptions.moc"
