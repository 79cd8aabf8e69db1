#pragma once
#include <QImage>

// "夜间模式": the page with its lightness turned over and its hues kept. In HSL terms each pixel's
// lightness L becomes 1 - L with hue and saturation unchanged; that moves every channel by the
// same amount, 255 - max - min, so white paper turns black, black print turns white and a red
// stamp stays red. Annotations are painted over the page afterwards, so they keep their colours.
namespace CNightMode
{
// In place; target becomes RGB32 (alpha dropped).
void Apply(QImage& target);
} // namespace CNightMode
