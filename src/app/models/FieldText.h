#pragma once

// A record's fields listed once, as a tuple of descriptors (member, JSON key,
// codec and, for a stored record, its database column), from which its text
// form, hash, JSON encode and decode (models/FieldTable.h) and (in
// database/RecordColumns.h) its row binding and reading follow. Adding a
// field to such a record is one line in its table (and, when stored, one in
// the schema). This part needs no JSON library: records that are only shown
// and hashed use it alone.

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "models/IsoDateTime.h"
#include "models/JsonDeep.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "json/JsonFwd.h"

/// How one field type is shown in a record's text form; a `hashForm` gives the
/// hash a plain form of the value where its own would not do.
template <class T> struct FieldText
{
    static QString text(const T &value) { return recordValueText(value); }
};

template <> struct FieldText<QDateTime>
{
    static QString text(const QDateTime &value) { return IsoDateTime::format(value); }
};

template <class T> struct FieldText<std::optional<T>>
{
    static QString text(const std::optional<T> &value)
    {
        return value ? FieldText<T>::text(*value) : QStringLiteral("null");
    }
};

/// Any JSON value kept as it is: compared and hashed by content.
template <> struct FieldText<Json>
{
    static QString text(const Json &value) { return jsonValueText(value); }
    static size_t hashForm(const Json &value) { return jsonDeepHash(value); }
};

/// The JSON codec of a field type (models/FieldTable.h).
template <class T> struct FieldCodec;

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

/// A field with the default codec of its type.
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

/// A field that is only shown and hashed, never written to JSON.
template <class R, class T> constexpr RecordField<R, T, FieldText<T>> textField(T R::*member, std::string_view key)
{
    return { member, key };
}

namespace FieldTable
{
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
