#pragma once

#include "color/Hct.h"

#include <QList>

namespace material
{
    /// Colour temperature relations of one input colour: its complement and its
    /// analogous colours, found along the warm/cool scale rather than by hue angle.
    class TemperatureCache
    {
    public:
        explicit TemperatureCache(const Hct &input);

        /// The colour at the opposite relative temperature.
        Hct complement() const;
        /// `count` colours spread over `divisions` equal temperature steps around the
        /// colour wheel, the input in the middle.
        QList<Hct> analogous(int count = 5, int divisions = 12) const;

        /// Temperature between 0 (coldest of the same chroma and tone) and 1 (warmest).
        double relativeTemperature(const Hct &hct) const;
        /// Warm colours are positive: orange is warmest, blue coldest.
        static double rawTemperature(const Hct &hct);

    private:
        double relativeTemperatureOf(double rawTemperature) const;

        Hct m_input;
        double m_inputTemperature = 0;
        QList<Hct> m_hctsByHue; // 361 entries, hue 0..360 at the input's chroma and tone
        QList<double> m_temperaturesByHue;
        double m_coldestTemperature = 0;
        double m_warmestTemperature = 0;
        double m_coldestHue = 0;
        double m_warmestHue = 0;
    };
}
