/*
 * Defines the colour roles as functions that each return one static DynamicColor, built on the
 * first call. A definition stores functions of the scheme and not finished numbers, so the same
 * object serves every scheme, dark or light. Roles name each other as backgrounds and tone pairs
 * through functions that are called later, which lets two roles refer to one another. A role gives
 * a preferred tone and its demands on contrast and distance; DynamicColor applies them when asked
 * for the final tone.
 */
#include "color/MaterialDynamicColors.h"

#include "color/DislikeAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace material::MaterialDynamicColors
{
    namespace
    {
        using S = DynamicScheme;

        // The palette functions return references into the scheme, so a palette obtained this way
        // must not outlive its scheme. Returning a copy here would leave PaletteFn with a dangling
        // reference.
        const TonalPalette &primaryPalette(const S &s)
        {
            return s.primaryPalette;
        }
        const TonalPalette &secondaryPalette(const S &s)
        {
            return s.secondaryPalette;
        }
        const TonalPalette &tertiaryPalette(const S &s)
        {
            return s.tertiaryPalette;
        }
        const TonalPalette &neutralPalette(const S &s)
        {
            return s.neutralPalette;
        }
        const TonalPalette &neutralVariantPalette(const S &s)
        {
            return s.neutralVariantPalette;
        }
        const TonalPalette &errorPalette(const S &s)
        {
            return s.errorPalette;
        }

        template <const DynamicColor &(*Role)()> const DynamicColor &role(const S &)
        {
            // Adapts a role function without arguments to RoleFn. Role is called when the
            // background is looked up, not while the static role that names it is being built.
            return Role();
        }

        const DynamicColor &highestSurface(const S &s)
        {
            // Picks the hardest surface for content to stand out from: the lightest level under
            // the light content of a dark scheme, the dimmest under the dark content of a light
            // one. Contrast reached here holds for the surface container levels too, since their
            // tones lie farther from the content.
            return s.isDark ? surfaceBright() : surfaceDim();
        }

        bool isFidelity(const S &s)
        {
            // These two variants take their container tones from the source colour or a palette's
            // chroma and not from fixed numbers.
            return s.variant == SchemeVariant::fidelity || s.variant == SchemeVariant::content;
        }

        bool isMonochrome(const S &s)
        {
            return s.variant == SchemeVariant::monochrome;
        }

        DynamicColor::ToneFn darkLight(double dark, double light)
        {
            // The dark tone comes first in the argument list. Both are captured by value because
            // the function outlives this call.
            return [=](const S &s) { return s.isDark ? dark : light; };
        }

        DynamicColor::ToneFn constant(double tone)
        {
            return [=](const S &) { return tone; };
        }

        DynamicColor::PairFn pair(
            const DynamicColor &(*roleA)(), const DynamicColor &(*roleB)(), TonePolarity polarity, bool stayTogether)
        {
            // The role functions must be called inside the lambda. primary() passes itself while
            // its own static is still being built, and calling it at that point would re-enter the
            // initialisation, which is undefined behaviour. The distance is 10 tones for every
            // pair.
            return [=](const S &) { return ToneDeltaPair { &roleA(), &roleB(), 10.0, polarity, stayTogether }; };
        }

        // The four numbers are the ratios at contrast levels -1, 0, 0.5 and 1, so body text asks
        // for 7:1 in a standard scheme. 21 is the ratio of black to white, the largest there is,
        // and cannot be met in full on any other background.
        constexpr ContrastCurve textCurve { 4.5, 7.0, 11.0, 21.0 };
        constexpr ContrastCurve softTextCurve { 3.0, 4.5, 7.0, 11.0 };
        constexpr ContrastCurve accentCurve { 3.0, 4.5, 7.0, 7.0 };
        // Any two colours have a ratio of at least 1, so this curve demands nothing at reduced and
        // standard contrast and takes effect above that.
        constexpr ContrastCurve containerCurve { 1.0, 1.0, 3.0, 4.5 };

        // The tone nearest `tone` (walking away from it) at which the palette reaches `chroma`.
        double findDesiredChromaByTone(double hue, double chroma, double tone, bool byDecreasingTone)
        {
            // The gamut allows a different chroma at each tone, so Hct::from may return less than
            // was asked for. The walk moves one tone at a time until the chroma is reached or
            // starts to fall. If tone 90 already gives the wanted chroma, 90 comes back unchanged.
            double answer = tone;
            Hct closest = Hct::from(hue, chroma, tone);
            if (closest.chroma() >= chroma)
                return answer;
            double chromaPeak = closest.chroma();
            while (closest.chroma() < chroma) {
                answer += byDecreasingTone ? -1.0 : 1.0;
                const Hct candidate = Hct::from(hue, chroma, answer);
                // Once the chroma drops below the best seen, the peak has been passed and further
                // steps are not tried. The answer is then the tone just tested, one step beyond
                // that peak.
                if (chromaPeak > candidate.chroma())
                    break;
                // Within 0.4 counts as reached, as colours rounded to 8 bits seldom hit a chroma
                // exactly.
                if (std::abs(candidate.chroma() - chroma) < 0.4)
                    break;
                if (std::abs(candidate.chroma() - chroma) < std::abs(closest.chroma() - chroma))
                    closest = candidate;
                chromaPeak = std::max(chromaPeak, candidate.chroma());
            }
            return answer;
        }
    }

    // Surfaces

    const DynamicColor &background()
    {
        // Has no background and no curve of its own: it is what other roles are measured against.
        static const DynamicColor c({ .palette = neutralPalette, .tone = darkLight(6, 98), .isBackground = true });
        return c;
    }

    const DynamicColor &onBackground()
    {
        // The curve is milder than for onSurface. The preferred tones already exceed it: 90 on 6
        // gives about 14:1 and 10 on 98 about 16:1.
        static const DynamicColor c({ .palette = neutralPalette,
            .tone = darkLight(90, 10),
            .background = role<background>,
            .contrastCurve = ContrastCurve { 3.0, 3.0, 4.5, 7.0 } });
        return c;
    }

    const DynamicColor &surface()
    {
        // Same tones as background(), but a separate object, so roles can name either one.
        static const DynamicColor c({ .palette = neutralPalette, .tone = darkLight(6, 98), .isBackground = true });
        return c;
    }

    namespace
    {
        DynamicColor surfaceLevel(ContrastCurve dark, ContrastCurve light)
        {
            // Borrows ContrastCurve as a table of tones: the numbers here are tones at the four
            // contrast levels, not ratios. That lets a surface move with the contrast level
            // without having a background.
            return DynamicColor({ .palette = neutralPalette,
                .tone = [=](const S &s) { return (s.isDark ? dark : light).get(s.contrastLevel); },
                .isBackground = true });
        }
    }

    const DynamicColor &surfaceDim()
    {
        // Serves as highestSurface in light schemes, so lowering these light tones makes every
        // role that is drawn on it work against a darker background.
        static const DynamicColor c = surfaceLevel({ 6, 6, 6, 6 }, { 87, 87, 80, 75 });
        return c;
    }

    const DynamicColor &surfaceBright()
    {
        // Serves as highestSurface in dark schemes. In light schemes it stays at 98, the tone of
        // surface().
        static const DynamicColor c = surfaceLevel({ 24, 24, 29, 34 }, { 98, 98, 98, 98 });
        return c;
    }

    const DynamicColor &surfaceContainerLowest()
    {
        // Lies on the far side of surface(): darker than 6 in dark schemes, lighter than 98 in
        // light ones.
        static const DynamicColor c = surfaceLevel({ 4, 4, 2, 0 }, { 100, 100, 100, 100 });
        return c;
    }

    const DynamicColor &surfaceContainerLow()
    {
        static const DynamicColor c = surfaceLevel({ 10, 10, 11, 12 }, { 96, 96, 96, 95 });
        return c;
    }

    const DynamicColor &surfaceContainer()
    {
        // The five container levels must keep their order at each contrast level. In a standard
        // dark scheme they are 4, 10, 12, 17 and 22, in a standard light one 100, 96, 94, 92 and
        // 90, and higher contrast spreads them further apart.
        static const DynamicColor c = surfaceLevel({ 12, 12, 16, 20 }, { 94, 94, 92, 90 });
        return c;
    }

    const DynamicColor &surfaceContainerHigh()
    {
        static const DynamicColor c = surfaceLevel({ 17, 17, 21, 25 }, { 92, 92, 88, 85 });
        return c;
    }

    const DynamicColor &surfaceContainerHighest()
    {
        // Must stay short of highestSurface, or content adjusted to that surface could fall below
        // its ratio here. At the top level it is 30 against 34 in dark schemes and 80 against 75
        // in light ones.
        static const DynamicColor c = surfaceLevel({ 22, 22, 26, 30 }, { 90, 90, 84, 80 });
        return c;
    }

    const DynamicColor &onSurface()
    {
        // Measured against highestSurface and not surface(), so the text also works on the
        // container levels. In a standard light scheme 10 on 87 gives about 12:1, well above the 7
        // asked for.
        static const DynamicColor c({ .palette = neutralPalette,
            .tone = darkLight(90, 10),
            .background = highestSurface,
            .contrastCurve = textCurve });
        return c;
    }

    const DynamicColor &surfaceVariant()
    {
        static const DynamicColor c(
            { .palette = neutralVariantPalette, .tone = darkLight(30, 90), .isBackground = true });
        return c;
    }

    const DynamicColor &onSurfaceVariant()
    {
        // Softer than onSurface both in tone and in curve. In a standard light scheme 30 on 87
        // gives about 6.7:1, enough for 4.5 but not for the 7 asked for at level 0.5.
        static const DynamicColor c({ .palette = neutralVariantPalette,
            .tone = darkLight(80, 30),
            .background = highestSurface,
            .contrastCurve = softTextCurve });
        return c;
    }

    const DynamicColor &inverseSurface()
    {
        // Runs against the scheme: light in dark schemes, dark in light ones.
        static const DynamicColor c({ .palette = neutralPalette, .tone = darkLight(90, 20), .isBackground = true });
        return c;
    }

    const DynamicColor &inverseOnSurface()
    {
        // Its background is inverseSurface, since measuring it against highestSurface would push
        // the tone the wrong way.
        static const DynamicColor c({ .palette = neutralPalette,
            .tone = darkLight(20, 95),
            .background = role<inverseSurface>,
            .contrastCurve = textCurve });
        return c;
    }

    const DynamicColor &outline()
    {
        // Has its own curve, starting at 1.5. The standard light tones only just satisfy it: 50 on
        // 87 gives about 3.2:1 where 3 is asked for.
        static const DynamicColor c({ .palette = neutralVariantPalette,
            .tone = darkLight(60, 50),
            .background = highestSurface,
            .contrastCurve = ContrastCurve { 1.5, 3.0, 4.5, 7.0 } });
        return c;
    }

    const DynamicColor &outlineVariant()
    {
        // Uses the container curve, so at standard contrast it may stay faint: 80 on a surface of
        // 87.
        static const DynamicColor c({ .palette = neutralVariantPalette,
            .tone = darkLight(30, 80),
            .background = highestSurface,
            .contrastCurve = containerCurve });
        return c;
    }

    const DynamicColor &shadow()
    {
        // Tone 0 is black whatever the palette, and without a background no contrast rule applies
        // to it.
        static const DynamicColor c({ .palette = neutralPalette, .tone = constant(0) });
        return c;
    }

    const DynamicColor &scrim()
    {
        static const DynamicColor c({ .palette = neutralPalette, .tone = constant(0) });
        return c;
    }

    const DynamicColor &surfaceTint()
    {
        // Prefers the usual tones of primary() but has neither background nor pair, and it does
        // not follow primary() to 100 and 0 in monochrome schemes.
        static const DynamicColor c({ .palette = primaryPalette, .tone = darkLight(80, 40), .isBackground = true });
        return c;
    }

    // Primary

    const DynamicColor &primary()
    {
        // primary and primaryContainer name the same pair in the same order, so both work from one
        // rule: the container lies on the nearer side, 10 tones away. The usual tones 80 and 30
        // satisfy it. A fidelity scheme in light mode with a source tone of 45 would be just 5
        // from the preferred 40, and there the rule matters.
        static const DynamicColor c({ .palette = primaryPalette,
            .tone =
                [](const S &s) {
                    // Greys cannot stand out by chroma, so the accent goes to the ends of the tone
                    // scale.
                    if (isMonochrome(s))
                        return s.isDark ? 100.0 : 0.0;
                    return s.isDark ? 80.0 : 40.0;
                },
            .isBackground = true,
            .background = highestSurface,
            .contrastCurve = accentCurve,
            .toneDeltaPair = pair(primaryContainer, primary, TonePolarity::nearer, false) });
        return c;
    }

    const DynamicColor &onPrimary()
    {
        static const DynamicColor c({ .palette = primaryPalette,
            .tone =
                [](const S &s) {
                    // Follows the monochrome tones of primary(): 10 on 100 in dark schemes, 90 on
                    // 0 in light ones.
                    if (isMonochrome(s))
                        return s.isDark ? 10.0 : 90.0;
                    return s.isDark ? 20.0 : 100.0;
                },
            .background = role<primary>,
            .contrastCurve = textCurve });
        return c;
    }

    const DynamicColor &primaryContainer()
    {
        static const DynamicColor c({ .palette = primaryPalette,
            .tone =
                [](const S &s) {
                    // Tested before the light and dark tones because the source tone is preferred
                    // in both modes, which keeps the container close to the source colour.
                    if (isFidelity(s))
                        return s.sourceColorHct.tone();
                    if (isMonochrome(s))
                        return s.isDark ? 85.0 : 25.0;
                    return s.isDark ? 30.0 : 90.0;
                },
            .isBackground = true,
            .background = highestSurface,
            .contrastCurve = containerCurve,
            .toneDeltaPair = pair(primaryContainer, primary, TonePolarity::nearer, false) });
        return c;
    }

    const DynamicColor &onPrimaryContainer()
    {
        static const DynamicColor c({ .palette = primaryPalette,
            .tone =
                [](const S &s) {
                    // The container tone is not known in advance here, so the text tone is derived
                    // from it. A container at 30 needs a lighter tone of about 73 for 4.5:1.
                    // preferredTone leaves out the adjustments for contrast and pairing; the
                    // background and curve below deal with those.
                    if (isFidelity(s))
                        return DynamicColor::foregroundTone(primaryContainer().preferredTone(s), 4.5);
                    if (isMonochrome(s))
                        return s.isDark ? 0.0 : 100.0;
                    return s.isDark ? 90.0 : 30.0;
                },
            .background = role<primaryContainer>,
            .contrastCurve = softTextCurve });
        return c;
    }

    const DynamicColor &inversePrimary()
    {
        // The tones of primary() swapped between the modes, to match inverseSurface, which is
        // light in dark schemes.
        static const DynamicColor c({ .palette = primaryPalette,
            .tone = darkLight(40, 80),
            .background = role<inverseSurface>,
            .contrastCurve = accentCurve });
        return c;
    }

    // Secondary

    const DynamicColor &secondary()
    {
        // No monochrome case: the tones stay at 80 and 40, while the palette itself has no chroma
        // there.
        static const DynamicColor c({ .palette = secondaryPalette,
            .tone = darkLight(80, 40),
            .isBackground = true,
            .background = highestSurface,
            .contrastCurve = accentCurve,
            .toneDeltaPair = pair(secondaryContainer, secondary, TonePolarity::nearer, false) });
        return c;
    }

    const DynamicColor &onSecondary()
    {
        static const DynamicColor c({ .palette = secondaryPalette,
            .tone =
                [](const S &s) {
                    // Just the dark tone differs from the other variants, 10 instead of 20.
                    if (isMonochrome(s))
                        return s.isDark ? 10.0 : 100.0;
                    return s.isDark ? 20.0 : 100.0;
                },
            .background = role<secondary>,
            .contrastCurve = textCurve });
        return c;
    }

    const DynamicColor &secondaryContainer()
    {
        // Three rules in order: fixed tones for monochrome, the usual 30 or 90 for most variants,
        // and a search for chroma in fidelity and content schemes.
        static const DynamicColor c({ .palette = secondaryPalette,
            .tone =
                [](const S &s) {
                    const double initial = s.isDark ? 30.0 : 90.0;
                    if (isMonochrome(s))
                        return s.isDark ? 30.0 : 85.0;
                    if (!isFidelity(s))
                        return initial;
                    // Light schemes walk down from 90 and dark ones up from 30, both towards the
                    // middle tones, where the gamut has room for more chroma. Reversing the flag
                    // would walk towards white or black, where chroma runs out.
                    return findDesiredChromaByTone(
                        s.secondaryPalette.hue(), s.secondaryPalette.chroma(), initial, !s.isDark);
                },
            .isBackground = true,
            .background = highestSurface,
            .contrastCurve = containerCurve,
            .toneDeltaPair = pair(secondaryContainer, secondary, TonePolarity::nearer, false) });
        return c;
    }

    const DynamicColor &onSecondaryContainer()
    {
        static const DynamicColor c({ .palette = secondaryPalette,
            .tone =
                [](const S &s) {
                    if (isMonochrome(s))
                        return s.isDark ? 90.0 : 10.0;
                    if (!isFidelity(s))
                        return s.isDark ? 90.0 : 30.0;
                    // Repeats the chroma search through preferredTone, so the text follows
                    // whatever tone the container settles on.
                    return DynamicColor::foregroundTone(secondaryContainer().preferredTone(s), 4.5);
                },
            .background = role<secondaryContainer>,
            .contrastCurve = softTextCurve });
        return c;
    }

    // Tertiary

    const DynamicColor &tertiary()
    {
        static const DynamicColor c({ .palette = tertiaryPalette,
            .tone =
                [](const S &s) {
                    // Unlike primary(), monochrome stops short of the ends at 90 and 25, which
                    // keeps the two accents apart as greys.
                    if (isMonochrome(s))
                        return s.isDark ? 90.0 : 25.0;
                    return s.isDark ? 80.0 : 40.0;
                },
            .isBackground = true,
            .background = highestSurface,
            .contrastCurve = accentCurve,
            .toneDeltaPair = pair(tertiaryContainer, tertiary, TonePolarity::nearer, false) });
        return c;
    }

    const DynamicColor &onTertiary()
    {
        static const DynamicColor c({ .palette = tertiaryPalette,
            .tone =
                [](const S &s) {
                    // The same tones as onPrimary(), here on 90 and 25.
                    if (isMonochrome(s))
                        return s.isDark ? 10.0 : 90.0;
                    return s.isDark ? 20.0 : 100.0;
                },
            .background = role<tertiary>,
            .contrastCurve = textCurve });
        return c;
    }

    const DynamicColor &tertiaryContainer()
    {
        static const DynamicColor c({ .palette = tertiaryPalette,
            .tone =
                [](const S &s) {
                    // Middle greys, unlike the 85 and 25 of primaryContainer(), so the containers
                    // differ without any hue.
                    if (isMonochrome(s))
                        return s.isDark ? 60.0 : 49.0;
                    if (!isFidelity(s))
                        return s.isDark ? 30.0 : 90.0;
                    // Puts the tertiary palette at the source tone and reads the tone back after
                    // the dislike check, which may have changed it. Just the tone is used; hue and
                    // chroma still come from the palette.
                    const Hct proposed = s.tertiaryPalette.hct(s.sourceColorHct.tone());
                    return DislikeAnalyzer::fixIfDisliked(proposed).tone();
                },
            .isBackground = true,
            .background = highestSurface,
            .contrastCurve = containerCurve,
            .toneDeltaPair = pair(tertiaryContainer, tertiary, TonePolarity::nearer, false) });
        return c;
    }

    const DynamicColor &onTertiaryContainer()
    {
        static const DynamicColor c({ .palette = tertiaryPalette,
            .tone =
                [](const S &s) {
                    // Black on the middle grey 60 in dark schemes and white on 49 in light ones.
                    if (isMonochrome(s))
                        return s.isDark ? 0.0 : 100.0;
                    if (!isFidelity(s))
                        return s.isDark ? 90.0 : 30.0;
                    return DynamicColor::foregroundTone(tertiaryContainer().preferredTone(s), 4.5);
                },
            .background = role<tertiaryContainer>,
            .contrastCurve = softTextCurve });
        return c;
    }

    // Error

    const DynamicColor &error()
    {
        // The error palette is the same for every variant, so neither this role nor its container
        // needs a variant case for its tone.
        static const DynamicColor c({ .palette = errorPalette,
            .tone = darkLight(80, 40),
            .isBackground = true,
            .background = highestSurface,
            .contrastCurve = accentCurve,
            .toneDeltaPair = pair(errorContainer, error, TonePolarity::nearer, false) });
        return c;
    }

    const DynamicColor &onError()
    {
        static const DynamicColor c({ .palette = errorPalette,
            .tone = darkLight(20, 100),
            .background = role<error>,
            .contrastCurve = textCurve });
        return c;
    }

    const DynamicColor &errorContainer()
    {
        // Stays coloured in monochrome schemes too, because its palette keeps its chroma.
        static const DynamicColor c({ .palette = errorPalette,
            .tone = darkLight(30, 90),
            .isBackground = true,
            .background = highestSurface,
            .contrastCurve = containerCurve,
            .toneDeltaPair = pair(errorContainer, error, TonePolarity::nearer, false) });
        return c;
    }

    const DynamicColor &onErrorContainer()
    {
        static const DynamicColor c({ .palette = errorPalette,
            .tone =
                [](const S &s) {
                    // In light monochrome schemes the text goes down to 10, where the other
                    // variants use 30.
                    if (isMonochrome(s))
                        return s.isDark ? 90.0 : 10.0;
                    return s.isDark ? 90.0 : 30.0;
                },
            .background = role<errorContainer>,
            .contrastCurve = softTextCurve });
        return c;
    }

    // Fixed: the same in light and dark schemes.

    namespace
    {
        DynamicColor fixedColor(
            DynamicColor::PaletteFn palette, double monochromeTone, double tone, DynamicColor::PairFn tonePair)
        {
            // The preferred tone ignores isDark, but highestSurface does not. At standard contrast
            // the curve asks for 1:1 and the background has no say; above that, the final tones
            // can differ between light and dark schemes.
            return DynamicColor({ .palette = std::move(palette),
                .tone = [=](const S &s) { return isMonochrome(s) ? monochromeTone : tone; },
                .isBackground = true,
                .background = highestSurface,
                .contrastCurve = containerCurve,
                .toneDeltaPair = std::move(tonePair) });
        }

        DynamicColor onFixedColor(DynamicColor::PaletteFn palette, double monochromeTone, double tone,
            DynamicColor::RoleFn background, DynamicColor::RoleFn secondBackground, ContrastCurve curve)
        {
            // Two backgrounds are given because the same text is drawn on both the fixed colour
            // and its dim version, and it has to be legible on each.
            return DynamicColor({ .palette = std::move(palette),
                .tone = [=](const S &s) { return isMonochrome(s) ? monochromeTone : tone; },
                .background = std::move(background),
                .secondBackground = std::move(secondBackground),
                .contrastCurve = curve });
        }
    }

    const DynamicColor &primaryFixed()
    {
        // The pair wants the fixed colour 10 lighter than the dim one, with stayTogether set. The
        // preferred tones already meet that exactly, 90 and 80, or 40 and 30 in monochrome
        // schemes, so changing one of them means changing its partner.
        static const DynamicColor c
            = fixedColor(primaryPalette, 40, 90, pair(primaryFixed, primaryFixedDim, TonePolarity::lighter, true));
        return c;
    }

    const DynamicColor &primaryFixedDim()
    {
        static const DynamicColor c
            = fixedColor(primaryPalette, 30, 80, pair(primaryFixed, primaryFixedDim, TonePolarity::lighter, true));
        return c;
    }

    const DynamicColor &onPrimaryFixed()
    {
        // The dim tone is the harder background for dark text: 10 gives about 10:1 on 80 and 13:1
        // on 90. In monochrome schemes the backgrounds are dark, so the text turns to 100.
        static const DynamicColor c
            = onFixedColor(primaryPalette, 100, 10, role<primaryFixedDim>, role<primaryFixed>, textCurve);
        return c;
    }

    const DynamicColor &onPrimaryFixedVariant()
    {
        // 30 gives about 5.5:1 on 80, above the 4.5 wanted at standard contrast.
        static const DynamicColor c
            = onFixedColor(primaryPalette, 90, 30, role<primaryFixedDim>, role<primaryFixed>, softTextCurve);
        return c;
    }

    const DynamicColor &secondaryFixed()
    {
        // Monochrome tones are light here, 80 and 70, where the primary and tertiary ones are 40
        // and 30.
        static const DynamicColor c = fixedColor(
            secondaryPalette, 80, 90, pair(secondaryFixed, secondaryFixedDim, TonePolarity::lighter, true));
        return c;
    }

    const DynamicColor &secondaryFixedDim()
    {
        static const DynamicColor c = fixedColor(
            secondaryPalette, 70, 80, pair(secondaryFixed, secondaryFixedDim, TonePolarity::lighter, true));
        return c;
    }

    const DynamicColor &onSecondaryFixed()
    {
        // Both tones are 10 because the backgrounds are light in every variant.
        static const DynamicColor c
            = onFixedColor(secondaryPalette, 10, 10, role<secondaryFixedDim>, role<secondaryFixed>, textCurve);
        return c;
    }

    const DynamicColor &onSecondaryFixedVariant()
    {
        // Monochrome uses 25 since its dim background is 70 and not 80: 25 gives about 4.9:1
        // there, while 30 would give about 4.1 and miss the 4.5 of the curve.
        static const DynamicColor c
            = onFixedColor(secondaryPalette, 25, 30, role<secondaryFixedDim>, role<secondaryFixed>, softTextCurve);
        return c;
    }

    const DynamicColor &tertiaryFixed()
    {
        // Repeats the tones of primaryFixed(), so in monochrome schemes the two come out as the
        // same grey pair.
        static const DynamicColor c
            = fixedColor(tertiaryPalette, 40, 90, pair(tertiaryFixed, tertiaryFixedDim, TonePolarity::lighter, true));
        return c;
    }

    const DynamicColor &tertiaryFixedDim()
    {
        static const DynamicColor c
            = fixedColor(tertiaryPalette, 30, 80, pair(tertiaryFixed, tertiaryFixedDim, TonePolarity::lighter, true));
        return c;
    }

    const DynamicColor &onTertiaryFixed()
    {
        static const DynamicColor c
            = onFixedColor(tertiaryPalette, 100, 10, role<tertiaryFixedDim>, role<tertiaryFixed>, textCurve);
        return c;
    }

    const DynamicColor &onTertiaryFixedVariant()
    {
        // In monochrome schemes the lighter of the two backgrounds is the harder one: 90 gives
        // about 7.2:1 on 30 but about 5:1 on 40.
        static const DynamicColor c
            = onFixedColor(tertiaryPalette, 90, 30, role<tertiaryFixedDim>, role<tertiaryFixed>, softTextCurve);
        return c;
    }
}
