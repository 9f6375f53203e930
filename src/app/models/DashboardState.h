#pragma once

#include <QString>

#include "enum/Enums.h"
#include "models/Shared.h"

/// The dashboard's cards and the width they are laid out in.
struct DashboardState
{
    SharedList<DashboardWidget> dashboardWidgets;
    double contentWidth = 0;

    [[nodiscard]] QString toString() const;

    bool operator==(const DashboardState &) const = default;
};

size_t qHash(const DashboardState &state, size_t seed = 0);
