#pragma once

#include <QString>

#include "models/NavigationItem.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Shared.h"

/// The navigation destinations available now.
struct NavigationItemsState
{
    SharedList<NavigationItem> value;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("NavigationItemsState")).field(u"value", value).str();
    }

    bool operator==(const NavigationItemsState &) const = default;
    friend size_t qHash(const NavigationItemsState &state, size_t seed = 0) { return recordHash(seed, state.value); }
};
