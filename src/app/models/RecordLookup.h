#pragma once

#include <QList>

#include <algorithm>
#include <optional>

/// The first record of the list with that id; nothing when the id is absent or unknown.
template <class R, class Id> std::optional<R> recordWithId(const QList<R> &records, const std::optional<Id> &id)
{
    if (!id)
        return std::nullopt;
    const auto it = std::find_if(records.cbegin(), records.cend(), [&](const R &record) { return record.id == *id; });
    return it == records.cend() ? std::nullopt : std::optional<R>(*it);
}
