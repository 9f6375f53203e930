#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

#include "enum/Enums.h"
#include "models/NavigationItem.h"
#include "models/NavigationState.h"
#include "models/Shared.h"

class QWidget;

/// The client's fixed table of pages. The state catalogue turns it into the
/// destinations of the current layout; the home shell's page view
/// builds the pages.
class Navigation final
{
public:
    /// Builds the page of a label under `parent`.
    using PageFactory = std::function<QWidget *(PageLabel label, QWidget *parent)>;

    /// Pages come from `pages`; every page gets the object name of its label
    /// (pageObjectName), by which the side bar finds its navigator.
    explicit Navigation(PageFactory pages);

    /// The table, a new list on every call; `hasProxies` says whether the
    /// proxies page is a destination.
    [[nodiscard]] QList<NavigationItem> getItems(bool hasProxies) const;

    /// The object name a page carries: its label's name and "Page".
    [[nodiscard]] static QString pageObjectName(PageLabel label);

private:
    [[nodiscard]] Callback<QWidget *(QWidget *)> builderFor(PageLabel label) const;

    PageFactory m_pages;
    QList<Callback<QWidget *(QWidget *)>> m_builders;
};

/// The destination text of a page: the side bar's (desktop) or the bottom
/// bar's short form.
[[nodiscard]] QString melvoraNavLabel(PageLabel label, bool desktop);
/// The text of a proxy-group type; an unknown type (also in another case) as it is.
[[nodiscard]] QString melvoraGroupTypeLabel(const QString &type);

/// Keeps a row of destination buttons on `state`: when its items are not
/// `shown`, the old buttons go and `make` builds (and places) one for each
/// item; then the current one is selected. True when the row was rebuilt.
template <typename Button, typename Make>
bool followNavigationItems(
    const NavigationState &state, SharedList<NavigationItem> &shown, std::vector<Button *> &buttons, Make make)
{
    const bool rebuilt = !(state.navigationItems == shown);
    if (rebuilt) {
        shown = state.navigationItems;
        for (Button *button : buttons)
            delete button;
        buttons.clear();
        for (const NavigationItem &item : state.navigationItems)
            buttons.push_back(make(item));
    }
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setSelected(static_cast<int>(i) == state.currentIndex);
    return rebuilt;
}
