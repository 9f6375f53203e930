/*
 * Places colours on a warm to cool scale and uses it to pick a complement and neighbouring colours
 * for one input. The constructor does the groundwork: it tabulates a colour and its temperature
 * for each whole hue at the input's chroma and tone, and notes the coldest and warmest. The
 * queries are const and work from these tables and extremes. Temperatures are stored raw and
 * rescaled to the coldest-warmest range when compared.
 */
#include "color/TemperatureCache.h"

#include "color/ColorUtils.h"

#include <cmath>
#include <numbers>

namespace material
{
    namespace
    {
        bool isBetween(double angle, double a, double b)
        {
            // The range runs upwards from a to b and may pass through 0: with a = 300 and b = 20,
            // 350 and 10 are inside and 100 is not. Equal ends count as the full circle.
            if (a < b)
                return a <= angle && angle <= b;
            return a <= angle || angle <= b;
        }

        qsizetype hueIndex(double hue)
        {
            // A hue of 359.5 or more rounds to 360, which is why the tables need 361 entries.
            return static_cast<qsizetype>(ColorUtils::roundHalfUp(hue));
        }
    }

    TemperatureCache::TemperatureCache(const Hct &input)
        : m_input(input)
        , m_inputTemperature(rawTemperature(input))
    {
        m_hctsByHue.reserve(361);
        m_temperaturesByHue.reserve(361);
        for (int hue = 0; hue <= 360; ++hue) {
            m_hctsByHue.append(Hct::from(hue, input.chroma(), input.tone()));
            m_temperaturesByHue.append(rawTemperature(m_hctsByHue.back()));
        }

        // Ties go to the earliest colour for the coldest and the latest for the warmest,
        // the input counting as the last one.
        qsizetype coldest = 0;
        qsizetype warmest = 0;
        for (qsizetype i = 1; i < m_hctsByHue.size(); ++i) {
            if (m_temperaturesByHue[i] < m_temperaturesByHue[coldest])
                coldest = i;
            if (m_temperaturesByHue[i] >= m_temperaturesByHue[warmest])
                warmest = i;
        }
        m_coldestTemperature = m_temperaturesByHue[coldest];
        m_coldestHue = m_hctsByHue[coldest].hue();
        m_warmestTemperature = m_temperaturesByHue[warmest];
        m_warmestHue = m_hctsByHue[warmest].hue();
        // The input's hue need not be a whole number, so it can lie beyond the tabulated extremes.
        // Without this its relative temperature could leave 0 to 1.
        if (m_inputTemperature < m_coldestTemperature) {
            m_coldestTemperature = m_inputTemperature;
            m_coldestHue = input.hue();
        }
        if (m_inputTemperature >= m_warmestTemperature) {
            m_warmestTemperature = m_inputTemperature;
            m_warmestHue = input.hue();
        }
    }

    Hct TemperatureCache::complement() const
    {
        // The search covers the arc the input is not on. With the coldest at 250, the warmest at
        // 50 and the input at 100, the walk goes from 250 up through 0 to 50.
        const bool startIsColdestToWarmest = isBetween(m_input.hue(), m_coldestHue, m_warmestHue);
        const double startHue = startIsColdestToWarmest ? m_warmestHue : m_coldestHue;
        const double endHue = startIsColdestToWarmest ? m_coldestHue : m_warmestHue;
        const double wantedTemperature = 1.0 - relativeTemperatureOf(m_inputTemperature);
        double smallestError = 1000.0;
        Hct answer = m_hctsByHue[hueIndex(m_input.hue())];
        for (int addend = 0; addend <= 360; ++addend) {
            const double hue = ColorUtils::sanitizeDegrees(startHue + addend);
            if (!isBetween(hue, startHue, endHue))
                continue;
            const qsizetype index = hueIndex(hue);
            const double error = std::abs(wantedTemperature - relativeTemperatureOf(m_temperaturesByHue[index]));
            if (error < smallestError) {
                smallestError = error;
                answer = m_hctsByHue[index];
            }
        }
        return answer;
    }

