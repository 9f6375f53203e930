#pragma once

#include <QString>

#include <optional>

#include "enum/Enums.h"
#include "models/NavigationItem.h"
#include "models/Shared.h"

/// The current page among the destinations, the layout class and language.
struct NavigationState
{
    PageLabel pageLabel = PageLabel::dashboard;
    SharedList<NavigationItem> navigationItems;
    ViewMode viewMode = ViewMode::mobile;
    std::optional<QString> locale;
    /// Position of the current page in navigationItems.
    int currentIndex = 0;

    /// The state with currentIndex at the last item labelled `pageLabel`, or
    /// 0 when the page is not among the destinations.
    [[nodiscard]] static NavigationState create(PageLabel pageLabel, SharedList<NavigationItem> navigationItems,
        ViewMode viewMode, std::optional<QString> locale)
    {
        int index = 0;
        for (int i = 0; i < navigationItems.size(); ++i)
            if (navigationItems->at(i).label == pageLabel)
                index = i;
        return NavigationState { pageLabel, std::move(navigationItems), viewMode, std::move(locale), index };
    }

    [[nodiscard]] QString toString() const;

    bool operator==(const NavigationState &) const = default;
};

size_t qHash(const NavigationState &state, size_t seed = 0);
