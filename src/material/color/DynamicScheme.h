#pragma once

#include "color/ColorScheme.h"
#include "color/Hct.h"
#include "color/TonalPalette.h"

namespace material
{
    /// The palettes a scheme variant derives from its source colour, plus what the
    /// colour roles need to pick their tones.
    struct DynamicScheme
    {
        Hct sourceColorHct;
        SchemeVariant variant = SchemeVariant::tonalSpot;
        bool isDark = false;
        /// -1 (reduced) .. 0 (standard) .. 1 (highest contrast).
        double contrastLevel = 0.0;
        TonalPalette primaryPalette;
        TonalPalette secondaryPalette;
        TonalPalette tertiaryPalette;
        TonalPalette neutralPalette;
        TonalPalette neutralVariantPalette;
        TonalPalette errorPalette;

        static DynamicScheme make(const Hct &source, SchemeVariant variant, bool isDark, double contrastLevel = 0.0);
    };
}
