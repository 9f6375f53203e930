#pragma once

// Decoding of the enumeration fields of the core messages: a missing or
// unknown value is an argument error that lists what the field accepts.

#include <QString>
#include <QStringList>

#include <string_view>

#include "enum/Enums.h"
#include "models/JsonFields.h"

/// The JSON forms of every value, in index order, as "a, b, c".
template <AppEnum E> QString supportedEnumValues()
{
    QStringList forms;
    for (const E value : enumValues<E>()) {
        const Json json = value;
        forms.append(
            json.is_string() ? QString::fromStdString(json.get<std::string>()) : QString::fromStdString(json.dump()));
    }
    return forms.join(QStringLiteral(", "));
}

/// An enumeration from its JSON form; throws JsonDecodeError naming `key` and
/// the supported values when `value` is missing (nullptr) or holds anything else.
template <AppEnum E> E enumChoiceOf(const Json *value, std::string_view key)
{
    if (value)
        if (const auto parsed = enumFromJson<E>(*value))
            return *parsed;
    JsonValue::fail(key,
        (value ? QStringLiteral("unsupported value ") + QString::fromStdString(value->dump())
               : QStringLiteral("missing"))
            + QStringLiteral("; supported values: ") + supportedEnumValues<E>());
}

/// The value of a required enumeration key; throws JsonDecodeError naming the
/// supported values when the key is missing, null or holds anything else.
template <AppEnum E> E requiredEnumChoice(const JsonFields &fields, std::string_view key)
{
    return enumChoiceOf<E>(fields.find(key), key);
}

/// As requiredEnumChoice, but a missing or null key gives `fallback`.
template <AppEnum E> E enumChoice(const JsonFields &fields, std::string_view key, E fallback)
{
    return fields.find(key) ? requiredEnumChoice<E>(fields, key) : fallback;
}
