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
            for (std::size_t i = 0; i + 1 < hues.size(); ++i) {
                if (hues[i] <= sourceHue && sourceHue < hues[i + 1])
                    return ColorUtils::sanitizeDegrees(sourceHue + rotations[i]);
            }
            return sourceHue;
        }

        TonalPalette palette(double hue, double chroma)
        {
            return TonalPalette::fromHueAndChroma(ColorUtils::sanitizeDegrees(hue), chroma);
        }
    }

    DynamicScheme DynamicScheme::make(const Hct &source, SchemeVariant variant, bool isDark, double contrastLevel)
    {
        DynamicScheme s;
        s.sourceColorHct = source;
        s.variant = variant;
        s.isDark = isDark;
        s.contrastLevel = contrastLevel;
        s.errorPalette = palette(25.0, 84.0);

        const double hue = source.hue();
        const double chroma = source.chroma();
        switch (variant) {
        case SchemeVariant::tonalSpot:
            s.primaryPalette = palette(hue, 36.0);
            s.secondaryPalette = palette(hue, 16.0);
            s.tertiaryPalette = palette(hue + 60.0, 24.0);
            s.neutralPalette = palette(hue, 6.0);
            s.neutralVariantPalette = palette(hue, 8.0);
            break;
        case SchemeVariant::fidelity:
        case SchemeVariant::content: {
            s.primaryPalette = palette(hue, chroma);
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
            s.primaryPalette = palette(hue, 0.0);
            s.secondaryPalette = palette(hue, 0.0);
            s.tertiaryPalette = palette(hue, 0.0);
            s.neutralPalette = palette(hue, 0.0);
            s.neutralVariantPalette = palette(hue, 0.0);
            break;
        case SchemeVariant::neutral:
            s.primaryPalette = palette(hue, 12.0);
            s.secondaryPalette = palette(hue, 8.0);
            s.tertiaryPalette = palette(hue, 16.0);
            s.neutralPalette = palette(hue, 2.0);
            s.neutralVariantPalette = palette(hue, 2.0);
            break;
        case SchemeVariant::vibrant: {
            static constexpr Table hues { 0, 41, 61, 101, 131, 181, 251, 301, 360 };
            static constexpr Table secondaryRotations { 18, 15, 10, 12, 15, 18, 15, 12, 12 };
            static constexpr Table tertiaryRotations { 35, 30, 20, 25, 30, 35, 30, 25, 25 };
            s.primaryPalette = palette(hue, 200.0);
            s.secondaryPalette = palette(rotatedHue(source, hues, secondaryRotations), 24.0);
            s.tertiaryPalette = palette(rotatedHue(source, hues, tertiaryRotations), 32.0);
            s.neutralPalette = palette(hue, 10.0);
            s.neutralVariantPalette = palette(hue, 12.0);
            break;
        }
        case SchemeVariant::expressive: {
            static constexpr Table hues { 0, 21, 51, 121, 151, 191, 271, 321, 360 };
            static constexpr Table secondaryRotations { 45, 95, 45, 20, 45, 90, 45, 45, 45 };
            static constexpr Table tertiaryRotations { 120, 120, 20, 45, 20, 15, 20, 120, 120 };
            s.primaryPalette = palette(hue + 240.0, 40.0);
            s.secondaryPalette = palette(rotatedHue(source, hues, secondaryRotations), 24.0);
            s.tertiaryPalette = palette(rotatedHue(source, hues, tertiaryRotations), 32.0);
            s.neutralPalette = palette(hue + 15.0, 8.0);
            s.neutralVariantPalette = palette(hue + 15.0, 12.0);
            break;
        }
        case SchemeVariant::rainbow:
            s.primaryPalette = palette(hue, 48.0);
            s.secondaryPalette = palette(hue, 16.0);
            s.tertiaryPalette = palette(hue + 60.0, 24.0);
            s.neutralPalette = palette(hue, 0.0);
            s.neutralVariantPalette = palette(hue, 0.0);
            break;
        case SchemeVariant::fruitSalad:
            s.primaryPalette = palette(hue - 50.0, 48.0);
            s.secondaryPalette = palette(hue - 50.0, 36.0);
            s.tertiaryPalette = palette(hue, 36.0);
            s.neutralPalette = palette(hue, 10.0);
            s.neutralVariantPalette = palette(hue, 16.0);
            break;
        }
        return s;
    }
}
