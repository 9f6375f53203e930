#pragma once

#include <concepts>

#include "database/Batch.h"
#include "database/TableOps.h"

/// A write record: the table it writes and its present columns as bound.
template <class C>
concept Companion = requires(const C &companion)
{
    {
        C::table
        } -> std::convertible_to<const TableInfo &>;
    {
        companion.toColumns()
        } -> std::same_as<SqlColumns>;
};

namespace TableOps
{
    /// Insert-or-update of the companion's present columns; see put().
    template <Companion C> qint64 put(SqlSession &session, const C &companion)
    {
        return put(session, C::table, companion.toColumns());
    }

    template <Companion C> void putWithBatch(Batch &batch, const C &companion)
    {
        putWithBatch(batch, C::table, companion.toColumns());
    }
}
