#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "json/JsonFwd.h"

/// Upload and download amounts: rates in bytes per second in traffic
/// samples, byte totals elsewhere.
struct Traffic
{
    double up = 0;
    double down = 0;

    /// "up" and "down" are numbers (kept as they are, fractions too), 0 when missing or null.
    [[nodiscard]] static tl::expected<Traffic, QString> fromJson(const Json &json);
    /// {"up", "down"}; whole amounts are written as integers.
    [[nodiscard]] Json toJson() const;

    /// up + down.
    [[nodiscard]] double speed() const;
    /// "↑ 1.5KB/s   ↓ 2MB/s".
    [[nodiscard]] QString speedText() const;
    /// "1.5KB ↑ 2MB ↓".
    [[nodiscard]] QString desc() const;
    /// The tray's two-line title: "2 KB/s \n 2 MB/s".
    [[nodiscard]] QString trayTitle() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const Traffic &) const = default;
};

size_t qHash(const Traffic &traffic, size_t seed = 0);
