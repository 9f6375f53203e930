#pragma once

// The machinery every enumeration of the app shares: names, indexes, the text
// form "Type.value" and the JSON form (defined in enum/EnumJson.h). An enumeration is declared with
// MELVORA_ENUM(Type, value, ...); its values are numbered from 0 in the order
// given, and the value names are taken from the declaration itself so they can
// never drift from the identifiers (a trailing underscore, as in `delete_`, is
// not part of the name).
//
// JSON form: the value's name, unless EnumJsonForm<Type> is specialised with
// either `texts` (one JSON text per value) or `codes` (one JSON integer per
// value). from_json accepts exactly those forms and throws a json type_error
// (wrong JSON type) or other_error (unknown value); enumFromJson never throws.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include "json/JsonFwd.h"

template <class E> struct EnumTraits; // specialised by MELVORA_ENUM

template <class E> struct EnumJsonForm
{
}; // specialised for enumerations whose JSON form is not the name

template <class E>
concept AppEnum = std::is_enum_v<E> && requires
{
    EnumTraits<E>::typeName;
    EnumTraits<E>::names;
};

namespace EnumDetail
{
    constexpr std::size_t countNames(std::string_view list)
    {
        std::size_t count = 1;
        for (const char c : list)
            count += (c == ',') ? 1 : 0;
        return count;
    }

    constexpr std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        // A value named like a C++ keyword is declared with a trailing underscore.
        if (text.size() > 1 && text.back() == '_')
            text.remove_suffix(1);
        return text;
    }

    template <std::size_t N> constexpr std::array<std::string_view, N> splitNames(std::string_view list)
    {
        std::array<std::string_view, N> names {};
        for (std::size_t i = 0; i < N; ++i) {
            const std::size_t comma = list.find(',');
            names[i] = trimmed(list.substr(0, comma));
            list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        }
        return names;
    }

    inline QString toQString(std::string_view text)
    {
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }

    template <class E> constexpr bool hasJsonTexts = requires
    {
        EnumJsonForm<E>::texts;
    };

    template <class E> constexpr bool hasJsonCodes = requires
    {
        EnumJsonForm<E>::codes;
    };

}

#define MELVORA_ENUM(Type, ...)                                                                                        \
    enum class Type                                                                                                    \
    {                                                                                                                  \
        __VA_ARGS__                                                                                                    \
    };                                                                                                                 \
    template <> struct EnumTraits<Type>                                                                                \
    {                                                                                                                  \
        static constexpr std::string_view typeName = #Type;                                                            \
        static constexpr auto names = EnumDetail::splitNames<EnumDetail::countNames(#__VA_ARGS__)>(#__VA_ARGS__);      \
    };

/// Position of the value in its declaration, from 0.
template <AppEnum E> constexpr int enumIndex(E value)
{
    return static_cast<int>(value);
}

/// Every value in index order.
template <AppEnum E> QList<E> enumValues()
{
    QList<E> values;
    values.reserve(static_cast<qsizetype>(EnumTraits<E>::names.size()));
    for (std::size_t i = 0; i < EnumTraits<E>::names.size(); ++i)
        values.append(static_cast<E>(i));
    return values;
}

/// The value's name as declared ("info", "fakeIp", "DOMAIN_SUFFIX").
template <AppEnum E> QString enumName(E value)
{
    return EnumDetail::toQString(EnumTraits<E>::names.at(static_cast<std::size_t>(value)));
}

/// The value of that exact name (case-sensitive), or nothing.
template <AppEnum E> std::optional<E> enumFromName(QStringView name)
{
    const auto &names = EnumTraits<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (QLatin1StringView(names[i].data(), static_cast<qsizetype>(names[i].size())) == name)
            return static_cast<E>(i);
    return std::nullopt;
}

/// Text form: the enumeration's name, a point and the value's name ("LogLevel.info").
template <AppEnum E> QString enumText(E value)
{
    return EnumDetail::toQString(EnumTraits<E>::typeName) + u'.' + enumName(value);
}

/// The value of a JSON form, or nothing for any other JSON. The JSON
/// templates are defined in enum/EnumJson.h; declaring them here keeps the
/// library's own enum-as-integer conversion from ever being chosen.
template <AppEnum E> std::optional<E> enumFromJson(const Json &j);

template <AppEnum E> void to_json(Json &j, E value);

template <AppEnum E> void from_json(const Json &j, E &value);
