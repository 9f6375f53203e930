#pragma once

#include <QString>

/// The sort key of a proxy on the proxies page when it sorts by latency.
struct DelayState
{
    /// Milliseconds: above 0 measured, 0 no result yet, below 0 a failed test.
    qint64 delay = 0;
    /// The resolver's group flag; only the last tie-break.
    bool group = false;

    /// Negative when this sorts first: measured from fastest to slowest,
    /// then no result, then failed (most negative first); at equal delay a
    /// set group flag first.
    [[nodiscard]] int compareTo(const DelayState &other) const;

    [[nodiscard]] QString toString() const;
    bool operator==(const DelayState &) const = default;
};

size_t qHash(const DelayState &state, size_t seed = 0);
