#pragma once

#include <QString>

#include <optional>

#include "enum/Enums.h"
#include "models/Callback.h"
#include "models/Shared.h"

class QWidget;

/// One destination of the side bar or bottom bar.
struct NavigationItem
{
    /// Code point of the icon's glyph in the Material Icons font.
    char32_t icon = 0;
    PageLabel label = PageLabel::dashboard;
    /// Catalog key of a one-line description.
    std::optional<QString> description;
    /// Builds the page under the given parent.
    Callback<QWidget *(QWidget *parent)> builder;
    /// The page stays alive while another one is shown.
    bool keep = true;
    std::optional<QString> path;
    /// Layouts in which the page is a destination.
    SharedList<NavigationItemMode> modes;

    [[nodiscard]] QString toString() const;

    bool operator==(const NavigationItem &) const = default;
};

size_t qHash(const NavigationItem &item, size_t seed = 0);
