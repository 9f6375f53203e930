#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "models/Callback.h"

/// One entry of a popup menu. A plain description, compared by nothing.
struct PopupMenuItemData
{
    QString label;
    /// An entry without an action is shown dimmed.
    Callback<void()> onPressed;
    /// Code point of the glyph in the Material Icons font.
    std::optional<char32_t> icon;
    /// Shown in the error colour.
    bool danger = false;
    /// Opens as a sub-menu when not empty.
    QList<PopupMenuItemData> subItems;
};
