#pragma once

#include <QString>

#include "enum/Enums.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Shared.h"

/// The dashboard's cards and the width they are laid out in.
struct DashboardState
{
    SharedList<DashboardWidget> dashboardWidgets;
    double contentWidth = 0;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("DashboardState"))
            .field(u"dashboardWidgets", dashboardWidgets)
            .field(u"contentWidth", contentWidth)
            .str();
    }

    bool operator==(const DashboardState &) const = default;
    friend size_t qHash(const DashboardState &state, size_t seed = 0)
    {
        return recordHash(seed, state.dashboardWidgets, state.contentWidth);
    }
};
