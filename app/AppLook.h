#pragma once

#include <QColor>

// The contrast ratio of two colours as readers perceive it (1 for equal colours, 21 for black
// on white), from their relative luminance.
double contrastRatio(const QColor &a, const QColor &b);

// Makes disabled buttons read as disabled with the style the platform chose. Some styles show
// the state by the button's face; where the face of a disabled button is drawn like an enabled
// one's (the themes of Wine), the text alone has to show it, and it gets the faint grey of a
// disabled button's text. Call once after the application object is constructed.
void applyApplicationLook();
