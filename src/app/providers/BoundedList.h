#pragma once

// An immutable list that keeps only its newest items, for the log, request and
// traffic containers. Items live in fixed-size chunks that copies share: adding
// to the newest copy writes into the shared tail chunk in place, and older
// copies never see the new item because each copy knows its own end. Adding
// therefore costs a few reference counts instead of a copy of every entry, and
// no copy ever changes under its holder.
//
// Equality is identity (a bounded list equals only itself and its copies), as
// the state containers require for lists. Use from one thread; hand a worker
// toList().

#include <QList>

#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/FixedList.h"

template <class T> class BoundedList
{
    static constexpr qsizetype chunkSize = 64;

    struct Chunk
    {
        Chunk() { items.reserve(chunkSize); }
        std::vector<T> items;
    };

    struct Body
    {
        std::vector<std::shared_ptr<Chunk>> chunks;
        /// Position of the oldest item in chunks.front().
        qsizetype first = 0;
        qsizetype count = 0;
    };

public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const_iterator(const Body *body, qsizetype index)
            : m_body(body)
            , m_index(index)
        {
        }

        reference operator*() const { return BoundedList::itemOf(*m_body, m_index); }
        pointer operator->() const { return &BoundedList::itemOf(*m_body, m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator &other) const { return m_index == other.m_index; }

    private:
        const Body *m_body = nullptr;
        qsizetype m_index = 0;
    };

    /// An empty list; a maximum length of 0 keeps every item.
    explicit BoundedList(qsizetype maxLength = 0)
        : m_body(std::make_shared<const Body>())
        , m_maxLength(maxLength)
    {
    }

    /// The same items and maximum as a FixedList.
    [[nodiscard]] static BoundedList from(const FixedList<T> &list)
    {
        BoundedList result(list.maxLength());
        for (const T &item : list.list())
            result = result.added(item);
        return result;
    }

    /// A new list with `item` appended, the oldest items dropped beyond the
    /// maximum length.
    [[nodiscard]] BoundedList added(T item) const
    {
        auto body = std::make_shared<Body>(*m_body);
        const qsizetype end = body->first + body->count;
        const qsizetype endInLast = end - (static_cast<qsizetype>(body->chunks.size()) - 1) * chunkSize;
        if (body->chunks.empty() || endInLast == chunkSize) {
            body->chunks.push_back(std::make_shared<Chunk>());
        } else if (static_cast<qsizetype>(body->chunks.back()->items.size()) != endInLast) {
            // Another copy already appended to this chunk: branch off with a
            // private copy of the part this list sees.
            auto own = std::make_shared<Chunk>();
            const auto &shared = body->chunks.back()->items;
            own->items.assign(shared.begin(), shared.begin() + endInLast);
            body->chunks.back() = std::move(own);
        }
        body->chunks.back()->items.push_back(std::move(item));
        ++body->count;
        while (m_maxLength > 0 && body->count > m_maxLength) {
            ++body->first;
            --body->count;
            if (body->first == chunkSize) {
                body->chunks.erase(body->chunks.begin());
                body->first = 0;
            }
        }
        return BoundedList(std::move(body), m_maxLength);
    }

    /// A new empty list with the same maximum length.
    [[nodiscard]] BoundedList cleared() const { return BoundedList(m_maxLength); }

    [[nodiscard]] qsizetype maxLength() const { return m_maxLength; }
    [[nodiscard]] qsizetype size() const { return m_body->count; }
    [[nodiscard]] bool isEmpty() const { return m_body->count == 0; }

    /// The item at `index` (0 = oldest); throws std::out_of_range outside the list.
    [[nodiscard]] const T &at(qsizetype index) const
    {
        if (index < 0 || index >= m_body->count)
            throw std::out_of_range("BoundedList index out of range");
        return itemOf(*m_body, index);
    }

    /// The newest item; the list must not be empty.
    [[nodiscard]] const T &last() const { return at(m_body->count - 1); }

    [[nodiscard]] const_iterator begin() const { return const_iterator(m_body.get(), 0); }
    [[nodiscard]] const_iterator end() const { return const_iterator(m_body.get(), m_body->count); }

    /// The items, oldest first, as a list of their own.
    [[nodiscard]] QList<T> toList() const
    {
        QList<T> items;
        items.reserve(m_body->count);
        for (const T &item : *this)
            items.append(item);
        return items;
    }

    /// True when both are the very same list (a copy of it included).
    [[nodiscard]] bool isSameAs(const BoundedList &other) const { return m_body == other.m_body; }

    /// Identity: bounded lists have no value equality.
    friend bool operator==(const BoundedList &lhs, const BoundedList &rhs) { return lhs.isSameAs(rhs); }

private:
    BoundedList(std::shared_ptr<const Body> body, qsizetype maxLength)
        : m_body(std::move(body))
        , m_maxLength(maxLength)
    {
    }

    static const T &itemOf(const Body &body, qsizetype index)
    {
        const qsizetype position = body.first + index;
        return body.chunks[static_cast<std::size_t>(position / chunkSize)]
            ->items[static_cast<std::size_t>(position % chunkSize)];
    }

    std::shared_ptr<const Body> m_body;
    qsizetype m_maxLength;
};
