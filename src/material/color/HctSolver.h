#pragma once

#include <QRgb>

namespace material::HctSolver
{
    /// The sRGB colour with the given L* and CAM16 hue whose chroma is as close as
    /// possible to the requested one (the most chromatic in gamut when it is out of gamut).
    QRgb solveToArgb(double hueDegrees, double chroma, double lstar);
}
