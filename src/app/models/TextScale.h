#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "json/JsonFwd.h"

/// The user's own text size, part of the theme settings.
struct TextScale
{
    /// Use `scale` instead of the system's text size.
    bool enable = false;
    double scale = 1.0;

    /// JSON null gives the defaults. Strict otherwise.
    [[nodiscard]] static tl::expected<TextScale, QString> fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const TextScale &) const = default;
};

size_t qHash(const TextScale &scale, size_t seed = 0);
