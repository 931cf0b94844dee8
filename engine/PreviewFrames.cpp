#include "engine/PreviewFrames.h"

#include "engine/CommandLine.h"

#include <QRect>

QImage takeNewestFrame(QByteArray &buffer)
{
    const qsizetype frames = buffer.size() / PreviewFrameBytes;
    if (frames == 0)
        return {};
    const auto *newest =
        reinterpret_cast<const uchar *>(buffer.constData()) + (frames - 1) * PreviewFrameBytes;
    // The wrapper only borrows the buffer's bytes; the copy must be made before they go.
    const QImage image =
        QImage(newest, PreviewWidth, PreviewHeight, PreviewBytesPerLine, QImage::Format_RGB888)
            .copy(QRect());
    buffer.remove(0, frames * PreviewFrameBytes);
    return image;
}
