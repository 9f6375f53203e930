/*
 * Converts nlohmann JSON values into Qt types and reports a value that does not fit by throwing
 * JsonDecodeError with the key in front. The JsonValue functions work on one value already in
 * hand; the JsonFields readers look a key up through find() and pass the result to them. Optional
 * and fallback reads accept an absent key, while the required ones go through required(), which
 * throws. JsonFields holds only a reference to the object, so the JSON must outlive the reader and
 * every pointer or reference obtained from it.
 */
#include "models/JsonFields.h"

#include <cmath>
#include <limits>

#include "models/IsoDateTime.h"

namespace
{
    // A string_view need not end in a null byte, so the length is passed along with the pointer.
    QString keyText(std::string_view key)
    {
        return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    }

    // Borrows the stored string instead of copying it. The value must already be known to be a
    // string, since get_ref throws nlohmann's own type error otherwise.
    QString fromUtf8(const Json &value)
    {
        const auto &text = value.get_ref<const std::string &>();
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }

    /// What `decode` reads from a present value; nothing for an absent one.
    template <typename T>
    std::optional<T> decodedIfPresent(
        const Json *value, std::string_view key, T (*decode)(const Json &, std::string_view))
    {
        // Only a null pointer gives nullopt; a present value of the wrong type still throws from
        // `decode`.
        return value ? std::optional<T>(decode(*value, key)) : std::nullopt;
    }
}

namespace JsonValue
{
    void fail(std::string_view key, const QString &reason)
    {
        throw JsonDecodeError(keyText(key) + QStringLiteral(": ") + reason);
    }

    void wrongType(std::string_view key, const char *expected, const Json &value)
    {
        // A text stored under "port" where a number is needed gives "port: expected number, got
        // string".
        fail(key,
            QStringLiteral("expected ") + QLatin1StringView(expected) + QStringLiteral(", got ")
                + QLatin1StringView(value.type_name()));
    }

    qint64 integer(const Json &value, std::string_view key)
    {
        switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            // nlohmann parses non-negative integers as unsigned, so ordinary positive numbers come
            // this way. 9223372036854775807 still passes; one more would turn negative in the cast
            // and fails here instead.
            if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                fail(key, QStringLiteral("number out of range"));
            return static_cast<qint64>(number);
        }
        case Json::value_t::number_float: {
            // Drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
            const double number = std::trunc(value.get<double>());
            // 2^63 is exact as a double; anything at or beyond it (and NaN) does not fit.
            constexpr double limit = 9223372036854775808.0;
            // The condition is a negated "in range" because every comparison with NaN is false.
            // Testing for "too small or too large" would let NaN reach the cast, which is
            // undefined for it. -2^63 itself is accepted.
            if (!(number >= -limit && number < limit))
                fail(key, QStringLiteral("number out of range"));
            return static_cast<qint64>(number);
        }
        default:
            wrongType(key, "number", value);
        }
    }

    bool boolean(const Json &value, std::string_view key)
    {
        if (!value.is_boolean())
            wrongType(key, "boolean", value);
        return value.get<bool>();
    }

    QString text(const Json &value, std::string_view key)
    {
        if (!value.is_string())
            wrongType(key, "string", value);
        return fromUtf8(value);
    }

    QStringList textList(const Json &value, std::string_view key)
    {
        if (!value.is_array())
            wrongType(key, "array", value);
        QStringList list;
        list.reserve(static_cast<qsizetype>(value.size()));
        for (const Json &item : value) {
            // One item that is not a string, null included, fails the whole list; no partial list
            // is returned.
            if (!item.is_string())
                wrongType(key, "array of strings", value);
            list.append(fromUtf8(item));
        }
        return list;
    }

    QDateTime dateTime(const Json &value, std::string_view key)
    {
        // The call is qualified because the new variable `text` already hides the function of that
        // name inside its own initializer.
        const QString text = JsonValue::text(value, key);
        if (auto parsed = IsoDateTime::parse(text))
            return *parsed;
        fail(key, QStringLiteral("invalid date format: ") + text);
    }

    TextMap textMap(const Json &value, std::string_view key)
    {
        if (!value.is_object())
            wrongType(key, "object", value);
        TextMap map;
        map.reserve(static_cast<qsizetype>(value.size()));
        for (const auto &[name, item] : value.items()) {
            // The error carries both the outer key and the entry's name, so the bad entry can be
            // found in a large map. A null entry fails too.
            if (!item.is_string())
                fail(key,
                    QStringLiteral("value of \"") + QString::fromStdString(name)
                        + QStringLiteral("\" is not a string"));
            map.insert(QString::fromStdString(name), fromUtf8(item));
        }
        return map;
    }

    QString asText(const Json &value)
    {
        // Strings are handled before dump(), which would add quotes and escapes to them.
        if (value.is_string())
            return QString::fromStdString(value.get<std::string>());
        if (value.is_null())
            return QString();
        return QString::fromStdString(value.dump());
    }

    QStringList objectKeys(const Json &value, std::string_view key)
    {
        if (!value.is_object())
            wrongType(key, "object", value);
        QStringList keys;
        keys.reserve(static_cast<qsizetype>(value.size()));
        for (const auto &[name, item] : value.items())
            keys.append(QString::fromStdString(name));
        return keys;
    }
}

