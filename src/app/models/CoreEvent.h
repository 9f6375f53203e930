#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "enum/Enums.h"
#include "json/Json.h"

/// An event pushed by the core. The payload's shape depends on the type.
struct CoreEvent
{
    CoreEventType type = CoreEventType::log;
    /// The payload; JSON null when there is none.
    Json data;

    /// "type" is required and must name an event type.
    [[nodiscard]] static tl::expected<CoreEvent, QString> fromJson(const Json &json);
    /// The same, moving "data" out of `json` instead of copying it.
    [[nodiscard]] static tl::expected<CoreEvent, QString> fromJson(Json &&json);
    /// {"type", "data"}.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    friend bool operator==(const CoreEvent &lhs, const CoreEvent &rhs);
};

size_t qHash(const CoreEvent &event, size_t seed = 0);
