/*
 * Resolves a colour role to a tone, and then to ARGB, for a given scheme. tone() starts from the
 * role's preferred tone and moves it until it contrasts enough with its background; roles tied to
 * a partner go through pairedTone instead, which settles both tones together. Background tones
 * come from recursive tone() calls, so the background links between roles must not form a loop.
 * Both paths choose replacement tones with foregroundTone.
 */
#include "color/DynamicColor.h"

#include "color/ColorUtils.h"
#include "color/Contrast.h"

#include <algorithm>
#include <cmath>

namespace material
{
    // Interpolates between four ratios set at levels -1, 0, 0.5 and 1, and holds the end values
    // beyond them. Level -0.25 lies three quarters of the way from low to normal, and 0.75 halfway
    // from medium to high.
    double ContrastCurve::get(double contrastLevel) const
    {
        if (contrastLevel <= -1.0)
            return low;
        if (contrastLevel < 0.0)
            return std::lerp(low, normal, contrastLevel + 1.0);
        if (contrastLevel < 0.5)
            return std::lerp(normal, medium, contrastLevel / 0.5);
        if (contrastLevel < 1.0)
            return std::lerp(medium, high, (contrastLevel - 0.5) / 0.5);
        return high;
    }

    DynamicColor::DynamicColor(Definition definition)
        : m_definition(std::move(definition))
    {
    }

    QRgb DynamicColor::argb(const DynamicScheme &scheme) const
    {
        return m_definition.palette(scheme).tone(tone(scheme));
    }

    double DynamicColor::preferredTone(const DynamicScheme &scheme) const
    {
        return m_definition.tone(scheme);
    }

