#include "app/AppLook.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace {

struct ButtonLook
{
    QImage image;
    QColor face;
    QColor text;
};

// A button as drawn: its face is the colour most of its inside has, its text the colour that
// stands out from the face the most.
ButtonLook drawn(QPushButton &button)
{
    ButtonLook look;
    look.image = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inside = look.image.rect().adjusted(3, 3, -3, -3);
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[look.image.pixel(x, y)];
    }
    QRgb face = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            face = it.key();
        }
    }
    look.face = QColor(face);
    look.text = look.face;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (contrastRatio(QColor(it.key()), look.face) > contrastRatio(look.text, look.face))
            look.text = QColor(it.key());
    }
    return look;
}

} // namespace

// Disabled buttons read as disabled with the style and palette the program runs with: on
// Windows (and Wine) the platform's own, here the offscreen one.
class tst_Look : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contrasts_data();
    void contrasts();
    void disabledButtonLooksDisabled();
};

void tst_Look::initTestCase()
{
    applyApplicationLook();
}

void tst_Look::contrasts_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("either order") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("the same") << QColor(0x7a7a7a) << QColor(0x7a7a7a) << 1.0;
    // The published figure for mid grey on white.
    QTest::newRow("#777 on white") << QColor(0x777777) << QColor(Qt::white) << 4.48;
}

void tst_Look::contrasts()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(contrastRatio(a, b) - ratio) < 0.01,
             qPrintable(QString::number(contrastRatio(a, b))));
}

void tst_Look::disabledButtonLooksDisabled()
{
    QPushButton enabled(QStringLiteral("10 MB"));
    QPushButton disabled(QStringLiteral("10 MB"));
    disabled.setEnabled(false);
    for (QPushButton *button : {&enabled, &disabled}) {
        button->setFixedSize(button->fontMetrics().horizontalAdvance(button->text()) + 20, 26);
        button->ensurePolished();
    }
    const ButtonLook on = drawn(enabled);
    const ButtonLook off = drawn(disabled);
    const QString seen = QStringLiteral("style %1: enabled %2 on %3, disabled %4 on %5")
                             .arg(QApplication::style()->name(), on.text.name(), on.face.name(),
                                  off.text.name(), off.face.name());
    qInfo().noquote() << seen;
    QVERIFY2(contrastRatio(on.text, on.face) >= 7, qPrintable(seen));
    // Either the face shows the state, or the text is as faint as a disabled button's is.
    if (on.face == off.face)
        QVERIFY2(contrastRatio(off.text, off.face) <= 3, qPrintable(seen));
    QVERIFY2(contrastRatio(off.text, off.face) < contrastRatio(on.text, on.face) / 2,
             qPrintable(seen));
}

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // The look to check is that of the platform, not of the offscreen stand-in; no window is
    // shown, so none is needed.
    qputenv("QT_QPA_PLATFORM", "windows");
#endif
    QApplication app(argc, argv);
    tst_Look test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_look.moc"
