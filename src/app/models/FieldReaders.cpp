/*
 * Reads required values and date-times from a JSON object and throws when one does not fit. The
 * required readers first fetch the value through one shared check for presence, then test or
 * convert its type.
 */
#include "models/FieldReaders.h"

#include "models/IsoDateTime.h"

namespace
{
    const Json &present(const JsonFields &fields, std::string_view key)
    {
        const Json *value = fields.find(key);
        // A null value counts as missing too; fail() throws, so the dereference below always has a
        // value.
        if (!value)
            JsonValue::fail(key, QStringLiteral("missing"));
        return *value;
    }

    QDateTime dateTime(const Json &value, std::string_view key)
    {
        // A value that is not text fails here, before any date parsing.
        const QString text = JsonValue::text(value, key);
        if (auto parsed = IsoDateTime::parse(text))
            return *parsed;
        JsonValue::fail(key, QStringLiteral("invalid date format: ") + text);
    }
}

qint64 FieldReaders::requiredInteger(const JsonFields &fields, std::string_view key)
{
    return JsonValue::integer(present(fields, key), key);
}

const Json &FieldReaders::requiredObject(const JsonFields &fields, std::string_view key)
{
    const Json &value = present(fields, key);
    if (!value.is_object())
        JsonValue::wrongType(key, "object", value);
    return value;
}

const Json &FieldReaders::requiredArray(const JsonFields &fields, std::string_view key)
{
    const Json &value = present(fields, key);
    if (!value.is_array())
        JsonValue::wrongType(key, "array", value);
    return value;
}

QDateTime FieldReaders::requiredDateTime(const JsonFields &fields, std::string_view key)
{
    return dateTime(present(fields, key), key);
}

std::optional<QDateTime> FieldReaders::optionalDateTime(const JsonFields &fields, std::string_view key)
{
    const Json *value = fields.find(key);
    // Only absence gives nothing: a present but malformed date still throws.
    return value ? std::optional(dateTime(*value, key)) : std::nullopt;
}
