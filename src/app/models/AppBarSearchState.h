#pragma once

#include <QString>

#include <optional>

#include "models/Callback.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

/// An active search field in a page's app bar.
struct AppBarSearchState
{
    /// Called with the query text; compared by identity.
    Callback<void(const QString &query)> onSearch;
    bool autoAddSearch = true;
    std::optional<QString> query;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("AppBarSearchState"))
            .field(u"onSearch", onSearch)
            .field(u"autoAddSearch", autoAddSearch)
            .field(u"query", query)
            .str();
    }

    bool operator==(const AppBarSearchState &) const = default;
    friend size_t qHash(const AppBarSearchState &state, size_t seed = 0)
    {
        return recordHash(seed, state.onSearch, state.autoAddSearch, state.query);
    }
};
