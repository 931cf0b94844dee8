#pragma once

#include <QByteArray>
#include <QImage>

// Takes the newest complete preview frame out of buffer and returns it as a PreviewWidth x
// PreviewHeight RGB888 image that owns its pixels. Older complete frames are dropped without
// building images for them; a trailing partial frame stays in buffer. Returns a null image
// when buffer holds no complete frame.
QImage takeNewestFrame(QByteArray &buffer);