JsonFields::JsonFields(const Json &json)
    : m_json(json)
{
    // No key is known at this level, so the message has none; requireDecoded() can put the path in
    // front for a nested object.
    if (!json.is_object())
        throw JsonDecodeError(QStringLiteral("expected object, got ") + QLatin1StringView(json.type_name()));
}

const Json *JsonFields::find(std::string_view key) const
{
    const auto it = m_json.find(key);
    // The end check has to come first, as the end iterator must not be dereferenced.
    if (it == m_json.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json &JsonFields::required(std::string_view key) const
{
    const Json *value = find(key);
    // An explicit null is also reported as "missing", because find() does not tell the two apart.
    if (!value)
        JsonValue::fail(key, QStringLiteral("missing"));
    return *value;
}

qint64 JsonFields::integer(std::string_view key, qint64 fallback) const
{
    // The fallback replaces only an absent value. With fallback 5, a missing key or null gives 5,
    // but the text "7" throws.
    return optionalInteger(key).value_or(fallback);
}

std::optional<qint64> JsonFields::optionalInteger(std::string_view key) const
{
    return decodedIfPresent(find(key), key, &JsonValue::integer);
}

qint64 JsonFields::requiredInteger(std::string_view key) const
{
    return JsonValue::integer(required(key), key);
}

bool JsonFields::boolean(std::string_view key, bool fallback) const
{
    return optionalBoolean(key).value_or(fallback);
}

std::optional<bool> JsonFields::optionalBoolean(std::string_view key) const
{
    return decodedIfPresent(find(key), key, &JsonValue::boolean);
}

QString JsonFields::text(std::string_view key, const QString &fallback) const
{
    return optionalText(key).value_or(fallback);
}

std::optional<QString> JsonFields::optionalText(std::string_view key) const
{
    return decodedIfPresent(find(key), key, &JsonValue::text);
}

QString JsonFields::requiredText(std::string_view key) const
{
    return JsonValue::text(required(key), key);
}

QStringList JsonFields::textList(std::string_view key, const QStringList &fallback) const
{
    return optionalTextList(key).value_or(fallback);
}

std::optional<QStringList> JsonFields::optionalTextList(std::string_view key) const
{
    return decodedIfPresent(find(key), key, &JsonValue::textList);
}

TextMap JsonFields::textMap(std::string_view key, const TextMap &fallback) const
{
    const Json *value = find(key);
    return value ? JsonValue::textMap(*value, key) : fallback;
}

const Json &JsonFields::requiredObject(std::string_view key) const
{
    // Returns a reference into the source document, not a copy, so it is valid only while that
    // document lives unchanged.
    const Json &value = required(key);
    if (!value.is_object())
        JsonValue::wrongType(key, "object", value);
    return value;
}

const Json &JsonFields::requiredArray(std::string_view key) const
{
    const Json &value = required(key);
    if (!value.is_array())
        JsonValue::wrongType(key, "array", value);
    return value;
}

QDateTime JsonFields::requiredDateTime(std::string_view key) const
{
    return JsonValue::dateTime(required(key), key);
}

std::optional<QDateTime> JsonFields::optionalDateTime(std::string_view key) const
{
    return decodedIfPresent(find(key), key, &JsonValue::dateTime);
}

Json toJson(const TextMap &map)
{
    // Starting from an explicit object makes an empty map encode as {} and not as null.
    Json json = Json::object();
    // The keys are unique already; appending skips the object's linear key lookup.
    auto &entries = static_cast<Json::object_t::Container &>(json.get_ref<Json::object_t &>());
    entries.reserve(static_cast<std::size_t>(map.size()));
    for (const auto &[key, value] : map)
        entries.emplace_back(JsonText::utf8(key), JsonText::utf8(value));
    return json;
}
