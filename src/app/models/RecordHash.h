#pragma once

// Hash of a record from its fields, consistent with the defaulted operator==.
// Covers what Qt 6.4's qHash lacks: scoped enumerations and std::optional.
// Lists hash in order; OrderedMap/OrderedSet and records bring their own qHash.

#include <QHash>
#include <QList>

#include <optional>
#include <type_traits>

namespace RecordHashDetail
{
    template <class T> struct IsOptional : std::false_type
    {
    };
    template <class T> struct IsOptional<std::optional<T>> : std::true_type
    {
    };

    template <class T> struct IsList : std::false_type
    {
    };
    template <class T> struct IsList<QList<T>> : std::true_type
    {
    };

    template <class T>
    concept HasQHash = requires(const T &value, size_t seed)
    {
        {
            qHash(value, seed)
            } -> std::convertible_to<size_t>;
    };

    inline size_t combine(size_t seed, size_t hash)
    {
        return seed ^ (hash + 0x9e3779b9 + (seed << 6) + (seed >> 2));
    }
}

template <class T> size_t fieldHash(const T &value, size_t seed = 0)
{
    using namespace RecordHashDetail;
    if constexpr (std::is_enum_v<T>)
        return qHash(static_cast<std::underlying_type_t<T>>(value), seed);
    else if constexpr (IsOptional<T>::value)
        return value ? fieldHash(*value, combine(seed, 1)) : combine(seed, 0);
    else if constexpr (IsList<T>::value) {
        // Element by element, so lists of enums and optionals work too.
        size_t hash = seed;
        for (const auto &item : value)
            hash = combine(hash, fieldHash(item, 0));
        return hash;
    } else if constexpr (HasQHash<T>)
        return qHash(value, seed);
    else
        static_assert(sizeof(T) == 0, "no hash for this field type");
}

/// Hash of all given fields, in order.
template <class... T> size_t recordHash(size_t seed, const T &...fields)
{
    ((seed = RecordHashDetail::combine(seed, fieldHash(fields, 0))), ...);
    return seed;
}
