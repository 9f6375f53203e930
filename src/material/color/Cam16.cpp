/*
 * Converts colours into CAM16 coordinates and back under given viewing conditions. The forward
 * path runs from ARGB through XYZ to fromXyz, while toXyz undoes those steps in reverse, using
 * adaptedRgb to rebuild the compressed channel responses. fromJch starts from three coordinates
 * and derives the others with the same formulas as fromXyz. A colour must be converted back with
 * the conditions it was made with, since they enter nearly every step.
 */
#include "color/Cam16.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace material
{
    namespace
    {
        constexpr double degToRad = std::numbers::pi / 180.0;
    }

    Cam16 Cam16::fromArgb(QRgb argb, const ViewingConditions &vc)
    {
        return fromXyz(ColorUtils::xyzFromArgb(argb), vc);
    }

    Cam16 Cam16::fromXyz(const ColorUtils::Vec3 &xyz, const ViewingConditions &vc)
    {
        const double x = xyz[0];
        const double y = xyz[1];
        const double z = xyz[2];
        const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
        const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
        const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;

        // Compresses a channel so that its magnitude stays below 400. The power works on the
        // absolute value and the sign is put back afterwards, because pow of a negative base with
        // this exponent would be NaN.
        const auto adapt = [&vc](double component, double d) {
            const double discounted = d * component;
            const double af = std::pow(vc.fl * std::abs(discounted) / 100.0, 0.42);
            return ColorUtils::signum(discounted) * 400.0 * af / (af + 27.13);
        };
        const double rA = adapt(rC, vc.rgbD[0]);
        const double gA = adapt(gC, vc.rgbD[1]);
        const double bA = adapt(bC, vc.rgbD[2]);

        const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
        const double b = (rA + gA - 2.0 * bA) / 9.0;
        const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
        const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

        // atan2 answers in -180..180 degrees, so the angle is wrapped to 0..360 before it is
        // stored.
        const double hue = ColorUtils::sanitizeDegrees(std::atan2(b, a) / degToRad);
        const double hueRadians = hue * degToRad;

        const double ac = p2 * vc.nbb;
        const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
        const double q = 4.0 / vc.c * std::sqrt(j / 100.0) * (vc.aw + 4.0) * vc.fLRoot;
        // The added 360 is a full turn and leaves the cosine below unchanged, which is why toXyz
        // can use the plain hue for the same term.
        const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
        const double eHue = 0.25 * (std::cos(huePrime * degToRad + 2.0) + 3.8);
        const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
        const double t = p1 * std::hypot(a, b) / (u + 0.305);
        const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
        const double c = alpha * std::sqrt(j / 100.0);
        const double m = c * vc.fLRoot;
        const double s = 50.0 * std::sqrt(alpha * vc.c / (vc.aw + 4.0));
        // The curve keeps both ends of the scale: j = 0 stays 0 and j = 100 gives 170 / 1.7 = 100,
        // while j = 50 rises to about 63.
        const double jstar = (1.0 + 100.0 * 0.007) * j / (1.0 + 0.007 * j);
        const double mstar = 1.0 / 0.0228 * std::log1p(0.0228 * m);
        // The initialiser is positional, so its order must follow the field declarations in Cam16.
        return { hue, c, j, q, m, s, jstar, mstar * std::cos(hueRadians), mstar * std::sin(hueRadians) };
    }

    Cam16 Cam16::fromJch(double j, double c, double h, const ViewingConditions &vc)
    {
        const double q = 4.0 / vc.c * std::sqrt(j / 100.0) * (vc.aw + 4.0) * vc.fLRoot;
        const double m = c * vc.fLRoot;
        const double alpha = c / std::sqrt(j / 100.0);
        const double s = 50.0 * std::sqrt(alpha * vc.c / (vc.aw + 4.0));
        const double hueRadians = h * degToRad;
        const double jstar = (1.0 + 100.0 * 0.007) * j / (1.0 + 0.007 * j);
        const double mstar = 1.0 / 0.0228 * std::log1p(0.0228 * m);
        return { h, c, j, q, m, s, jstar, mstar * std::cos(hueRadians), mstar * std::sin(hueRadians) };
    }

    double Cam16::distance(const Cam16 &other) const
    {
        const double dJ = jstar - other.jstar;
        const double dA = astar - other.astar;
        const double dB = bstar - other.bstar;
        const double dEPrime = std::sqrt(dJ * dJ + dA * dA + dB * dB);
        // The power makes the result grow more slowly than the straight-line distance: 1 gives
        // 1.41, and a distance of 10 gives only about 4.27 times that.
        return 1.41 * std::pow(dEPrime, 0.63);
    }

    QRgb Cam16::toArgb(const ViewingConditions &vc) const
    {
        // Channels that fall outside sRGB are clamped one by one in delinearized, so such a colour
        // may come back changed.
        return ColorUtils::argbFromXyz(toXyz(vc));
    }

    ColorUtils::Vec3 Cam16::adaptedRgb(double p1, double p2, double t, double hSin, double hCos)
    {
        // Solves for the length of the (a, b) vector along the given hue. With t = 0 it is zero,
        // so the three results are equal and the colour is neutral.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        return { (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0, (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
            (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0 };
    }

    ColorUtils::Vec3 Cam16::toXyz(const ViewingConditions &vc) const
    {
        // Black would divide by zero here, so zero j or zero chroma goes straight to alpha 0,
        // which makes t 0 as well.
        const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
        const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
        const double hRad = hue * degToRad;
        const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
        const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
        const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
        const double p2 = ac / vc.nbb;
        const double hSin = std::sin(hRad);
        const double hCos = std::cos(hRad);
        const ColorUtils::Vec3 adaptedColor = adaptedRgb(p1, p2, t, hSin, hCos);

        const auto unadapt = [&vc](double adapted) {
            // Inverse of adapt in fromXyz. Magnitudes above 400 make the quotient negative, and
            // max() turns that into 0 before pow can yield NaN.
            const double base = std::max(0.0, 27.13 * std::abs(adapted) / (400.0 - std::abs(adapted)));
            return ColorUtils::signum(adapted) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
        };
        // Dividing by rgbD removes the per-channel factor that adapt multiplied in; the matrix
        // below then leads back to XYZ.
        const double rF = unadapt(adaptedColor[0]) / vc.rgbD[0];
        const double gF = unadapt(adaptedColor[1]) / vc.rgbD[1];
        const double bF = unadapt(adaptedColor[2]) / vc.rgbD[2];

        return { 1.86206786 * rF - 1.01125463 * gF + 0.14918677 * bF,
            0.38752654 * rF + 0.62144744 * gF - 0.00897398 * bF, -0.01584150 * rF - 0.03412294 * gF + 1.04996444 * bF };
    }
}
