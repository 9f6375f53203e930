#pragma once

#include <stdexcept>

#include <QList>

/// A list that keeps only its newest items: adding beyond the maximum length
/// drops the oldest first. A maximum length of 0 means no limit. Copies are
/// independent values.
template <typename T> class FixedList
{
public:
    explicit FixedList(qsizetype maxLength)
        : m_maxLength(maxLength)
    {
    }

    /// Takes the caller's list as the items: it is cut to its last
    /// `maxLength` items in place, so the caller's list is shortened too.
    FixedList(qsizetype maxLength, QList<T> &items)
        : m_maxLength(maxLength)
    {
        trim(items);
        m_items = items;
    }

    /// Starts with the last `maxLength` items of `items`.
    FixedList(qsizetype maxLength, QList<T> &&items)
        : m_maxLength(maxLength)
        , m_items(std::move(items))
    {
        trim(m_items);
    }

    void add(T item)
    {
        m_items.append(std::move(item));
        trim(m_items);
    }

    void clear() { m_items.clear(); }

    /// The items, oldest first.
    [[nodiscard]] const QList<T> &list() const { return m_items; }

    /// The item at `index` (0 = oldest); throws std::out_of_range outside the list.
    [[nodiscard]] const T &at(qsizetype index) const
    {
        if (index < 0 || index >= m_items.size())
            throw std::out_of_range("FixedList index out of range");
        return m_items.at(index);
    }

    [[nodiscard]] qsizetype maxLength() const { return m_maxLength; }

    [[nodiscard]] qsizetype size() const { return m_items.size(); }

    [[nodiscard]] bool isEmpty() const { return m_items.isEmpty(); }

    bool operator==(const FixedList &) const = default;

private:
    // Drops from the front: the newest items stay.
    void trim(QList<T> &items) const
    {
        if (m_maxLength > 0 && items.size() > m_maxLength)
            items.remove(0, items.size() - m_maxLength);
    }

    qsizetype m_maxLength;
    QList<T> m_items;
};
