#pragma once

#include "color/Hct.h"

namespace material
{
    /// All tones of one hue and chroma.
    class TonalPalette
    {
    public:
        TonalPalette() = default;

        static TonalPalette fromHueAndChroma(double hue, double chroma);
        static TonalPalette fromArgb(QRgb argb);

        double hue() const { return m_hue; }
        double chroma() const { return m_chroma; }

        /// The colour of this palette at tone 0 (black) .. 100 (white).
        QRgb tone(double tone) const;
        Hct hct(double tone) const;

        bool operator==(const TonalPalette &) const = default;

    private:
        TonalPalette(double hue, double chroma);

        double m_hue = 0;
        double m_chroma = 0;
    };
}
