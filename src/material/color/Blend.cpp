/*
 * Turns one colour's hue part of the way towards another's in HCT; the size of the turn and its
 * sign are found separately, then multiplied.
 */
#include "color/Blend.h"

#include <algorithm>
#include <cmath>

#include "color/ColorUtils.h"
#include "color/Hct.h"

namespace
{
    double blendDifferenceDegrees(double a, double b)
    {
        // Folds differences past 180 back: 350 and 10 differ by 340, which gives 180 - 160 = 20.
        return 180.0 - std::abs(std::abs(a - b) - 180.0);
    }

    /// +1 when the shorter way from `from` to `to` goes up the hue circle.
    double blendRotationDirection(double from, double to)
    {
        const double increasing = material::ColorUtils::sanitizeDegrees(to - from);
        return increasing <= 180.0 ? 1.0 : -1.0;
    }
}

QRgb material::Blend::harmonize(QRgb designColor, QRgb sourceColor)
{
    const Hct from = Hct::fromArgb(designColor);
    const Hct to = Hct::fromArgb(sourceColor);
    // Hues 40 degrees apart would turn by 20, so the cap makes it 15.
    const double rotation = std::min(blendDifferenceDegrees(from.hue(), to.hue()) * 0.5, 15.0);
    const double hue
        = ColorUtils::sanitizeDegrees(from.hue() + rotation * blendRotationDirection(from.hue(), to.hue()));
    return Hct::from(hue, from.chroma(), from.tone()).toArgb();
}
