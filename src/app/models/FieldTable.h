#pragma once

// A record's fields listed once, as a tuple of descriptors (member, JSON key,
// codec and, for a stored record, its database column), from which its JSON
// encode and decode, text form, hash and (in database/RecordColumns.h) its
// row binding and reading follow. Adding a field to such a record is one line
// in its table (and, when stored, one in the schema).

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
#include "models/Ids.h"
#include "models/IsoDateTime.h"
#include "models/JsonDeep.h"
#include "models/JsonFields.h"
#include "models/OrderedMap.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Shared.h"
#include "json/Json.h"

/// How one field type is written to and read from JSON and shown as text.
/// decode() sees only a present, non-null value.
template <class T> struct FieldCodec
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

    static QString text(const T &value) { return recordValueText(value); }
};

template <> inline Json FieldCodec<QDateTime>::encode(const QDateTime &value)
{
    return IsoDateTime::format(value);
}

template <> inline QString FieldCodec<QDateTime>::text(const QDateTime &value)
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

template <class T> struct FieldCodec<std::optional<T>>
{
    static Json encode(const std::optional<T> &value) { return value ? FieldCodec<T>::encode(*value) : Json(nullptr); }
    static std::optional<T> decode(const Json &value, std::string_view key)
    {
        return FieldCodec<T>::decode(value, key);
    }
    static QString text(const std::optional<T> &value)
    {
        return value ? FieldCodec<T>::text(*value) : QStringLiteral("null");
    }
};

template <class C> struct FieldCodec<Shared<C>>
{
    static Json encode(const Shared<C> &value) { return FieldCodec<C>::encode(*value); }
    static Shared<C> decode(const Json &value, std::string_view key) { return FieldCodec<C>::decode(value, key); }
    static QString text(const Shared<C> &value) { return recordValueText(value); }
};

/// A list: a JSON array whose items are read with the item type's codec, an
/// item's error naming its place ("key[2]"). Lists of text read as before
/// (one error for the whole key).
template <class T> struct FieldCodec<QList<T>>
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
    static QString text(const QList<T> &value) { return recordValueText(value); }
};

/// Any JSON value kept as it is (a payload whose shape the record does not
/// fix). Compared and hashed by content.
template <> struct FieldCodec<Json>
{
    static Json encode(const Json &value) { return value; }
    static Json decode(const Json &value, std::string_view) { return value; }
    static QString text(const Json &value) { return jsonValueText(value); }
    static size_t hashForm(const Json &value) { return jsonDeepHash(value); }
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

/// Whether a missing or null key fails the decode, keeps the default or
/// resets the field to its empty value (an unset optional, an empty list).
enum class FieldPresence
{
    optional,
    required,
    emptyWhenAbsent,
};

/// One field: the member, its JSON key (also its name in the text form unless
/// it is given another), its codec and the database column it is stored in
/// (none when not stored). A codec may store a field in another form: it then
/// names it `ColumnForm` with `toColumnForm` and `fromColumnForm` (which may
/// return a tl::expected whose error fails the read).
template <class R, class T, class Codec> struct RecordField
{
    using Record = R;
    using Type = T;
    using CodecType = Codec;

    T R::*member;
    std::string_view key;
    FieldPresence presence = FieldPresence::optional;
    std::string_view columnName {};
    std::string_view textName {};

    /// The same field, stored in the column `name`.
    [[nodiscard]] constexpr RecordField column(std::string_view name) const
    {
        RecordField stored = *this;
        stored.columnName = name;
        return stored;
    }

    /// The same field, shown as `name` in the text form.
    [[nodiscard]] constexpr RecordField shownAs(std::string_view name) const
    {
        RecordField shown = *this;
        shown.textName = name;
        return shown;
    }

    /// The field's name in the text form.
    [[nodiscard]] QString textKey() const
    {
        const std::string_view name = textName.empty() ? key : textName;
        return QString::fromLatin1(name.data(), qsizetype(name.size()));
    }

    [[nodiscard]] const T &valueIn(const R &record) const { return record.*member; }
};

template <class R, class T>
constexpr RecordField<R, T, FieldCodec<T>> field(
    T R::*member, std::string_view key, FieldPresence presence = FieldPresence::optional)
{
    return { member, key, presence };
}

/// A field with its own codec (a unit or a text form of its own).
template <class Codec, class R, class T>
constexpr RecordField<R, T, Codec> field(
    T R::*member, std::string_view key, FieldPresence presence = FieldPresence::optional)
{
    return { member, key, presence };
}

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

    /// "Name(key: value, ...)".
    template <class R, class Table> QString toString(const QString &name, const R &record, const Table &table)
    {
        RecordText text(name);
        std::apply(
            [&](const auto &...f) {
                (text.field(f.textKey(), std::decay_t<decltype(f)>::CodecType::text(record.*(f.member))), ...);
            },
            table);
        return text.str();
    }

    /// A codec may give the hash a plain form of its value (a duration's count).
    template <class Codec, class T> decltype(auto) hashForm(const T &value)
    {
        if constexpr (requires { Codec::hashForm(value); })
            return Codec::hashForm(value);
        else
            return (value);
    }

    template <class R, class Table> size_t hash(const R &record, const Table &table, size_t seed)
    {
        return std::apply(
            [&](const auto &...f) {
                return recordHash(seed, hashForm<typename std::decay_t<decltype(f)>::CodecType>(record.*(f.member))...);
            },
            table);
    }
}

/// Defines `Type::toString()` ("Type(key: value, ...)") and
/// `qHash(const Type &, size_t)` from the record's field table; the record
/// declares both.
#define MELVORA_RECORD_TEXT_AND_HASH(Type, table)                                                                      \
    QString Type::toString() const                                                                                     \
    {                                                                                                                  \
        return FieldTable::toString(QStringLiteral(#Type), *this, table);                                              \
    }                                                                                                                  \
    size_t qHash(const Type &record, size_t seed)                                                                      \
    {                                                                                                                  \
        return FieldTable::hash(record, table, seed);                                                                  \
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
