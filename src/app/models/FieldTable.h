#pragma once

// The JSON side of a record's field table (see models/FieldText.h): each
// field type's codec and the table's encode and decode. Only the files that
// encode or decode a record include it.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "enum/Enums.h"
#include "models/EnumChoice.h"
#include "models/FieldText.h"
#include "models/Ids.h"
#include "models/IsoDateTime.h"
#include "models/JsonFields.h"
#include "models/OrderedMap.h"
#include "models/Shared.h"
#include "json/Json.h"

/// How one field type is written to and read from JSON; its text form and
/// hash come from FieldText. decode() sees only a present, non-null value.
template <class T> struct FieldCodec : FieldText<T>
{
    static Json encode(const T &value)
    {
        if constexpr (requires { value.toJson(); })
            return value.toJson();
        else
            return Json(value);
    }

    static T decode(const Json &value, std::string_view key)
    {
        if constexpr (std::is_same_v<T, qint64>)
            return JsonValue::integer(value, key);
        else if constexpr (std::is_same_v<T, bool>)
            return JsonValue::boolean(value, key);
        else if constexpr (std::is_same_v<T, QString>)
            return JsonValue::text(value, key);
        else if constexpr (std::is_same_v<T, QDateTime>)
            return JsonValue::dateTime(value, key);
        else if constexpr (std::is_same_v<T, TextMap>)
            return JsonValue::textMap(value, key);
        else if constexpr (std::is_same_v<T, QStringList>)
            return JsonValue::textList(value, key);
        else if constexpr (std::is_same_v<T, TextSet>) {
            TextSet set;
            for (const QString &item : JsonValue::textList(value, key))
                set.insert(item);
            return set;
        } else if constexpr (AppEnum<T>)
            return enumChoiceOf<T>(&value, key);
        else if constexpr (requires { T(qint64 {}).value(); })
            return T(JsonValue::integer(value, key));
        else if constexpr (std::is_same_v<T, OrderKey>)
            return OrderKey(JsonValue::text(value, key));
        else
            return requireDecoded(T::fromJson(value), QString::fromLatin1(key.data(), qsizetype(key.size())));
    }
};

template <> inline Json FieldCodec<QDateTime>::encode(const QDateTime &value)
{
    return IsoDateTime::format(value);
}

template <> inline Json FieldCodec<TextMap>::encode(const TextMap &value)
{
    return ::toJson(value);
}

template <> inline Json FieldCodec<TextSet>::encode(const TextSet &value)
{
    Json array = Json::array();
    for (const QString &item : value)
        array.push_back(item);
    return array;
}

template <class T> struct FieldCodec<std::optional<T>> : FieldText<std::optional<T>>
{
    static Json encode(const std::optional<T> &value) { return value ? FieldCodec<T>::encode(*value) : Json(nullptr); }
    static std::optional<T> decode(const Json &value, std::string_view key)
    {
        return FieldCodec<T>::decode(value, key);
    }
};

template <class C> struct FieldCodec<Shared<C>> : FieldText<Shared<C>>
{
    static Json encode(const Shared<C> &value) { return FieldCodec<C>::encode(*value); }
    static Shared<C> decode(const Json &value, std::string_view key) { return FieldCodec<C>::decode(value, key); }
};

/// A list: a JSON array whose items are read with the item type's codec, an
/// item's error naming its place ("key[2]"). Lists of text read as before
/// (one error for the whole key).
template <class T> struct FieldCodec<QList<T>> : FieldText<QList<T>>
{
    static Json encode(const QList<T> &value)
    {
        Json array = Json::array();
        auto &items = array.get_ref<Json::array_t &>();
        items.reserve(static_cast<std::size_t>(value.size()));
        for (const T &item : value)
            items.push_back(FieldCodec<T>::encode(item));
        return array;
    }
    static QList<T> decode(const Json &value, std::string_view key)
    {
        if constexpr (std::is_same_v<T, QString>) {
            return JsonValue::textList(value, key);
        } else {
            if (!value.is_array())
                JsonValue::wrongType(key, "array", value);
            QList<T> list;
            list.reserve(static_cast<qsizetype>(value.size()));
            for (std::size_t i = 0; i < value.size(); ++i) {
                try {
                    list.append(FieldCodec<T>::decode(value[i], key));
                } catch (const JsonDecodeError &) {
                    // The item's place is spelled out only for its error
                    // (reading it again fails the same way): lists of
                    // proxies run to thousands.
                    const std::string path = std::string(key) + '[' + std::to_string(i) + ']';
                    (void)FieldCodec<T>::decode(value[i], path);
                    throw;
                }
            }
            return list;
        }
    }
};

/// Any JSON value kept as it is (a payload whose shape the record does not
/// fix).
template <> struct FieldCodec<Json> : FieldText<Json>
{
    static Json encode(const Json &value) { return value; }
    static Json decode(const Json &value, std::string_view) { return value; }
};

/// A nested record that must be a JSON object: another type fails with a
/// type error before the record's own decoder runs.
template <class T> struct ObjectCodec : FieldCodec<T>
{
    static T decode(const Json &value, std::string_view key)
    {
        if (!value.is_object())
            JsonValue::wrongType(key, "object", value);
        return FieldCodec<T>::decode(value, key);
    }
};

/// A nested settings record: another JSON type than an object fails, but an
/// object the record cannot read gives its defaults (`T::safeFromJson`).
template <class T> struct LenientObjectCodec : FieldCodec<T>
{
    static T decode(const Json &value, std::string_view key)
    {
        if (!value.is_object())
            JsonValue::wrongType(key, "object", value);
        return T::safeFromJson(value);
    }
};

