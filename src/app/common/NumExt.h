#pragma once

#include <QString>

/// A formatted amount: the number already formatted and its unit.
struct TrafficShow
{
    QString value;
    QString unit;

    /// value immediately followed by unit.
    QString show() const { return value + unit; }

    bool operator==(const TrafficShow &) const = default;
};

namespace NumExt
{
    /// The text scale factor the size helpers apply; the theme keeps it current.
    double textScaleFactor();
    void setTextScaleFactor(double factor);

    /// value × (1 + (s − 1) × 0.5) for the text scale factor s.
    double ap(double value, double textScale = textScaleFactor());
    /// Like ap, but never larger than value.
    double mAp(int value, double textScale = textScaleFactor());

    /// Bytes scaled by 1024 up to TB, written with fixed(): (1536) gives ("1.5", "KB").
    TrafficShow traffic(double bytes);
    /// Like traffic, with 0 decimals and a blank before the unit: ("2", " KB").
    TrafficShow shortTraffic(double bytes);

    /// value with `decimals` decimals, then trailing zeros and a trailing "."
    /// removed: 1.0 gives "1", 0.04 gives "0".
    QString fixed(double value, int decimals = 1);
}
