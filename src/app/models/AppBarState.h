#pragma once

#include <QString>

#include <optional>

#include "models/AppBarSearchState.h"
#include "models/Callback.h"
#include "models/Shared.h"

class QWidget;

/// The edit mode of an app bar: what leaving it does.
struct AppBarEditState
{
    Callback<void()> onExit;

    [[nodiscard]] QString toString() const;
    bool operator==(const AppBarEditState &) const = default;
};

size_t qHash(const AppBarEditState &state, size_t seed = 0);

/// What the app bar of a page shows.
struct AppBarState
{
    /// Extra widgets of the bar, compared by identity; this client adds none.
    SharedList<QWidget *> actions;
    std::optional<AppBarSearchState> searchState;
    std::optional<AppBarEditState> editState;

    [[nodiscard]] QString toString() const;
    bool operator==(const AppBarState &) const = default;
};

size_t qHash(const AppBarState &state, size_t seed = 0);
