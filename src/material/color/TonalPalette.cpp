/*
 * Holds just a hue and a chroma and solves for the colour anew on each request for a tone.
 */
#include "color/TonalPalette.h"

#include "color/HctSolver.h"

namespace material
{
    TonalPalette::TonalPalette(double hue, double chroma)
        : m_hue(hue)
        , m_chroma(chroma)
    {
    }

    TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma)
    {
        return { hue, chroma };
    }

    TonalPalette TonalPalette::fromArgb(QRgb argb)
    {
        // The source colour's own tone is dropped; callers name the tone they want later.
        const Hct hct = Hct::fromArgb(argb);
        return { hct.hue(), hct.chroma() };
    }

    QRgb TonalPalette::tone(double tone) const
    {
        return HctSolver::solveToArgb(m_hue, m_chroma, tone);
    }

    Hct TonalPalette::hct(double tone) const
    {
        return Hct::from(m_hue, m_chroma, tone);
    }
}
