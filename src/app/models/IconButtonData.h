#pragma once

#include <QString>

#include "models/Callback.h"

/// One icon button of an app bar or a sheet.
struct IconButtonData
{
    /// Code point of the glyph in the Material Icons font.
    char32_t icon = 0;
    Callback<void()> onPressed;

    [[nodiscard]] QString toString() const;

    bool operator==(const IconButtonData &) const = default;
};

size_t qHash(const IconButtonData &data, size_t seed = 0);
