/*
 * Turns a source colour, a variant and the dark and contrast settings into a scheme with six tonal
 * palettes. make() stores the settings and the error palette, then runs one switch case, which
 * sets the other five palettes through applyFixed or applyRotated, or directly for fidelity and
 * content. Hues are in degrees and wrapped by sanitizeDegrees, so the tables may use negative
 * turns and sums beyond 360. The scheme being built is the only state, and it is returned by
 * value.
 */
#include "color/DynamicScheme.h"

#include "color/ColorUtils.h"
#include "color/DislikeAnalyzer.h"
#include "color/TemperatureCache.h"

#include <algorithm>
#include <array>

namespace material
{
    namespace
    {
        using Table = std::array<double, 9>;

        // Hue of the source shifted by the rotation of the hue range it falls in.
        double rotatedHue(const Hct &source, const Table &hues, const Table &rotations)
        {
            const double sourceHue = source.hue();
            // Range i runs from hues[i] up to but not including hues[i + 1], so nine bounds make
            // eight ranges and the ninth rotation is not read. With the vibrant tables a hue of 50
            // lies in 41..61 and becomes 65 for secondary and 80 for tertiary.
            for (std::size_t i = 0; i + 1 < hues.size(); ++i) {
                if (hues[i] <= sourceHue && sourceHue < hues[i + 1])
                    return ColorUtils::sanitizeDegrees(sourceHue + rotations[i]);
            }
            // A hue outside the table, such as exactly 360, stays unturned.
            return sourceHue;
        }

        TonalPalette palette(double hue, double chroma)
        {
            return TonalPalette::fromHueAndChroma(ColorUtils::sanitizeDegrees(hue), chroma);
        }

        // A palette at the source hue turned by hueShift degrees.
        struct PaletteSpec
        {
            double hueShift;
            double chroma;
        };

        TonalPalette palette(double hue, PaletteSpec spec)
        {
            return palette(hue + spec.hueShift, spec.chroma);
        }

        // Variants whose five palettes are fixed turns and chromas of the source hue.
        struct FixedVariant
        {
            PaletteSpec primary, secondary, tertiary, neutral, neutralVariant;
        };

        void applyFixed(DynamicScheme &s, double hue, const FixedVariant &v)
        {
            s.primaryPalette = palette(hue, v.primary);
            s.secondaryPalette = palette(hue, v.secondary);
            s.tertiaryPalette = palette(hue, v.tertiary);
            s.neutralPalette = palette(hue, v.neutral);
            s.neutralVariantPalette = palette(hue, v.neutralVariant);
        }

        // Variants whose secondary and tertiary hues turn by the range the source hue falls in.
        struct RotatedVariant
        {
            Table hues, secondaryRotations, tertiaryRotations;
            PaletteSpec primary, neutral, neutralVariant;
        };

        void applyRotated(DynamicScheme &s, const Hct &source, const RotatedVariant &v)
        {
            const double hue = source.hue();
            s.primaryPalette = palette(hue, v.primary);
            // The chromas 24 and 32 are shared by the rotated variants; just the hues come from
            // the tables.
            s.secondaryPalette = palette(rotatedHue(source, v.hues, v.secondaryRotations), 24.0);
            s.tertiaryPalette = palette(rotatedHue(source, v.hues, v.tertiaryRotations), 32.0);
            s.neutralPalette = palette(hue, v.neutral);
            s.neutralVariantPalette = palette(hue, v.neutralVariant);
        }
    }

    DynamicScheme DynamicScheme::make(const Hct &source, SchemeVariant variant, bool isDark, double contrastLevel)
    {
        DynamicScheme s;
        s.sourceColorHct = source;
        s.variant = variant;
        s.isDark = isDark;
        s.contrastLevel = contrastLevel;
        // Set ahead of the switch because it depends on neither source nor variant, so even a
        // monochrome scheme keeps a coloured error palette.
        s.errorPalette = palette(25.0, 84.0);

        const double hue = source.hue();
        const double chroma = source.chroma();
        // There is no default case: a variant added without one would leave the five palettes
        // default-constructed.
        switch (variant) {
        case SchemeVariant::tonalSpot:
            applyFixed(s, hue, { { 0.0, 36.0 }, { 0.0, 16.0 }, { 60.0, 24.0 }, { 0.0, 6.0 }, { 0.0, 8.0 } });
            break;
        case SchemeVariant::fidelity:
        case SchemeVariant::content: {
            s.primaryPalette = palette(hue, chroma);
            // The subtraction wins above chroma 64 and the halving below it, so the result cannot
            // turn negative: 80 gives 48, 40 gives 20.
            s.secondaryPalette = palette(hue, std::max(chroma - 32.0, chroma * 0.5));
            const TemperatureCache temperatures(source);
            const Hct tertiary
                = variant == SchemeVariant::fidelity ? temperatures.complement() : temperatures.analogous(3, 6).at(2);
            s.tertiaryPalette = TonalPalette::fromArgb(DislikeAnalyzer::fixIfDisliked(tertiary).toArgb());
            s.neutralPalette = palette(hue, chroma / 8.0);
            s.neutralVariantPalette = palette(hue, chroma / 8.0 + 4.0);
            break;
        }
        case SchemeVariant::monochrome:
            // Zero chroma leaves greys, so the roles can differ by tone alone.
            applyFixed(s, hue, { { 0.0, 0.0 }, { 0.0, 0.0 }, { 0.0, 0.0 }, { 0.0, 0.0 }, { 0.0, 0.0 } });
            break;
        case SchemeVariant::neutral:
            applyFixed(s, hue, { { 0.0, 12.0 }, { 0.0, 8.0 }, { 0.0, 16.0 }, { 0.0, 2.0 }, { 0.0, 2.0 } });
            break;
        case SchemeVariant::vibrant:
            applyRotated(s, source,
                { { 0, 41, 61, 101, 131, 181, 251, 301, 360 }, { 18, 15, 10, 12, 15, 18, 15, 12, 12 },
                    { 35, 30, 20, 25, 30, 35, 30, 25, 25 }, { 0.0, 200.0 }, { 0.0, 10.0 }, { 0.0, 12.0 } });
            break;
        case SchemeVariant::expressive:
            applyRotated(s, source,
                { { 0, 21, 51, 121, 151, 191, 271, 321, 360 }, { 45, 95, 45, 20, 45, 90, 45, 45, 45 },
                    { 120, 120, 20, 45, 20, 15, 20, 120, 120 }, { 240.0, 40.0 }, { 15.0, 8.0 }, { 15.0, 12.0 } });
            break;
        case SchemeVariant::rainbow:
            applyFixed(s, hue, { { 0.0, 48.0 }, { 0.0, 16.0 }, { 60.0, 24.0 }, { 0.0, 0.0 }, { 0.0, 0.0 } });
            break;
        case SchemeVariant::fruitSalad:
            // A source hue of 20 turned by -50 gives -30, which wraps to 330.
            applyFixed(s, hue, { { -50.0, 48.0 }, { -50.0, 36.0 }, { 0.0, 36.0 }, { 0.0, 10.0 }, { 0.0, 16.0 } });
            break;
        }
        return s;
    }
}
