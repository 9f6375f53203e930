#pragma once

#include <QString>

#include "models/NavigationItem.h"
#include "models/Shared.h"

/// The destinations the tools page lists for the current view mode.
struct MoreToolsSelectorState
{
    SharedList<NavigationItem> navigationItems;

    [[nodiscard]] QString toString() const;

    bool operator==(const MoreToolsSelectorState &) const = default;
};

size_t qHash(const MoreToolsSelectorState &state, size_t seed = 0);
