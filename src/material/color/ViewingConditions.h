#pragma once

#include "color/ColorUtils.h"

namespace material
{
    /// The CAM16 environment colours are seen in; precomputed factors for Cam16.
    struct ViewingConditions
    {
        double n = 0;
        double aw = 0;
        double nbb = 0;
        double ncb = 0;
        double c = 0;
        double nc = 0;
        ColorUtils::Vec3 rgbD {};
        double fl = 0;
        double fLRoot = 0;
        double z = 0;

        /// whitePoint in XYZ, adaptingLuminance in lux, backgroundLstar the L* of the
        /// surroundings, surround 0 (dark) .. 2 (average).
        static ViewingConditions make(const ColorUtils::Vec3 &whitePoint, double adaptingLuminance,
            double backgroundLstar, double surround, bool discountingIlluminant);

        /// sRGB viewing conditions: D65, a grey (L* 50) surround of average brightness.
        static const ViewingConditions &standard();
    };
}
