/*
 * Both factories end in fromArgb, which measures hue, chroma and tone from the packed colour.
 */
#include "color/Hct.h"

#include "color/Cam16.h"
#include "color/ColorUtils.h"
#include "color/HctSolver.h"

namespace material
{
    Hct Hct::from(double hue, double chroma, double tone)
    {
        return fromArgb(HctSolver::solveToArgb(hue, chroma, tone));
    }

    Hct Hct::fromArgb(QRgb argb)
    {
        const Cam16 cam = Cam16::fromArgb(argb);
        Hct hct;
        hct.m_hue = cam.hue;
        hct.m_chroma = cam.chroma;
        hct.m_tone = ColorUtils::lstarFromArgb(argb);
        // Forces alpha to opaque, so stored colours never differ by alpha alone.
        hct.m_argb = argb | 0xFF000000;
        return hct;
    }
}
