/*
 * Wraps the shared list of destinations as a value record that can be compared, hashed and printed
 * as text.
 */
#pragma once

#include <QString>

#include "models/NavigationItem.h"
#include "models/Shared.h"

/// The navigation destinations available now.
struct NavigationItemsState
{
    SharedList<NavigationItem> value;

    [[nodiscard]] QString toString() const;

    bool operator==(const NavigationItemsState &) const = default;
};

size_t qHash(const NavigationItemsState &state, size_t seed = 0);
