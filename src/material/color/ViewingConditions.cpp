/*
 * Turns a description of the surroundings into the constants CAM16 needs, so that they can be
 * worked out once and reused. The order follows the dependencies: the white point's cone
 * responses, the adaptation to it, the luminance and background factors, and last the white's
 * achromatic response, which draws on these.
 */
#include "color/ViewingConditions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace material
{
    ViewingConditions ViewingConditions::make(const ColorUtils::Vec3 &whitePoint, double adaptingLuminance,
        double backgroundLstar, double surround, bool discountingIlluminant)
    {
        // A black background would make the model degenerate.
        backgroundLstar = std::max(0.1, backgroundLstar);
        const double x = whitePoint[0];
        const double y = whitePoint[1];
        const double zw = whitePoint[2];
        const double rW = x * 0.401288 + y * 0.650173 + zw * -0.051461;
        const double gW = x * -0.250268 + y * 1.204414 + zw * 0.045854;
        const double bW = x * -0.002079 + y * 0.048952 + zw * 0.953127;
        const double f = 0.8 + surround / 10.0;
        // Surround 0, 1 and 2 give f = 0.8, 0.9 and 1.0, and c = 0.525, 0.59 and 0.69; the two
        // interpolations meet at 0.9.
        const double c = f >= 0.9 ? std::lerp(0.59, 0.69, (f - 0.9) * 10.0) : std::lerp(0.525, 0.59, (f - 0.8) * 10.0);
        double d = discountingIlluminant ? 1.0 : f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        // d blends between no adaptation, factor 1, and full adaptation, which scales each white
        // response to 100.
        const ColorUtils::Vec3 rgbD { d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d,
            d * (100.0 / bW) + 1.0 - d };
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        const double n = ColorUtils::yFromLstar(backgroundLstar) / whitePoint[1];
        const double z = 1.48 + std::sqrt(n);
        // With n at zero this would divide by zero; the floor on backgroundLstar keeps n positive.
        const double nbb = 0.725 / std::pow(n, 0.2);
        const ColorUtils::Vec3 factors { std::pow(fl * rgbD[0] * rW / 100.0, 0.42),
            std::pow(fl * rgbD[1] * gW / 100.0, 0.42), std::pow(fl * rgbD[2] * bW / 100.0, 0.42) };
        ColorUtils::Vec3 rgbA {};
        for (std::size_t i = 0; i < 3; ++i)
            rgbA[i] = 400.0 * factors[i] / (factors[i] + 27.13);
        const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;

        ViewingConditions vc;
        vc.n = n;
        vc.aw = aw;
        vc.nbb = nbb;
        vc.ncb = nbb;
        vc.c = c;
        vc.nc = f;
        vc.rgbD = rgbD;
        vc.fl = fl;
        vc.fLRoot = std::pow(fl, 0.25);
        vc.z = z;
        return vc;
    }

    const ViewingConditions &ViewingConditions::standard()
    {
        // Built on the first call and then shared. The adapting luminance comes to about 11.7,
        // which is 200 / pi times 0.184.
        static const ViewingConditions vc = make(ColorUtils::whitePointD65,
            200.0 / std::numbers::pi * ColorUtils::yFromLstar(50.0) / 100.0, 50.0, 2.0, false);
        return vc;
    }
}
