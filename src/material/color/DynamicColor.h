#pragma once

#include "color/DynamicScheme.h"

#include <QRgb>

#include <functional>
#include <optional>

namespace material
{
    /// Minimum contrast ratios against the background at contrast levels -1, 0, 0.5 and 1.
    struct ContrastCurve
    {
        double low = 0;
        double normal = 0;
        double medium = 0;
        double high = 0;

        double get(double contrastLevel) const;
    };

    class DynamicColor;

    enum class TonePolarity
    {
        darker,
        lighter,
        nearer,
        farther,
    };

    /// Two roles whose tones must stay at least `delta` apart, `roleA` on the
    /// `polarity` side of `roleB`.
    struct ToneDeltaPair
    {
        const DynamicColor *roleA = nullptr;
        const DynamicColor *roleB = nullptr;
        double delta = 0;
        TonePolarity polarity = TonePolarity::nearer;
        bool stayTogether = false;
    };

    /// A colour role: a palette, a preferred tone, and the contrast it must keep
    /// with the role(s) it is drawn on.
    class DynamicColor
    {
    public:
        using PaletteFn = std::function<const TonalPalette &(const DynamicScheme &)>;
        using ToneFn = std::function<double(const DynamicScheme &)>;
        using RoleFn = std::function<const DynamicColor &(const DynamicScheme &)>;
        using PairFn = std::function<ToneDeltaPair(const DynamicScheme &)>;

        struct Definition
        {
            PaletteFn palette {};
            ToneFn tone {};
            bool isBackground = false;
            RoleFn background {};
            RoleFn secondBackground {};
            std::optional<ContrastCurve> contrastCurve {};
            PairFn toneDeltaPair {};
        };

        explicit DynamicColor(Definition definition);

        /// The tone the role asks for, before contrast and pairing adjust it.
        double preferredTone(const DynamicScheme &scheme) const;
        /// The tone the role gets in the scheme.
        double tone(const DynamicScheme &scheme) const;
        QRgb argb(const DynamicScheme &scheme) const;

        /// The tone on `bgTone` reaching `ratio`, lighter or darker as suits the background.
        static double foregroundTone(double bgTone, double ratio);
        static bool tonePrefersLightForeground(double tone);

    private:
        double pairedTone(const DynamicScheme &scheme) const;

        Definition m_definition;
    };
}
