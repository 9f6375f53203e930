#pragma once

#include <QRgb>

#include <array>

/// sRGB, linear RGB, XYZ, L*a*b* and L* conversions (D65, components of linear
/// RGB and XYZ on a 0..100 scale).
namespace material::ColorUtils
{
    using Vec3 = std::array<double, 3>;

    inline constexpr Vec3 whitePointD65 { 95.047, 100.0, 108.883 };

    /// 0..255 sRGB component to linear 0..100.
    double linearized(int component);
    /// Linear 0..100 to a rounded, clamped 0..255 sRGB component.
    int delinearized(double component);

    QRgb argbFromLinrgb(const Vec3 &linrgb);
    QRgb argbFromXyz(const Vec3 &xyz);
    Vec3 xyzFromArgb(QRgb argb);
    Vec3 labFromArgb(QRgb argb);

    double yFromLstar(double lstar);
    double lstarFromY(double y);
    double lstarFromArgb(QRgb argb);
    /// The grey of the given L*.
    QRgb argbFromLstar(double lstar);

    double sanitizeDegrees(double degrees);
    int sanitizeDegrees(int degrees);
    /// Rounds halves up, as the published algorithm does.
    double roundHalfUp(double value);
    double signum(double value);
    Vec3 multiply(const Vec3 &row, const std::array<Vec3, 3> &matrix);
}
