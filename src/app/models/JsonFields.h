#pragma once

// Strict field access for the records' JSON decoders. Each read names its key,
// treats a missing key and JSON null alike (the caller's default, or absent)
// and throws JsonDecodeError on a value of the wrong JSON type; decodeJson()
// turns that into the tl::expected every record's fromJson returns, so no
// exception leaves a decoder.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "enum/EnumJson.h"
#include "enum/Enums.h"
#include "models/OrderedMap.h"
#include "json/Json.h"

class JsonDecodeError final : public std::exception
{
public:
    explicit JsonDecodeError(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toStdString())
    {
    }

    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

/// Runs a throwing decode and returns its value or the error text.
template <class F> auto decodeJson(F &&decode) -> tl::expected<decltype(decode()), QString>
{
    try {
        return decode();
    } catch (const JsonDecodeError &error) {
        return tl::unexpected(error.message());
    } catch (const Json::exception &error) {
        return tl::unexpected(QString::fromUtf8(error.what()));
    }
}

/// Unwraps a nested decode result, or throws its error prefixed with the key
/// path ("proxy-groups[2]").
template <class T> T requireDecoded(tl::expected<T, QString> result, const QString &path)
{
    if (!result)
        throw JsonDecodeError(path + QStringLiteral(": ") + result.error());
    return std::move(*result);
}

namespace JsonValue
{
    /// JSON number as a 64-bit integer, a fraction truncated toward zero. Fails
    /// on another type and on a number outside the 64-bit range (or NaN).
    qint64 integer(const Json &value, std::string_view key);
    bool boolean(const Json &value, std::string_view key);
    QString text(const Json &value, std::string_view key);
    QStringList textList(const Json &value, std::string_view key);
    /// ISO 8601 text; another type fails with a type error, a text that is no
    /// date-time with a format error.
    QDateTime dateTime(const Json &value, std::string_view key);
    TextMap textMap(const Json &value, std::string_view key);
    /// Keys of a JSON object, in document order; the values are not read.
    QStringList objectKeys(const Json &value, std::string_view key);
    /// Never fails: a text as it is, null as the empty text, anything else as
    /// its JSON text.
    QString asText(const Json &value);

    template <AppEnum E> E enumeration(const Json &value, std::string_view key)
    {
        if (const auto parsed = enumFromJson<E>(value))
            return *parsed;
        throw JsonDecodeError(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))
            + QStringLiteral(": not a ")
            + QLatin1StringView(EnumTraits<E>::typeName.data(), static_cast<qsizetype>(EnumTraits<E>::typeName.size()))
            + QStringLiteral(" value: ") + QString::fromStdString(value.dump()));
    }

    [[noreturn]] void fail(std::string_view key, const QString &reason);
    [[noreturn]] void wrongType(std::string_view key, const char *expected, const Json &value);
}

/// Reads the fields of one JSON object by key.
class JsonFields final
{
public:
    /// Throws JsonDecodeError when `json` is not an object.
    explicit JsonFields(const Json &json);

    /// The value of the key, or nullptr when it is missing or JSON null.
    [[nodiscard]] const Json *find(std::string_view key) const;

    [[nodiscard]] qint64 integer(std::string_view key, qint64 fallback) const;
    [[nodiscard]] std::optional<qint64> optionalInteger(std::string_view key) const;
    [[nodiscard]] qint64 requiredInteger(std::string_view key) const;
    [[nodiscard]] bool boolean(std::string_view key, bool fallback) const;
    [[nodiscard]] std::optional<bool> optionalBoolean(std::string_view key) const;
    [[nodiscard]] QString text(std::string_view key, const QString &fallback) const;
    [[nodiscard]] std::optional<QString> optionalText(std::string_view key) const;
    [[nodiscard]] QString requiredText(std::string_view key) const;
    [[nodiscard]] QStringList textList(std::string_view key, const QStringList &fallback) const;
    [[nodiscard]] std::optional<QStringList> optionalTextList(std::string_view key) const;
    [[nodiscard]] TextMap textMap(std::string_view key, const TextMap &fallback) const;
    /// A JSON object or array, read in place.
    [[nodiscard]] const Json &requiredObject(std::string_view key) const;
    [[nodiscard]] const Json &requiredArray(std::string_view key) const;
    [[nodiscard]] QDateTime requiredDateTime(std::string_view key) const;
    [[nodiscard]] std::optional<QDateTime> optionalDateTime(std::string_view key) const;

    /// An id read as an integer.
    template <class Id> [[nodiscard]] Id requiredId(std::string_view key) const { return Id(requiredInteger(key)); }
    template <class Id> [[nodiscard]] std::optional<Id> optionalId(std::string_view key) const
    {
        const std::optional<qint64> value = optionalInteger(key);
        return value ? std::optional<Id>(Id(*value)) : std::nullopt;
    }
    /// An order key read as text.
    template <class Key> [[nodiscard]] std::optional<Key> optionalKey(std::string_view key) const
    {
        std::optional<QString> value = optionalText(key);
        return value ? std::optional<Key>(Key(std::move(*value))) : std::nullopt;
    }

    template <AppEnum E> [[nodiscard]] E enumeration(std::string_view key, E fallback) const
    {
        const Json *value = find(key);
        return value ? JsonValue::enumeration<E>(*value, key) : fallback;
    }

    template <AppEnum E> [[nodiscard]] E requiredEnumeration(std::string_view key) const
    {
        return JsonValue::enumeration<E>(required(key), key);
    }

private:
    /// The value of the key; a missing key or JSON null fails.
    [[nodiscard]] const Json &required(std::string_view key) const;

    const Json &m_json;
};

/// Builds a JSON object key by key in the order given, moving each value in.
/// Unlike nlohmann's nested initializer lists, which copy every value, this
/// keeps encoding large lists linear. Keys must be distinct.
class JsonObjectWriter final
{
public:
    explicit JsonObjectWriter(std::size_t keyCount)
        : m_json(Json::object())
    {
        entries().reserve(keyCount);
    }

    JsonObjectWriter &add(std::string_view key, Json value)
    {
        entries().emplace_back(std::string(key), std::move(value));
        return *this;
    }

    [[nodiscard]] Json take() { return std::move(m_json); }

private:
    Json::object_t::Container &entries() { return m_json.get_ref<Json::object_t &>(); }

    Json m_json;
};

/// JSON of an optional value: the value, or null when absent.
template <class T> Json jsonOrNull(const std::optional<T> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json toJson(const TextMap &map);
