/*
 * Flags colours inside a fixed range of hue, chroma and tone and lifts their tone to 70, above
 * that range.
 */
#include "color/DislikeAnalyzer.h"

#include "color/ColorUtils.h"

namespace material::DislikeAnalyzer
{
    bool isDisliked(const Hct &hct)
    {
        // Limits apply to rounded values: hue 89.5 counts as 90.
        const double hue = ColorUtils::roundHalfUp(hct.hue());
        const bool huePasses = hue >= 90.0 && hue <= 111.0;
        const bool chromaPasses = ColorUtils::roundHalfUp(hct.chroma()) > 16.0;
        const bool tonePasses = ColorUtils::roundHalfUp(hct.tone()) < 65.0;
        return huePasses && chromaPasses && tonePasses;
    }

    Hct fixIfDisliked(const Hct &hct)
    {
        return isDisliked(hct) ? Hct::from(hct.hue(), hct.chroma(), 70.0) : hct;
    }
}