    double DynamicColor::tone(const DynamicScheme &scheme) const
    {
        if (m_definition.toneDeltaPair)
            return pairedTone(scheme);

        double answer = m_definition.tone(scheme);
        // Without both a background and a curve there is no ratio to keep, so the preferred tone
        // stands.
        if (!m_definition.background || !m_definition.contrastCurve)
            return answer;

        const bool decreasingContrast = scheme.contrastLevel < 0.0;
        const double bgTone = m_definition.background(scheme).tone(scheme);
        const double desiredRatio = m_definition.contrastCurve->get(scheme.contrastLevel);
        // Below level 0 the tone is recomputed even if it already passes; otherwise a preferred
        // tone with ample contrast would never be brought closer to its background.
        if (Contrast::ratioOfTones(bgTone, answer) < desiredRatio || decreasingContrast)
            answer = foregroundTone(bgTone, desiredRatio);

        // Tones 50..59 are too light for white text and too dark for black text.
        if (m_definition.isBackground && 50.0 <= answer && answer < 60.0)
            answer = Contrast::ratioOfTones(49.0, bgTone) >= desiredRatio ? 49.0 : 60.0;

        if (!m_definition.secondBackground)
            return answer;

        // Must read on both backgrounds: go outside the range they span.
        const double bgTone1 = m_definition.background(scheme).tone(scheme);
        const double bgTone2 = m_definition.secondBackground(scheme).tone(scheme);
        const double upper = std::max(bgTone1, bgTone2);
        const double lower = std::min(bgTone1, bgTone2);
        if (Contrast::ratioOfTones(upper, answer) >= desiredRatio
            && Contrast::ratioOfTones(lower, answer) >= desiredRatio)
            return answer;

        // A tone far enough above the lighter background is further still from the darker one, and
        // the reverse holds for the dark option, so one check against the nearer end covers both.
        const double lightOption = Contrast::lighter(upper, desiredRatio);
        const double darkOption = Contrast::darker(lower, desiredRatio);
        const int available = (lightOption != -1.0 ? 1 : 0) + (darkOption != -1.0 ? 1 : 0);
        // If either background calls for light text the light option wins, with white as the
        // fallback, even when a dark option exists.
        if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2))
            return lightOption < 0.0 ? 100.0 : lightOption;
        if (available == 1)
            return lightOption != -1.0 ? lightOption : darkOption;
        // Reached when both options exist or neither does; black is the fallback for neither.
        return darkOption < 0.0 ? 0.0 : darkOption;
    }

    double DynamicColor::pairedTone(const DynamicScheme &scheme) const
    {
        // Both partners run this same calculation and each returns its own half, so their tones
        // agree whichever is asked for first. It needs a background on this role and a contrast
        // curve on both.
        const ToneDeltaPair pair = m_definition.toneDeltaPair(scheme);
        const double bgTone = m_definition.background(scheme).tone(scheme);
        const bool aIsNearer = pair.polarity == TonePolarity::nearer
            || (pair.polarity == TonePolarity::lighter && !scheme.isDark)
            || (pair.polarity == TonePolarity::darker && scheme.isDark);
        const DynamicColor &nearer = aIsNearer ? *pair.roleA : *pair.roleB;
        const DynamicColor &farther = aIsNearer ? *pair.roleB : *pair.roleA;
        // Compares addresses, so the pair must point at the very object being resolved; a copy
        // would be taken for the farther role.
        const bool amNearer = this == &nearer;
        // The farther role lies on the lighter side in dark schemes and on the darker side in
        // light ones.
        const double expansionDir = scheme.isDark ? 1.0 : -1.0;
        const double delta = pair.delta;

        const double nContrast = nearer.m_definition.contrastCurve->get(scheme.contrastLevel);
        const double fContrast = farther.m_definition.contrastCurve->get(scheme.contrastLevel);
        const bool decreasingContrast = scheme.contrastLevel < 0.0;

        // Each role keeps its own tone when that is good enough.
        const double nInitial = nearer.m_definition.tone(scheme);
        double nTone = (Contrast::ratioOfTones(bgTone, nInitial) >= nContrast && !decreasingContrast)
            ? nInitial
            : foregroundTone(bgTone, nContrast);
        const double fInitial = farther.m_definition.tone(scheme);
        double fTone = (Contrast::ratioOfTones(bgTone, fInitial) >= fContrast && !decreasingContrast)
            ? fInitial
            : foregroundTone(bgTone, fContrast);

        // In a light scheme with delta 10, tones 90 and 85 are only 5 apart, so the farther one
        // moves to 80. If the nearer is at 5, the farther stops at 0 and the nearer is pushed back
        // to 10.
        if ((fTone - nTone) * expansionDir < delta) {
            fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
            if ((fTone - nTone) * expansionDir < delta)
                nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
        }

        // Avoid the 50..59 band, as for single background roles.
        const auto moveNearerOutOfBand = [&] {
            if (expansionDir > 0) {
                nTone = 60.0;
                // Moving the nearer tone can use up the gap, so the farther one is moved along
                // when needed: in a light scheme it ends at 49 - delta or below.
                fTone = std::max(fTone, nTone + delta * expansionDir);
            } else {
                nTone = 49.0;
                fTone = std::min(fTone, nTone + delta * expansionDir);
            }
        };
        if (50.0 <= nTone && nTone < 60.0) {
            moveNearerOutOfBand();
        } else if (50.0 <= fTone && fTone < 60.0) {
            if (pair.stayTogether) {
                moveNearerOutOfBand();
            } else {
                // Only the farther tone leaves the band, in the direction that leads away from the
                // nearer one.
                fTone = expansionDir > 0 ? 60.0 : 49.0;
            }
        }
        return amNearer ? nTone : fTone;
    }

    double DynamicColor::foregroundTone(double bgTone, double ratio)
    {
        const double lighterTone = Contrast::lighterUnsafe(bgTone, ratio);
        const double darkerTone = Contrast::darkerUnsafe(bgTone, ratio);
        // The tones may be white or black fallbacks that miss the ratio, so what they really reach
        // is measured before choosing.
        const double lighterRatio = Contrast::ratioOfTones(lighterTone, bgTone);
        const double darkerRatio = Contrast::ratioOfTones(darkerTone, bgTone);
        if (tonePrefersLightForeground(bgTone)) {
            // When neither reaches the ratio and they are about as good, white text wins.
            const bool negligibleDifference
                = std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
            return (lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference) ? lighterTone
                                                                                                  : darkerTone;
        }
        // Dark is taken if it reaches the ratio or is at least as good as light.
        return (darkerRatio >= ratio || darkerRatio >= lighterRatio) ? darkerTone : lighterTone;
    }

    bool DynamicColor::tonePrefersLightForeground(double tone)
    {
        // Rounding puts the switch at 59.5: a tone of 59.4 still prefers a light foreground, 59.5
        // does not.
        return ColorUtils::roundHalfUp(tone) < 60.0;
    }
}
