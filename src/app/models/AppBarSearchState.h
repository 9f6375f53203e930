#pragma once

#include <QString>

#include <optional>

#include "models/Callback.h"

/// An active search field in a page's app bar.
struct AppBarSearchState
{
    /// Called with the query text; compared by identity.
    Callback<void(const QString &query)> onSearch;
    bool autoAddSearch = true;
    std::optional<QString> query;

    [[nodiscard]] QString toString() const;

    bool operator==(const AppBarSearchState &) const = default;
};

size_t qHash(const AppBarSearchState &state, size_t seed = 0);
