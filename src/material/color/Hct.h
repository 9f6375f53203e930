#pragma once

#include <QRgb>

namespace material
{
    /// A colour by hue and chroma (CAM16) and tone (L*). Values outside the sRGB
    /// gamut are brought into it by lowering the chroma; the stored hue, chroma and
    /// tone are those of the resulting sRGB colour.
    class Hct
    {
    public:
        Hct() = default;

        static Hct from(double hue, double chroma, double tone);
        static Hct fromArgb(QRgb argb);

        double hue() const { return m_hue; }
        double chroma() const { return m_chroma; }
        double tone() const { return m_tone; }
        QRgb toArgb() const { return m_argb; }

        bool operator==(const Hct &) const = default;

    private:
        double m_hue = 0;
        double m_chroma = 0;
        double m_tone = 0;
        QRgb m_argb = 0xFF000000;
    };
}
