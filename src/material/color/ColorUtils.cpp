/*
 * Holds the conversions that the other colour code builds on. Colours go from sRGB bytes through
 * linear RGB to XYZ by one matrix and return by its inverse, while L* is computed from Y alone.
 * The functions keep no state.
 */
#include "color/ColorUtils.h"

#include <algorithm>
#include <cmath>

namespace material::ColorUtils
{
    namespace
    {
        // Each row yields one of X, Y and Z. The middle row sums to 1, so linear white (100, 100,
        // 100) has Y = 100.
        constexpr std::array<Vec3, 3> srgbToXyz { {
            { 0.41233895, 0.35762064, 0.18051042 },
            { 0.2126, 0.7152, 0.0722 },
            { 0.01932141, 0.11916382, 0.95034478 },
        } };

        constexpr std::array<Vec3, 3> xyzToSrgb { {
            { 3.2413774792388685, -1.5376652402851851, -0.49885366846268053 },
            { -0.9691452513005321, 1.8758853451067872, 0.04156585323316861 },
            { 0.05562093689691305, -0.20395524564742123, 1.0571799111220335 },
        } };

        // The product of the two constants is 8, so at t = labE the linear branch gives 24 / 116 =
        // 6 / 29, the cube root of labE, and the two branches of labF meet.
        constexpr double labE = 216.0 / 24389.0;
        constexpr double labKappa = 24389.0 / 27.0;

        double labF(double t)
        {
            return t > labE ? std::cbrt(t) : (labKappa * t + 16.0) / 116.0;
        }

        double labInvf(double ft)
        {
            const double ft3 = ft * ft * ft;
            // Tests the cube against the threshold labF applies to t, so each value is undone by
            // the matching branch.
            return ft3 > labE ? ft3 : (116.0 * ft - 16.0) / labKappa;
        }
    }

    double linearized(int component)
    {
        const double normalized = component / 255.0;
        // Component 10 (0.0392) is still on the linear part, 11 (0.0431) on the power curve.
        if (normalized <= 0.040449936)
            return normalized / 12.92 * 100.0;
        return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
    }

    int delinearized(double component)
    {
        const double normalized = component / 100.0;
        // Negative input takes the linear branch, so pow never gets a negative base; the clamp
        // then makes it 0.
        const double value
            = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
        return std::clamp(static_cast<int>(roundHalfUp(value * 255.0)), 0, 255);
    }

    QRgb argbFromLinrgb(const Vec3 &linrgb)
    {
        return qRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
    }

    QRgb argbFromXyz(const Vec3 &xyz)
    {
        return argbFromLinrgb(multiply(xyz, xyzToSrgb));
    }

    Vec3 xyzFromArgb(QRgb argb)
    {
        return multiply({ linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb)) }, srgbToXyz);
    }

    Vec3 labFromArgb(QRgb argb)
    {
        const Vec3 xyz = xyzFromArgb(argb);
        const double fx = labF(xyz[0] / whitePointD65[0]);
        const double fy = labF(xyz[1] / whitePointD65[1]);
        const double fz = labF(xyz[2] / whitePointD65[2]);
        return { 116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz) };
    }

    double yFromLstar(double lstar)
    {
        return 100.0 * labInvf((lstar + 16.0) / 116.0);
    }

    double lstarFromY(double y)
    {
        return labF(y / 100.0) * 116.0 - 16.0;
    }

    double lstarFromArgb(QRgb argb)
    {
        return lstarFromY(xyzFromArgb(argb)[1]);
    }

    QRgb argbFromLstar(double lstar)
    {
        // Y can stand in for a linear component because a grey's Y equals its three equal
        // components.
        const int component = delinearized(yFromLstar(lstar));
        return qRgb(component, component, component);
    }

    double sanitizeDegrees(double degrees)
    {
        // fmod keeps the sign of its argument: -30 stays -30 and needs the 360 added to become
        // 330.
        degrees = std::fmod(degrees, 360.0);
        return degrees < 0 ? degrees + 360.0 : degrees;
    }

    int sanitizeDegrees(int degrees)
    {
        degrees %= 360;
        return degrees < 0 ? degrees + 360 : degrees;
    }

    double roundHalfUp(double value)
    {
        // Differs from std::round on negative halves: -2.5 becomes -2, not -3.
        return std::floor(value + 0.5);
    }

    double signum(double value)
    {
        return value < 0 ? -1.0 : (value == 0 ? 0.0 : 1.0);
    }

    Vec3 multiply(const Vec3 &row, const std::array<Vec3, 3> &matrix)
    {
        Vec3 result {};
        for (std::size_t i = 0; i < 3; ++i)
            result[i] = row[0] * matrix[i][0] + row[1] * matrix[i][1] + row[2] * matrix[i][2];
        return result;
    }
}
