#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "enum/Enums.h"
#include "models/NavigationItem.h"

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
