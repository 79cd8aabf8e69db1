/*
 * Turns over the lightness pixel by pixel in place, first converting to the 32-bit format that the
 * QRgb access relies on.
 */
#include "view/CNightMode.h"

#include <algorithm>

void CNightMode::Apply(QImage& target)
{
    if (target.isNull())
        return;
    if (target.format() != QImage::Format_RGB32)
        target = target.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < target.height(); ++y)
    {
        QRgb* line = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < target.width(); ++x)
        {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            // The new maximum is 255 - min and the new minimum 255 - max, so nothing needs
            // clamping: (200, 30, 30) shifts by 25 to (225, 55, 55).
            const int shift = 255 - std::max({r, g, b}) - std::min({r, g, b});
            line[x] = qRgb(r + shift, g + shift, b + shift);
        }
    }
}
