/*
 * Turns field values into text, choosing the form from each value's type at compile time, and
 * strings them together into a record's text. A caller constructs RecordText with the name, chains
 * field() calls and ends with str(). field() passes its value to recordValueText, which calls
 * itself for map entries, list items and filled optionals. A type that fits no branch stops the
 * build.
 */
#pragma once

// The text form of a record: its name, then each field as "name: value" in
// declaration order, separated by ", ", in parentheses. Strings stand as they
// are, absent values as "null", lists as "[a, b]" and maps as "{k: v}".

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <concepts>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

#include "enum/Enums.h"

namespace RecordTextDetail
{
    template <typename T>
    concept HasToString = requires(const T &value)
    {
        {
            value.toString()
            } -> std::convertible_to<QString>;
    };

    template <typename T>
    concept MapLike = requires(const T &map)
    {
        map.begin()->first;
        map.begin()->second;
    };

    // A std::map also has begin(), end() and value_type, so maps are excluded here to keep the two
    // concepts apart.
    template <typename T>
    concept ListLike = !MapLike<T> && requires(const T &list)
    {
        list.begin();
        list.end();
        typename T::value_type;
    };
}

template <typename T> QString recordValueText(const T &value)
{
    using namespace RecordTextDetail;
    // The order of the tests matters: QString would also pass as a list, and bool as an integral
    // type that prints 1 or 0.
    if constexpr (std::is_same_v<T, QString>)
        return value;
    else if constexpr (std::is_same_v<T, bool>)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_enum_v<T>)
        return enumText(value);
    else if constexpr (std::is_integral_v<T>)
        return QString::number(value);
    else if constexpr (std::is_floating_point_v<T>)
        return QString::number(value);
    else if constexpr (HasToString<T>)
        return value.toString();
    else if constexpr (MapLike<T>) {
        QStringList parts;
        for (const auto &[key, item] : value)
            parts.append(recordValueText(key) + QStringLiteral(": ") + recordValueText(item));
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    } else if constexpr (ListLike<T>) {
        QStringList parts;
        for (const auto &item : value)
            parts.append(recordValueText(item));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    } else
        static_assert(sizeof(T) == 0, "no text form for this field type");
}

template <typename T> QString recordValueText(const std::optional<T> &value)
{
    return value ? recordValueText(*value) : QStringLiteral("null");
}

/// Builds "Name(a: 1, b: x)".
class RecordText final
{
public:
    explicit RecordText(QString name)
        : m_text(std::move(name) + QLatin1Char('('))
    {
    }

    template <typename T> RecordText &field(QStringView name, const T &value)
    {
        // The separator goes before every field but the first.
        if (m_fields++ > 0)
            m_text += QStringLiteral(", ");
        m_text += name + QStringLiteral(": ") + recordValueText(value);
        return *this;
    }

    // Closes a copy, so m_text stays open and further fields can still be added.
    [[nodiscard]] QString str() const { return m_text + QLatin1Char(')'); }

private:
    QString m_text;
    int m_fields = 0;
};
