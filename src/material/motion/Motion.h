#pragma once

#include <chrono>

namespace material
{
    /// One switch for every animation of the toolkit: tests set the scale to 0
    /// so transitions finish at once; a reduced-motion setting may shorten them.
    namespace Motion
    {
        /// Factor applied to every toolkit animation duration (1 by default, never negative).
        void setDurationScale(double scale);
        double durationScale();

        /// A toolkit duration after scaling, in milliseconds.
        int scaled(std::chrono::milliseconds duration);
    }
}
