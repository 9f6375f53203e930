#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "json/JsonFwd.h"

/// The result of one latency test; also the payload of the core's delay event.
struct Delay
{
    /// The proxy tested.
    QString name;
    /// The test URL used.
    QString url;
    /// Milliseconds as the core reports them; -1 when the test got no answer.
    std::optional<qint64> value;

    /// "name" and "url" are required texts; "value" a number (fraction
    /// dropped), null or missing.
    [[nodiscard]] static tl::expected<Delay, QString> fromJson(const Json &json);
    /// {"name", "url", "value"}.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const Delay &) const = default;
};

size_t qHash(const Delay &delay, size_t seed = 0);
