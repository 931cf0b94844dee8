#pragma once

#include <QList>
#include <QSize>
#include <QString>

// The resolution choice of a job: the largest short side of the compressed picture ("720p":
// 720 lines for a landscape picture, 720 columns for a portrait one), or 0 to keep the size.
// A picture is only ever made smaller, never larger.

// The choices the window offers, in its order: 0 (keep the size), 1080, 720, 480.
const QList<int> &resolutionChoices();

// The value itself when it is one of the choices, else 0: a stored value that is not a
// choice means the default.
int validResolution(int maxShortSide);

// The picture size after the choice: the short side brought down to maxShortSide when it is
// longer, the other side following the aspect ratio and rounded to the nearest even number of
// pixels, as ffmpeg rounds it. A picture whose short side is not longer is kept as it is; an
// invalid size stays invalid.
QSize scaledSize(const QSize &picture, int maxShortSide);

// ffmpeg's filter for the choice, written in the frame's own size so that it applies to the
// picture as shown (after a display rotation); empty for 0. A frame whose short side is not
// longer than maxShortSide passes through unscaled.
QString scaleFilter(int maxShortSide);
