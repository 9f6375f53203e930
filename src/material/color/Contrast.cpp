/*
 * Finds tones that stand in a wanted contrast ratio. Tones are turned into luminance Y, where the
 * ratio is a simple quotient that can be solved for either side, and the answer is turned back
 * into a tone.
 */
#include "color/Contrast.h"

#include "color/ColorUtils.h"

#include <algorithm>
#include <cmath>

namespace material::Contrast
{
    namespace
    {
        // Rounding in the L* <-> Y round trip may leave the result this far below the ratio.
        constexpr double ratioTolerance = 0.04;
        // Nudge that makes the rounded sRGB colour still reach the ratio.
        constexpr double toneNudge = 0.4;
    }

    double ratioOfYs(double y1, double y2)
    {
        const double lighterY = std::max(y1, y2);
        const double darkerY = lighterY == y2 ? y1 : y2;
        // The offset keeps the quotient finite for black: white on black gives 105 / 5 = 21.
        return (lighterY + 5.0) / (darkerY + 5.0);
    }

    double ratioOfTones(double toneA, double toneB)
    {
        toneA = std::clamp(toneA, 0.0, 100.0);
        toneB = std::clamp(toneB, 0.0, 100.0);
        return ratioOfYs(ColorUtils::yFromLstar(toneA), ColorUtils::yFromLstar(toneB));
    }

    double lighter(double tone, double ratio)
    {
        if (tone < 0.0 || tone > 100.0)
            return -1.0;
        const double darkY = ColorUtils::yFromLstar(tone);
        // Solves the ratio formula for the lighter side: tone 0 at ratio 4.5 needs Y = 4.5 * 5 - 5
        // = 17.5.
        const double lightY = ratio * (darkY + 5.0) - 5.0;
        const double realContrast = ratioOfYs(lightY, darkY);
        if (realContrast < ratio && std::abs(realContrast - ratio) > ratioTolerance)
            return -1.0;
        const double result = ColorUtils::lstarFromY(lightY) + toneNudge;
        return (result < 0.0 || result > 100.0) ? -1.0 : result;
    }

    double darker(double tone, double ratio)
    {
        if (tone < 0.0 || tone > 100.0)
            return -1.0;
        const double lightY = ColorUtils::yFromLstar(tone);
        const double darkY = (lightY + 5.0) / ratio - 5.0;
        const double realContrast = ratioOfYs(lightY, darkY);
        if (realContrast < ratio && std::abs(realContrast - ratio) > ratioTolerance)
            return -1.0;
        const double result = ColorUtils::lstarFromY(darkY) - toneNudge;
        // The nudge counts against the range: white at ratio 21 solves to tone 0, the nudge makes
        // it -0.4, and the answer is -1.
        return (result < 0.0 || result > 100.0) ? -1.0 : result;
    }

    double lighterUnsafe(double tone, double ratio)
    {
        const double safe = lighter(tone, ratio);
        // The fallback may miss the ratio, so callers that care must measure it again.
        return safe < 0.0 ? 100.0 : safe;
    }

    double darkerUnsafe(double tone, double ratio)
    {
        const double safe = darker(tone, ratio);
        return safe < 0.0 ? 0.0 : safe;
    }
}
