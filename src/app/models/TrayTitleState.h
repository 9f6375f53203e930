#pragma once

#include <QString>

#include "models/Traffic.h"

/// The latest traffic rates for the tray title, and whether to show them.
struct TrayTitleState
{
    Traffic traffic;
    bool showTrayTitle = true;

    [[nodiscard]] QString toString() const;

    bool operator==(const TrayTitleState &) const = default;
};

size_t qHash(const TrayTitleState &state, size_t seed = 0);
