#pragma once

// Field codecs for the panel's replies. They follow MelvoraJson's lenient
// rules and never fail: a value of an unexpected type reads as the field's
// empty value, as the panel's own client reads it. Inside a codec, name
// MelvoraJson::text in full: FieldCodec's own text() would hide it and take
// the JSON value by implicit conversion.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

#include "melvora/MelvoraJson.h"
#include "models/FieldTable.h"
#include "json/Json.h"

namespace MelvoraJson
{
    /// A panel record read through its field table; a reply that is not an
    /// object reads like an empty one.
    template <class R, class Table> R readRecord(const Json &json, const Table &table)
    {
        static const Json empty = Json::object();
        return FieldTable::fromJson<R>(json.is_object() ? json : empty, table);
    }

    /// lenientInt().
    struct LenientIntCodec : FieldCodec<qint64>
    {
        static qint64 decode(const Json &value, std::string_view) { return lenientInt(&value); }
    };

    /// optionalLenientInt(): a present value always gives a number, 0 when it
    /// holds none.
    struct OptionalLenientIntCodec : FieldCodec<std::optional<qint64>>
    {
        static std::optional<qint64> decode(const Json &value, std::string_view) { return lenientInt(&value); }
    };

    /// lenientFlag().
    struct LenientFlagCodec : FieldCodec<bool>
    {
        static bool decode(const Json &value, std::string_view) { return lenientFlag(&value); }
    };

    /// Any value written as text().
    struct PanelTextCodec : FieldCodec<QString>
    {
        static QString decode(const Json &value, std::string_view) { return MelvoraJson::text(value); }
    };

    struct OptionalPanelTextCodec : FieldCodec<std::optional<QString>>
    {
        static std::optional<QString> decode(const Json &value, std::string_view) { return MelvoraJson::text(value); }
    };

    /// An array's items other than null, each as text(); another type gives
    /// no items.
    struct PanelTextListCodec : FieldCodec<QStringList>
    {
        static QStringList decode(const Json &value, std::string_view)
        {
            QStringList items;
            if (!value.is_array())
                return items;
            for (const Json &item : value) {
                if (!item.is_null())
                    items.append(MelvoraJson::text(item));
            }
            return items;
        }
    };

    /// An array's objects read by `T::fromJson`; other items are skipped and
    /// another type gives no records.
    template <class T> struct PanelRecordListCodec : FieldCodec<QList<T>>
    {
        static QList<T> decode(const Json &value, std::string_view)
        {
            QList<T> records;
            if (!value.is_array())
                return records;
            for (const Json &item : value) {
                if (item.is_object())
                    records.append(T::fromJson(item));
            }
            return records;
        }
    };
}
