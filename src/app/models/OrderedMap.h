#pragma once

// Insertion-ordered map and set for record fields. Iteration keeps the order
// the entries came in (hosts, nameserver policy, provider names), while
// equality and the hash ignore it, as the records' value semantics require.

#include <QHash>
#include <QString>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <initializer_list>
#include <utility>

template <class K, class V> class OrderedMap
{
    using Storage = tsl::ordered_map<K, V>;

public:
    using key_type = K;
    using mapped_type = V;
    using value_type = typename Storage::value_type;
    using const_iterator = typename Storage::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<std::pair<K, V>> entries)
        : m_map(entries.begin(), entries.end())
    {
    }

    [[nodiscard]] const_iterator begin() const { return m_map.cbegin(); }
    [[nodiscard]] const_iterator end() const { return m_map.cend(); }
    [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(m_map.size()); }
    [[nodiscard]] bool isEmpty() const { return m_map.empty(); }
    [[nodiscard]] bool contains(const K &key) const { return m_map.find(key) != m_map.end(); }

    /// The value of the key, or a default-constructed value.
    [[nodiscard]] V value(const K &key) const
    {
        const auto it = m_map.find(key);
        return it == m_map.end() ? V {} : it->second;
    }

    /// Adds the entry at the end, or replaces the value in place when the key exists.
    void insert(K key, V value) { m_map.insert_or_assign(std::move(key), std::move(value)); }

    void reserve(qsizetype count) { m_map.reserve(static_cast<std::size_t>(count)); }

    friend bool operator==(const OrderedMap &lhs, const OrderedMap &rhs)
    {
        if (lhs.m_map.size() != rhs.m_map.size())
            return false;
        for (const auto &[key, value] : lhs.m_map) {
            const auto it = rhs.m_map.find(key);
            if (it == rhs.m_map.end() || !(it->second == value))
                return false;
        }
        return true;
    }

    friend size_t qHash(const OrderedMap &map, size_t seed = 0)
    {
        size_t sum = 0;
        for (const auto &[key, value] : map.m_map)
            sum += qHashMulti(0, key, value);
        return qHashMulti(seed, sum, map.m_map.size());
    }

private:
    Storage m_map;
};

template <class T> class OrderedSet
{
    using Storage = tsl::ordered_set<T>;

public:
    using value_type = T;
    using const_iterator = typename Storage::const_iterator;

    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> values)
        : m_set(values.begin(), values.end())
    {
    }

    [[nodiscard]] const_iterator begin() const { return m_set.cbegin(); }
    [[nodiscard]] const_iterator end() const { return m_set.cend(); }
    [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(m_set.size()); }
    [[nodiscard]] bool isEmpty() const { return m_set.empty(); }
    [[nodiscard]] bool contains(const T &value) const { return m_set.find(value) != m_set.end(); }

    /// Adds the value at the end unless it is already there.
    void insert(T value) { m_set.insert(std::move(value)); }

    friend bool operator==(const OrderedSet &lhs, const OrderedSet &rhs)
    {
        if (lhs.m_set.size() != rhs.m_set.size())
            return false;
        for (const auto &value : lhs.m_set)
            if (rhs.m_set.find(value) == rhs.m_set.end())
                return false;
        return true;
    }

    friend size_t qHash(const OrderedSet &set, size_t seed = 0)
    {
        size_t sum = 0;
        for (const auto &value : set.m_set)
            sum += qHash(value, 0);
        return qHashMulti(seed, sum, set.m_set.size());
    }

private:
    Storage m_set;
};

using TextMap = OrderedMap<QString, QString>;
using TextSet = OrderedSet<QString>;
