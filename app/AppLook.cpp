#include "app/AppLook.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

namespace {

// How far a disabled button's text is taken from the text colour towards the face: about the
// contrast of a disabled button on Windows itself (grey on grey, some 2.5 to 1).
constexpr double DisabledTextShare = 0.6;

double luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double share)
{
    const auto channel = [share](int a, int b) {
        return int(std::lround(a + (b - a) * share));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

// A push button's face without its text, as the style draws it in one state.
QImage buttonFace(QPushButton &button, bool enabled)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.rect = QRect(QPoint(0, 0), button.size());
    option.state.setFlag(QStyle::State_Enabled, enabled);
    option.palette.setCurrentColorGroup(enabled ? QPalette::Active : QPalette::Disabled);
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    button.style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, &button);
    return image;
}

// Whether two pictures of a face look the same: their edges' smoothing may differ by a level
// or two.
bool alike(const QImage &a, const QImage &b)
{
    constexpr int Levels = 8;
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > Levels || qAbs(qGreen(p) - qGreen(q)) > Levels ||
                qAbs(qBlue(p) - qBlue(q)) > Levels || qAbs(qAlpha(p) - qAlpha(q)) > Levels)
                return false;
        }
    }
    return true;
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void applyApplicationLook()
{
    QPushButton button;
    button.resize(80, 24);
    const QImage enabled = buttonFace(button, true);
    if (!alike(enabled, buttonFace(button, false)))
        return;
    QPalette palette = QApplication::palette();
    const QColor face = enabled.pixelColor(enabled.width() / 2, enabled.height() / 2);
    const QColor faint =
        mixed(palette.color(QPalette::Active, QPalette::ButtonText), face, DisabledTextShare);
    // Only ever fainter: a style whose disabled text is already faint keeps it.
    if (contrastRatio(palette.color(QPalette::Disabled, QPalette::ButtonText), face) <=
        contrastRatio(faint, face))
        return;
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, faint);
    QApplication::setPalette(palette);
}