    QList<Hct> TemperatureCache::analogous(int count, int divisions) const
    {
        const int startHue = static_cast<int>(hueIndex(m_input.hue()));
        const auto relativeAt
            = [this](int hue) { return relativeTemperatureOf(m_temperaturesByHue[ColorUtils::sanitizeDegrees(hue)]); };

        double absoluteTotalDelta = 0.0;
        double lastTemperature = relativeTemperatureOf(m_temperaturesByHue[startHue]);
        for (int i = 0; i < 360; ++i) {
            const double temperature = relativeAt(startHue + i);
            absoluteTotalDelta += std::abs(temperature - lastTemperature);
            lastTemperature = temperature;
        }

        QList<Hct> allColors { m_hctsByHue[startHue] };
        // Steps are equal in accumulated temperature change, not in hue. A total of 2.4 over 12
        // divisions gives 0.2, so the second colour is the first hue at which the running sum
        // reaches 0.2.
        const double step = absoluteTotalDelta / divisions;
        double totalDelta = 0.0;
        lastTemperature = relativeTemperatureOf(m_temperaturesByHue[startHue]);
        for (int addend = 1; allColors.size() < divisions; ++addend) {
            const int hue = ColorUtils::sanitizeDegrees(startHue + addend);
            const Hct &hct = m_hctsByHue[hue];
            const double temperature = relativeAt(hue);
            totalDelta += std::abs(temperature - lastTemperature);
            // A hue may fill several steps: black and white have no other colours at all.
            int indexAddend = 1;
            bool indexSatisfied = totalDelta >= allColors.size() * step;
            while (indexSatisfied && allColors.size() < divisions) {
                allColors.append(hct);
                indexSatisfied = totalDelta >= (allColors.size() + indexAddend) * step;
                ++indexAddend;
            }
            lastTemperature = temperature;
            // After one full turn the last hue fills the remaining places, so the loop ends even
            // if rounding keeps the sum short.
            if (addend + 1 > 360) {
                while (allColors.size() < divisions)
                    allColors.append(hct);
                break;
            }
        }

        const auto wrapped = [&allColors](qsizetype index) {
            const qsizetype size = allColors.size();
            // In C++ % keeps the sign, so size is added back: with 12 colours, index -1 gives 11.
            return allColors[((index % size) + size) % size];
        };
        QList<Hct> answers { m_input };
        // The input takes one place and an odd remainder goes after it: 5 gives two on each side,
        // 4 gives one before and two after.
        const int ccwCount = (count - 1) / 2;
        for (int i = 1; i <= ccwCount; ++i)
            answers.prepend(wrapped(-i));
        const int cwCount = count - ccwCount - 1;
        for (int i = 1; i <= cwCount; ++i)
            answers.append(wrapped(i));
        return answers;
    }

    double TemperatureCache::relativeTemperature(const Hct &hct) const
    {
        return relativeTemperatureOf(rawTemperature(hct));
    }

    double TemperatureCache::relativeTemperatureOf(double rawTemperature) const
    {
        const double range = m_warmestTemperature - m_coldestTemperature;
        // Reached when all hues share one temperature, as for black; 0.5 avoids dividing zero by
        // zero.
        if (range == 0.0)
            return 0.5;
        return (rawTemperature - m_coldestTemperature) / range;
    }

    double TemperatureCache::rawTemperature(const Hct &hct)
    {
        const ColorUtils::Vec3 lab = ColorUtils::labFromArgb(hct.toArgb());
        const double hue = ColorUtils::sanitizeDegrees(std::atan2(lab[2], lab[1]) * 180.0 / std::numbers::pi);
        const double chroma = std::hypot(lab[1], lab[2]);
        // The cosine peaks at a Lab hue of 50 degrees and is lowest at 230. A chroma of 50 gives
        // about 0.8 and -1.8 there, while a chroma of 0 gives -0.5 whatever the hue.
        return -0.5
            + 0.02 * std::pow(chroma, 1.07)
            * std::cos(ColorUtils::sanitizeDegrees(hue - 50.0) * std::numbers::pi / 180.0);
    }
}
