#pragma once

#include <QString>

#include "models/NavigationItem.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Shared.h"

/// The destinations the tools page lists for the current view mode.
struct MoreToolsSelectorState
{
    SharedList<NavigationItem> navigationItems;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("MoreToolsSelectorState")).field(u"navigationItems", navigationItems).str();
    }

    bool operator==(const MoreToolsSelectorState &) const = default;
    friend size_t qHash(const MoreToolsSelectorState &state, size_t seed = 0)
    {
        return recordHash(seed, state.navigationItems);
    }
};
