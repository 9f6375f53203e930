#pragma once

// An immutable collection held by a record and shared between its copies.
// Copies of the record cost one reference count, and the state containers
// can tell a replaced collection from the same one by identity (isSameAs),
// while the record's own equality and hash stay deep, as its value semantics
// require: lists in order, maps and sets by their entries, JSON objects by
// their entries whatever their key order.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

#include "models/JsonDeep.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "json/JsonFwd.h"

namespace SharedDetail
{
    template <class C>
    concept KeyValueMap = requires
    {
        typename C::key_type;
        typename C::mapped_type;
    };

    template <class C> struct IsQHash : std::false_type
    {
    };
    template <class K, class V> struct IsQHash<QHash<K, V>> : std::true_type
    {
    };

    template <class C> bool equal(const C &lhs, const C &rhs)
    {
        if constexpr (std::is_same_v<C, Json>)
            return jsonDeepEquals(lhs, rhs);
        else
            return lhs == rhs;
    }

    template <class C> size_t hash(const C &value, size_t seed)
    {
        if constexpr (std::is_same_v<C, Json>)
            return jsonDeepHash(value, seed);
        else if constexpr (IsQHash<C>::value) {
            // Order-independent, so equal maps hash equally.
            size_t sum = 0;
            for (auto it = value.cbegin(); it != value.cend(); ++it)
                sum += RecordHashDetail::combine(fieldHash(it.key()), fieldHash(it.value()));
            return RecordHashDetail::combine(seed, sum);
        } else
            return fieldHash(value, seed);
    }

    template <class C> QString text(const C &value)
    {
        if constexpr (std::is_same_v<C, Json>)
            return jsonValueText(value);
        else if constexpr (IsQHash<C>::value) {
            QStringList parts;
            for (auto it = value.cbegin(); it != value.cend(); ++it)
                parts.append(recordValueText(it.key()) + QStringLiteral(": ") + recordValueText(it.value()));
            return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        } else
            return recordValueText(value);
    }
}

template <class C> class Shared
{
public:
    using value_type = typename C::value_type;
    using const_iterator = typename C::const_iterator;

    /// The empty collection (one instance shared by all empty defaults).
    Shared()
        : m_data(emptyInstance())
    {
    }

    Shared(C value)
        : m_data(std::make_shared<const C>(std::move(value)))
    {
    }

    Shared(std::initializer_list<value_type> items) requires(!std::is_same_v<C, Json>)
        : m_data(std::make_shared<const C>(items))
    {
    }

    // Copy only: a moved-from record must still hold a valid collection.
    Shared(const Shared &) = default;
    Shared &operator=(const Shared &) = default;

    [[nodiscard]] const C &get() const { return *m_data; }
    [[nodiscard]] const C &operator*() const { return *m_data; }
    [[nodiscard]] const C *operator->() const { return m_data.get(); }

    [[nodiscard]] const_iterator begin() const { return std::as_const(*m_data).begin(); }
    [[nodiscard]] const_iterator end() const { return std::as_const(*m_data).end(); }
    [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(m_data->size()); }
    [[nodiscard]] bool isEmpty() const { return size() == 0; }

    /// True when both hold the very same collection, not merely an equal one.
    [[nodiscard]] bool isSameAs(const Shared &other) const { return m_data == other.m_data; }

    [[nodiscard]] QString toString() const { return SharedDetail::text(*m_data); }

    friend bool operator==(const Shared &lhs, const Shared &rhs)
    {
        return lhs.m_data == rhs.m_data || SharedDetail::equal(*lhs.m_data, *rhs.m_data);
    }

    friend size_t qHash(const Shared &shared, size_t seed = 0) { return SharedDetail::hash(*shared.m_data, seed); }

private:
    static const std::shared_ptr<const C> &emptyInstance()
    {
        static const std::shared_ptr<const C> empty = std::make_shared<const C>();
        return empty;
    }

    std::shared_ptr<const C> m_data;
};

template <class T> using SharedList = Shared<QList<T>>;
using SharedTextList = Shared<QStringList>;
