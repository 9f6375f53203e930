/*
 * Finds the sRGB colour for a hue, chroma and L*. solveToArgb answers greys and the ends of the
 * tone scale at once, then tries findResultByJ, which either hits the requested chroma or returns
 * 0. On 0 it falls back to bisectToLimit, which searches the outline of the constant-Y slice
 * through the RGB cube for the point with the wanted hue. Linear RGB and Y run from 0 to 100 here,
 * and hues inside the solver are in radians.
 */
#include "color/HctSolver.h"

#include "color/Cam16.h"
#include "color/ColorUtils.h"
#include "color/ViewingConditions.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace material::HctSolver
{
    namespace
    {
        using ColorUtils::Vec3;
        using Matrix = std::array<Vec3, 3>;

        constexpr double pi = std::numbers::pi;

        // Takes linear RGB to the scaled cone responses that chromaticAdaptation expects. The
        // matrix after it is its inverse, so the two must change together.
        constexpr Matrix scaledDiscountFromLinrgb { {
            { 0.001200833568784504, 0.002389694492170889, 0.0002795742885861124 },
            { 0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398 },
            { 0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076 },
        } };

        constexpr Matrix linrgbFromScaledDiscount { {
            { 1373.2198709594231, -1100.4251190754821, -7.278681089101213 },
            { -271.815969077903, 559.6580465940733, -32.46047482791194 },
            { 1.9622899599665666, -57.173814538844006, 308.7233197812385 },
        } };

        // The weights add up to 1, so white (100, 100, 100) has a Y of 100.
        constexpr Vec3 yFromLinrgb { 0.2126, 0.7152, 0.0722 };

        // Linear values (0..100) where an sRGB channel moves from one integer to the next.
        const std::array<double, 255> &criticalPlanes()
        {
            // Built once, on first use. Entry i is the border between channel values i and i + 1:
            // entry 0 is 0.5 / 255 / 12.92 * 100, about 0.0152.
            static const std::array<double, 255> planes = [] {
                std::array<double, 255> result {};
                for (std::size_t i = 0; i < result.size(); ++i) {
                    const double normalized = (static_cast<double>(i) + 0.5) / 255.0;
                    result[i] = 100.0
                        * (normalized <= 0.040449936 ? normalized / 12.92
                                                     : std::pow((normalized + 0.055) / 1.055, 2.4));
                }
                return result;
            }();
            return planes;
        }

        double sanitizeRadians(double angle)
        {
            // fmod keeps the sign of its argument, so four full turns are added first; the hue
            // differences passed in are far smaller than that.
            return std::fmod(angle + pi * 8.0, pi * 2.0);
        }

        double trueDelinearized(double component)
        {
            const double normalized = component / 100.0;
            const double value
                = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
            // Left unrounded on purpose: bisectToLimit needs the fraction to pick the critical
            // planes on either side.
            return value * 255.0;
        }

        double chromaticAdaptation(double component)
        {
            // The power is taken of the magnitude and the sign put back afterwards, because a
            // fractional power of a negative number is NaN.
            const double af = std::pow(std::abs(component), 0.42);
            return ColorUtils::signum(component) * 400.0 * af / (af + 27.13);
        }

        double inverseChromaticAdaptation(double adapted)
        {
            const double adaptedAbs = std::abs(adapted);
            // Beyond a magnitude of 400 the quotient turns negative; the clamp to 0 keeps the
            // fractional power from giving NaN.
            const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
            return ColorUtils::signum(adapted) * std::pow(base, 1.0 / 0.42);
        }

        // CAM16 hue (radians) of a linear RGB colour.
        double hueOf(const Vec3 &linrgb)
        {
            const Vec3 scaled = ColorUtils::multiply(linrgb, scaledDiscountFromLinrgb);
            const double rA = chromaticAdaptation(scaled[0]);
            const double gA = chromaticAdaptation(scaled[1]);
            const double bA = chromaticAdaptation(scaled[2]);
            const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
            const double b = (rA + gA - 2.0 * bA) / 9.0;
            // atan2 answers in -pi..pi while the target hue is in 0..2 pi, so hues must be
            // compared through areInCyclicOrder and not with a plain less-than.
            return std::atan2(b, a);
        }

        bool areInCyclicOrder(double a, double b, double c)
        {
            // True when turning upwards from a meets b before c, even across zero: for a = 6.0, b
            // = 0.1, c = 1.0 the turns are about 0.38 and 1.28. Equal b and c give false.
            return sanitizeRadians(b - a) < sanitizeRadians(c - a);
        }

        Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, std::size_t axis)
        {
            // Divides by the distance along the axis, so source and target must differ there;
            // bisectToLimit skips axes where they are equal.
            const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
            return { source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
                source[2] + (target[2] - source[2]) * t };
        }

        bool isBounded(double x)
        {
            return 0.0 <= x && x <= 100.0;
        }

        // The n-th of the 12 possible intersections of the plane of constant Y with
        // the edges of the RGB cube, or {-1, -1, -1} when it is outside the cube.
        Vec3 nthVertex(double y, int n)
        {
            const double kR = yFromLinrgb[0];
            const double kG = yFromLinrgb[1];
            const double kB = yFromLinrgb[2];
            // Each group of four n fixes two channels at the corners 0 or 100 and solves the Y
            // equation for the third: red for 0..3, green for 4..7, blue for 8..11. With y = 50, n
            // = 0 needs red 235 and is rejected, while n = 4 gives green 69.9, the vertex (0,
            // 69.9, 0).
            const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
            const double coordB = n % 2 == 0 ? 0.0 : 100.0;
            if (n < 4) {
                const double r = (y - coordA * kG - coordB * kB) / kR;
                if (isBounded(r))
                    return { r, coordA, coordB };
            } else if (n < 8) {
                const double g = (y - coordB * kR - coordA * kB) / kG;
                if (isBounded(g))
                    return { coordB, g, coordA };
            } else {
                const double b = (y - coordA * kR - coordB * kG) / kB;
                if (isBounded(b))
                    return { coordA, coordB, b };
            }
            return { -1.0, -1.0, -1.0 };
        }

        // The edge of the constant-Y polygon that the target hue crosses.
        std::pair<Vec3, Vec3> bisectToSegment(double y, double targetHue)
        {
            Vec3 left { -1.0, -1.0, -1.0 };
            Vec3 right = left;
            double leftHue = 0.0;
            double rightHue = 0.0;
            bool initialized = false;
            bool uncut = true;
            for (int n = 0; n < 12; ++n) {
                const Vec3 mid = nthVertex(y, n);
                // Valid vertices have no negative channel, so a negative red marks an edge that
                // the plane misses.
                if (mid[0] < 0)
                    continue;
                const double midHue = hueOf(mid);
                if (!initialized) {
                    left = mid;
                    right = mid;
                    leftHue = midHue;
                    rightHue = midHue;
                    initialized = true;
                    continue;
                }
                // After the first vertex both ends coincide and the order test would reject
                // everything, so uncut lets the second vertex in. From then on a vertex counts
                // only if it lies on the arc from left to right, and it replaces the end that
                // keeps the target hue between them.
                if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
                    uncut = false;
                    if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                        right = mid;
                        rightHue = midHue;
                    } else {
                        left = mid;
                        leftHue = midHue;
                    }
                }
            }
            return { left, right };
        }

        Vec3 bisectToLimit(double y, double targetHue)
        {
            auto [left, right] = bisectToSegment(y, targetHue);
            double leftHue = hueOf(left);
            const auto &planes = criticalPlanes();
            for (std::size_t axis = 0; axis < 3; ++axis) {
                if (left[axis] == right[axis])
                    continue;
                // Rounding goes outwards, so the planes enclose the segment. An end may be -1 or
                // 255, outside the table, but just the midpoints strictly between the ends are
                // looked up, and those stay in 0..254.
                int lPlane;
                int rPlane;
                if (left[axis] < right[axis]) {
                    lPlane = static_cast<int>(std::floor(trueDelinearized(left[axis]) - 0.5));
                    rPlane = static_cast<int>(std::ceil(trueDelinearized(right[axis]) - 0.5));
                } else {
                    lPlane = static_cast<int>(std::ceil(trueDelinearized(left[axis]) - 0.5));
                    rPlane = static_cast<int>(std::floor(trueDelinearized(right[axis]) - 0.5));
                }
                // The planes are at most 256 apart, so eight halvings bring them next to each
                // other. left and right carry over, so each axis shortens the segment the previous
                // one left.
                for (int i = 0; i < 8 && std::abs(rPlane - lPlane) > 1; ++i) {
                    const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
                    const Vec3 mid = setCoordinate(left, planes[static_cast<std::size_t>(mPlane)], right, axis);
                    const double midHue = hueOf(mid);
                    if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                        right = mid;
                        rPlane = mPlane;
                    } else {
                        left = mid;
                        leftHue = midHue;
                        lPlane = mPlane;
                    }
                }
            }
            // Neighbouring planes enclose a single channel value, so the midpoint rounds to it.
            return { (left[0] + right[0]) / 2.0, (left[1] + right[1]) / 2.0, (left[2] + right[2]) / 2.0 };
        }

        // Newton iteration on J for an in-gamut answer; 0 when there is none.
        QRgb findResultByJ(double hueRadians, double chroma, double y)
        {
            const ViewingConditions &vc = ViewingConditions::standard();
            // A starting guess for J: y = 25 gives 55. The terms computed before the loop depend
            // on hue and chroma conditions but not on J.
            double j = std::sqrt(y) * 11.0;
            const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
            const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
            const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
            const double hSin = std::sin(hueRadians);
            const double hCos = std::cos(hueRadians);
            // Each round computes the colour for the current J and corrects J by its error in Y.
            // With j = 55, y = 25 and fnj = 27 the step is 2 * 55 / 54, so j becomes about 52.96.
            for (int round = 0; round < 5; ++round) {
                const double jNormalized = j / 100.0;
                // Guards the division when J is 0.
                const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(jNormalized);
                const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
                const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
                const double p2 = ac / vc.nbb;
                const Vec3 adapted = Cam16::adaptedRgb(p1, p2, t, hSin, hCos);
                const Vec3 linrgb = ColorUtils::multiply(
                    { inverseChromaticAdaptation(adapted[0]), inverseChromaticAdaptation(adapted[1]),
                        inverseChromaticAdaptation(adapted[2]) },
                    linrgbFromScaledDiscount);
                // A negative channel means the colour lies outside the gamut, so the search gives
                // up and leaves the answer to bisectToLimit.
                if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
                    return 0;
                const double fnj = yFromLinrgb[0] * linrgb[0] + yFromLinrgb[1] * linrgb[1] + yFromLinrgb[2] * linrgb[2];
                if (fnj <= 0)
                    return 0;
                // The upper gamut limit is tested just on the accepted round, as earlier values of
                // J may still overshoot. The extra 0.01 absorbs rounding error near full channels.
                if (round == 4 || std::abs(fnj - y) < 0.002) {
                    if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                        return 0;
                    return ColorUtils::argbFromLinrgb(linrgb);
                }
                // 2 * fn(j) / j approximates fn'(j).
                j = j - (fnj - y) * j / (2.0 * fnj);
            }
            return 0;
        }
    }

    QRgb solveToArgb(double hueDegrees, double chroma, double lstar)
    {
        // Without chroma the hue has no meaning, and at either end of L* there is just black or
        // white. Returning here also keeps y above 0 for the solver.
        if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999)
            return ColorUtils::argbFromLstar(lstar);
        const double hueRadians = ColorUtils::sanitizeDegrees(hueDegrees) / 180.0 * pi;
        const double y = ColorUtils::yFromLstar(lstar);
        // 0 can stand for no answer because an opaque colour, black included, has its alpha bits
        // set.
        if (const QRgb exact = findResultByJ(hueRadians, chroma, y); exact != 0)
            return exact;
        return ColorUtils::argbFromLinrgb(bisectToLimit(y, hueRadians));
    }
}
