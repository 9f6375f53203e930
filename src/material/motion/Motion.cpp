/*
 * Stores one process-wide factor and multiplies animation durations by it.
 */
#include "motion/Motion.h"

#include <algorithm>
#include <cmath>

namespace material
{
    namespace
    {
        double &scaleValue()
        {
            static double scale = 1.0;
            return scale;
        }
    }

    void Motion::setDurationScale(double scale)
    {
        // NaN and infinities fall back to 1; negative values clamp to 0.
        scaleValue() = std::isfinite(scale) ? std::max(0.0, scale) : 1.0;
    }

    double Motion::durationScale()
    {
        return scaleValue();
    }

    int Motion::scaled(std::chrono::milliseconds duration)
    {
        // 350 ms at scale 0.5 gives 175.
        return static_cast<int>(std::lround(static_cast<double>(duration.count()) * scaleValue()));
    }
}
