#pragma once

#include <optional>

#include <QString>

#include "json/Json.h"

/// The lenient reading rules of the panel's loosely typed JSON: numbers come
/// as numbers or texts, flags as booleans or 0/1, and keys may be missing.
namespace MelvoraJson
{
    /// The member `key` of `object`; null when `object` is not an object or
    /// has no such key.
    [[nodiscard]] const Json *member(const Json &object, const char *key);
    [[nodiscard]] const Json *member(const Json *object, const char *key);

    /// True when `value` is present and not JSON null.
    [[nodiscard]] bool isPresent(const Json *value);

    /// The value written as text the way the panel's own client writes it:
    /// texts unchanged, integers in decimal, whole floating-point numbers with
    /// ".0", booleans "true"/"false", null "null".
    [[nodiscard]] QString text(const Json &value);

    /// Absent when `value` is absent or null, else text().
    [[nodiscard]] std::optional<QString> optionalText(const Json *value);

    /// A decimal integer with an optional sign; white space around it is
    /// allowed. Nothing for anything else, fractions included.
    [[nodiscard]] std::optional<qint64> parseInteger(const QString &text);

    /// A floating-point number; white space around it is allowed.
    [[nodiscard]] std::optional<double> parseDouble(const QString &text);

    /// The lenient integer: integers unchanged, other numbers truncated toward
    /// zero, anything else (absent included) written as text and parsed as a
    /// decimal integer, 0 when that fails.
    [[nodiscard]] qint64 lenientInt(const Json *value);

    /// Absent when `value` is absent or null, else lenientInt().
    [[nodiscard]] std::optional<qint64> optionalLenientInt(const Json *value);

    /// The lenient flag: true for the number 1 and the boolean true only.
    [[nodiscard]] bool lenientFlag(const Json *value);

    /// True only for the boolean true.
    [[nodiscard]] bool isExactlyTrue(const Json *value);

    /// Truncates a finite number toward zero, clamped to the 64-bit range.
    [[nodiscard]] qint64 truncated(double value);

    /// Rounds to the nearest integer, halves away from zero.
    [[nodiscard]] qint64 roundHalfAwayFromZero(double value);
}