/// Enumeration read strictly by its JSON form, failing with "not a <Type>
/// value" (the settings' form; the core messages' default codec lists the
/// supported values instead).
template <AppEnum E> struct NamedEnumCodec : FieldCodec<E>
{
    static E decode(const Json &value, std::string_view key) { return JsonValue::enumeration<E>(value, key); }
};

/// A JSON number of any form (integer or fraction) read as a double.
template <> inline double FieldCodec<double>::decode(const Json &value, std::string_view key)
{
    if (!value.is_number())
        JsonValue::wrongType(key, "number", value);
    return value.get<double>();
}

/// A core message's kind (method or event type) is its table's first field:
/// a missing or null kind fails as an unknown one does, listing the supported
/// values, where another required field's error says only "missing".
template <class KindField> void requireMessageKind(const Json &json, const KindField &kind)
{
    const JsonFields fields(json);
    if (!fields.find(kind.key))
        (void)requiredEnumChoice<typename KindField::Type>(fields, kind.key);
}

/// Decodes a core message, moving its "data" payload out of `json` instead
/// of copying it (replies and events may carry large payloads).
template <class Message> tl::expected<Message, QString> messageMovingData(Json &&json)
{
    Json data;
    if (json.is_object()) {
        if (const auto it = json.find("data"); it != json.end())
            data = std::move(*it);
    }
    auto decoded = Message::fromJson(std::as_const(json));
    if (decoded)
        decoded->data = std::move(data);
    return decoded;
}

/// A glyph's code point in the icon font, shown in hex ("0xe145").
struct CodePointCodec : FieldCodec<char32_t>
{
    static QString text(char32_t value) { return QString::number(value, 16).prepend(QStringLiteral("0x")); }
    static quint32 hashForm(char32_t value) { return value; }
};

namespace FieldTable
{
    /// Every field's key and value, in table order.
    template <class R, class Table> Json toJson(const R &record, const Table &table)
    {
        JsonObjectWriter writer(std::tuple_size_v<Table>);
        std::apply(
            [&](const auto &...f) {
                (writer.add(f.key, std::decay_t<decltype(f)>::CodecType::encode(record.*(f.member))), ...);
            },
            table);
        return writer.take();
    }

    /// Reads every field of the table over a default record; throws
    /// JsonDecodeError (see decodeJson) on a bad or missing required value.
    template <class R, class Table> R fromJson(const Json &json, const Table &table)
    {
        const JsonFields fields(json);
        R record;
        std::apply(
            [&](const auto &...f) {
                (
                    [&] {
                        using Entry = std::decay_t<decltype(f)>;
                        using Codec = typename Entry::CodecType;
                        if (const Json *value = fields.find(f.key)) {
                            record.*(f.member) = Codec::decode(*value, f.key);
                            return;
                        }
                        // A codec may give JSON null (`ifNull()`) or a missing
                        // or null key (`ifAbsent()`) a value of its own.
                        if constexpr (requires { Codec::ifNull(); }) {
                            if (const auto it = json.find(f.key); it != json.end()) {
                                record.*(f.member) = Codec::ifNull();
                                return;
                            }
                        }
                        if constexpr (requires { Codec::ifAbsent(); }) {
                            record.*(f.member) = Codec::ifAbsent();
                            return;
                        }
                        if (f.presence == FieldPresence::required)
                            (void)fields.requiredObject(f.key); // throws the "missing" error
                        else if (f.presence == FieldPresence::emptyWhenAbsent)
                            record.*(f.member) = typename Entry::Type {};
                    }(),
                    ...);
            },
            table);
        return record;
    }

    /// fromJson with the error as text instead of an exception.
    template <class R, class Table> tl::expected<R, QString> decode(const Json &json, const Table &table)
    {
        return decodeJson([&] { return fromJson<R>(json, table); });
    }
}

/// Defines `Type::toJson()` from the record's field table.
#define MELVORA_RECORD_TO_JSON(Type, table)                                                                            \
    Json Type::toJson() const                                                                                          \
    {                                                                                                                  \
        return FieldTable::toJson(*this, table);                                                                       \
    }

/// Defines the strict `Type::fromJson(const Json &)` (a tl::expected with the
/// error text) and `Type::toJson()` from the record's field table.
#define MELVORA_RECORD_JSON(Type, table)                                                                               \
    tl::expected<Type, QString> Type::fromJson(const Json &json)                                                       \
    {                                                                                                                  \
        return FieldTable::decode<Type>(json, table);                                                                  \
    }                                                                                                                  \
    MELVORA_RECORD_TO_JSON(Type, table)

/// MELVORA_RECORD_JSON for a settings record that JSON null leaves at its
/// defaults.
#define MELVORA_RECORD_JSON_NULL_AS_DEFAULTS(Type, table)                                                              \
    tl::expected<Type, QString> Type::fromJson(const Json &json)                                                       \
    {                                                                                                                  \
        return json.is_null() ? Type {} : FieldTable::decode<Type>(json, table);                                       \
    }                                                                                                                  \
    MELVORA_RECORD_TO_JSON(Type, table)

/// MELVORA_RECORD_JSON for a core message (see requireMessageKind).
#define MELVORA_MESSAGE_JSON(Type, table)                                                                              \
    tl::expected<Type, QString> Type::fromJson(const Json &json)                                                       \
    {                                                                                                                  \
        return decodeJson([&] {                                                                                        \
            requireMessageKind(json, std::get<0>(table));                                                              \
            return FieldTable::fromJson<Type>(json, table);                                                            \
        });                                                                                                            \
    }                                                                                                                  \
    MELVORA_RECORD_TO_JSON(Type, table)
