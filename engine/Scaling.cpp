#include "engine/Scaling.h"

const QList<int> &resolutionChoices()
{
    static const QList<int> choices{0, 1080, 720, 480};
    return choices;
}

int validResolution(int maxShortSide)
{
    return resolutionChoices().contains(maxShortSide) ? maxShortSide : 0;
}

QSize scaledSize(const QSize &picture, int maxShortSide)
{
    if (!picture.isValid() || picture.isEmpty() || maxShortSide <= 0)
        return picture;
    const bool portrait = picture.height() > picture.width();
    const int shortSide = portrait ? picture.width() : picture.height();
    const int longSide = portrait ? picture.height() : picture.width();
    if (shortSide <= maxShortSide)
        return picture;
    // ffmpeg's "-2": the side that keeps the aspect ratio, rounded to the nearest multiple of 2.
    const qint64 halves = (qint64(maxShortSide) * longSide + shortSide) / (2 * qint64(shortSide));
    const int otherSide = int(halves * 2);
    return portrait ? QSize(maxShortSide, otherSide) : QSize(otherSide, maxShortSide);
}

QString scaleFilter(int maxShortSide)
{
    if (maxShortSide <= 0)
        return {};
    // Quoted, because the commas of the expressions would otherwise separate filters.
    return QStringLiteral("scale=w='if(lte(min(iw,ih),%1),iw,if(gt(ih,iw),%1,-2))'"
                          ":h='if(lte(min(iw,ih),%1),ih,if(gt(ih,iw),-2,%1))'")
        .arg(maxShortSide);
}
