/*
 * Sets the size in pixels, not in points, to match the layouts' pixel heights.
 */
#include "platform/forms/Fonts.h"

QFont PixelFont(const QString& Family, qint32 Pixels, bool Bold)
{
    QFont font(Family);
    font.setPixelSize(Pixels);
    font.setBold(Bold);
    return font;
}
