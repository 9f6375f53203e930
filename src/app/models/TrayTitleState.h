#pragma once

#include <QString>

#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Traffic.h"

/// The latest traffic rates for the tray title, and whether to show them.
struct TrayTitleState
{
    Traffic traffic;
    bool showTrayTitle = true;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("TrayTitleState"))
            .field(u"traffic", traffic)
            .field(u"showTrayTitle", showTrayTitle)
            .str();
    }

    bool operator==(const TrayTitleState &) const = default;
    friend size_t qHash(const TrayTitleState &state, size_t seed = 0)
    {
        return recordHash(seed, state.traffic, state.showTrayTitle);
    }
};
