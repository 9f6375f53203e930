/*
 * Formats byte counts for display and scales sizes by a text factor. Both traffic functions take
 * their unit from scale() and differ in rounding and spacing. The factor is one atomic shared by
 * the whole process.
 */
#include "common/NumExt.h"

#include "enum/Enums.h"

#include <atomic>
#include <cmath>

using namespace Qt::StringLiterals;

namespace
{
    std::atomic<double> g_textScaleFactor { 1.0 };

    std::pair<double, TrafficUnit> scale(double bytes)
    {
        const QList<TrafficUnit> units = enumValues<TrafficUnit>();
        qsizetype index = 0;
        // 1536 is divided once, to 1.5. At the last unit the division stops, so the amount can
        // exceed 1024 there.
        while (bytes >= 1024 && index < units.size() - 1) {
            bytes /= 1024;
            ++index;
        }
        return { bytes, units.at(index) };
    }
}

double NumExt::textScaleFactor()
{
    return g_textScaleFactor.load();
}

void NumExt::setTextScaleFactor(double factor)
{
    g_textScaleFactor.store(factor);
}

double NumExt::ap(double value, double textScale)
{
    return value * (1 + (textScale - 1) * 0.5);
}

double NumExt::mAp(int value, double textScale)
{
    // For a factor of 1.4, ap gives 1.2 times the value, while this stays at the value.
    return value * std::min(1 + (textScale - 1) * 0.5, 1.0);
}

TrafficShow NumExt::traffic(double bytes)
{
    const auto [amount, unit] = scale(bytes);
    return { fixed(amount), enumName(unit) };
}

TrafficShow NumExt::shortTraffic(double bytes)
{
    const auto [amount, unit] = scale(bytes);
    // Halves round away from zero: 1.5 gives "2", 2.5 gives "3".
    return { QString::number(std::round(amount), 'f', 0), u' ' + enumName(unit) };
}

QString NumExt::fixed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Without a point the zeros belong to the number: 10 must not become 1.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}
