#pragma once

// Small operations on lists, sets and maps. separated, chunks and fill are
// lazy generators, so long lists can produce their items on demand.

#include <QCoroGenerator>
#include <QList>
#include <QSet>

#include <concepts>
#include <functional>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>

namespace ListExt
{
    /// Keeps the last maxLength elements; maxLength 0 keeps everything.
    template <typename T> void truncate(QList<T> &list, qsizetype maxLength)
    {
        if (maxLength > 0 && list.size() > maxLength)
            list.remove(0, list.size() - maxLength);
    }

    template <typename T> T safeLast(const QList<T> &list, T fallback)
    {
        return list.isEmpty() ? std::move(fallback) : list.last();
    }

    /// A copy with the first element satisfying test replaced by element, or
    /// with element in front when none does.
    template <typename T, std::predicate<const T &> Test>
    QList<T> copyAndPut(const QList<T> &list, T element, Test test)
    {
        QList<T> copy = list;
        for (T &item : copy) {
            if (test(item)) {
                item = std::move(element);
                return copy;
            }
        }
        copy.prepend(std::move(element));
        return copy;
    }
}

namespace SetExt
{
    template <typename T> void addOrRemove(QSet<T> &set, const T &value)
    {
        if (!set.remove(value))
            set.insert(value);
    }
}

namespace MapExt
{
    namespace Detail
    {
        template <typename V> bool isNone(const V &value)
        {
            if constexpr (requires { value.has_value(); })
                return !value.has_value();
            else if constexpr (std::is_pointer_v<V> || requires { value == nullptr; })
                return value == nullptr;
            else
                return false;
        }
    }

    /// Stores compute()'s result under key when the key is absent or maps to
    /// none; returns the value under the key.
    template <typename Map, typename Key, typename Compute>
    auto &updateCacheValue(Map &map, const Key &key, Compute compute)
    {
        auto it = map.find(key);
        if constexpr (requires { it.value(); }) {
            if (it == map.end())
                it = map.insert(key, compute());
            else if (Detail::isNone(it.value()))
                it.value() = compute();
            return it.value();
        } else {
            if (it == map.end())
                it = map.insert(it, { key, compute() });
            else if (Detail::isNone(it->second))
                it->second = compute();
            return it->second;
        }
    }
}

namespace DoubleListExt
{
    /// The index i with list[i] ≤ value < list[i + 1] in an ascending list;
    /// −1 for an empty list or a value below the first element; the last
    /// index for a value at or above the last element.
    inline qsizetype findInterval(const QList<double> &list, double value)
    {
        if (list.isEmpty() || value < list.first())
            return -1;
        qsizetype low = 0;
        qsizetype high = list.size() - 1;
        while (low < high) {
            const qsizetype middle = low + (high - low + 1) / 2;
            if (list.at(middle) <= value)
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    }
}

namespace IterableExt
{
    /// The elements with separator between each two.
    template <typename Range, typename T = std::ranges::range_value_t<Range>>
    QCoro::Generator<T> separated(Range range, T separator)
    {
        bool first = true;
        for (const auto &item : range) {
            if (!first)
                co_yield T(separator);
            first = false;
            co_yield T(item);
        }
    }

    /// Lists of size consecutive elements; the last one may be shorter.
    template <typename Range, typename T = std::ranges::range_value_t<Range>>
    QCoro::Generator<QList<T>> chunks(Range range, qsizetype size)
    {
        QList<T> chunk;
        for (const auto &item : range) {
            chunk.append(item);
            if (chunk.size() >= size)
                co_yield std::exchange(chunk, {});
        }
        if (!chunk.isEmpty())
            co_yield chunk;
    }

    /// At most the first length elements, then filler(i) for every missing
    /// position i until length items were produced.
    template <typename Range, typename Filler, typename T = std::ranges::range_value_t<Range>>
    QCoro::Generator<T> fill(Range range, qsizetype length, Filler filler)
    {
        qsizetype produced = 0;
        for (const auto &item : range) {
            if (produced >= length)
                co_return;
            co_yield T(item);
            ++produced;
        }
        for (; produced < length; ++produced)
            co_yield T(filler(produced));
    }
}
