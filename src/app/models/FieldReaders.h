#pragma once

// Field reads the runtime and profile records share beyond JsonFields:
// required numbers, objects and arrays, and ISO 8601 date-times. Like
// JsonFields they throw JsonDecodeError, which decodeJson() turns into the
// decoder's error result.

#include <QDateTime>

#include <optional>
#include <string_view>

#include "common/json/Json.h"
#include "models/JsonFields.h"

namespace FieldReaders
{
    /// A JSON number, fraction dropped; missing or null fails.
    [[nodiscard]] qint64 requiredInteger(const JsonFields &fields, std::string_view key);
    /// A JSON object; missing, null or another type fails.
    [[nodiscard]] const Json &requiredObject(const JsonFields &fields, std::string_view key);
    /// A JSON array; missing, null or another type fails.
    [[nodiscard]] const Json &requiredArray(const JsonFields &fields, std::string_view key);
    /// ISO 8601 text; missing or null fails with a type error, a text that is
    /// no date-time with a format error.
    [[nodiscard]] QDateTime requiredDateTime(const JsonFields &fields, std::string_view key);
    /// As requiredDateTime, but a missing or null key gives nothing.
    [[nodiscard]] std::optional<QDateTime> optionalDateTime(const JsonFields &fields, std::string_view key);
}
