/*
 * Turns one fixed table of rows into navigation items and supplies display texts. The constructor
 * makes one builder per page label, and getItems() pairs each row with its builder, so repeated
 * calls share the same ones. A builder runs the page factory only when it is called, and then
 * names the page. The two label functions at the end do not use the table and read the current
 * localizations on each call.
 */
#include "views/shell/Navigation.h"

#include <QWidget>

#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

namespace
{
    // With `keep` false, as for dashboard and shop, PageHost drops the page's navigator once
    // another page is shown.
    struct NavigationRow
    {
        PageLabel label;
        char32_t icon;
        std::optional<QString> description;
        bool keep;
        /// Modes of the row; the proxies row has them only with proxies.
        QList<NavigationItemMode> modes;
    };

    QList<NavigationRow> navigationRows()
    {
        using M = NavigationItemMode;
        // The row order becomes the order of the returned items. It need not match the enum, as
        // each builder is looked up by label.
        return {
            { PageLabel::dashboard, 0xF7F5, std::nullopt, false, { M::mobile, M::desktop } },
            { PageLabel::shop, 0xF03C0, std::nullopt, false, { M::desktop, M::mobile } },
            { PageLabel::detection, 0xF00D6, std::nullopt, true, { M::desktop, M::mobile } },
            { PageLabel::proxies, 0xF55E, std::nullopt, true, { M::mobile, M::desktop } },
            { PageLabel::support, 0xF01F5, std::nullopt, true, { M::desktop, M::mobile } },
            { PageLabel::profiles, 0xE2A3, std::nullopt, true, {} },
            { PageLabel::requests, 0xF059D, u"requestsDesc"_s, true, {} },
            { PageLabel::connections, 0xE0CB, u"connectionsDesc"_s, true, {} },
            { PageLabel::resources, 0xE609, u"resourcesDesc"_s, true, {} },
            { PageLabel::logs, 0xE046, u"logsDesc"_s, true, {} },
            { PageLabel::tools, 0xF89E, std::nullopt, true, { M::desktop, M::mobile } },
        };
    }
}

Navigation::Navigation(PageFactory pages)
    : m_pages(std::move(pages))
{
    // One builder per page for the life of the table: items compare their
    // builders by identity, so the same table twice is equal.
    for (const PageLabel label : enumValues<PageLabel>())
        m_builders.append(builderFor(label));
}

QList<NavigationItem> Navigation::getItems(bool hasProxies) const
{
    QList<NavigationItem> items;
    for (const NavigationRow &row : navigationRows()) {
        NavigationItem item;
        item.icon = row.icon;
        item.label = row.label;
        item.description = row.description;
        // Builders were appended in enumValues() order, so enumIndex() must give a label's
        // position in that same order; at() does not accept an index past the end.
        item.builder = m_builders.at(enumIndex(row.label));
        item.keep = row.keep;
        // Without proxies the row stays in the list with its builder and only loses its modes, so
        // getItems(false) still returns all eleven items.
        const bool destination = row.label != PageLabel::proxies || hasProxies;
        item.modes = SharedList<NavigationItemMode>(destination ? row.modes : QList<NavigationItemMode>());
        items.append(std::move(item));
    }
    return items;
}

QString Navigation::pageObjectName(PageLabel label)
{
    return enumName(label) + u"Page"_s;
}

Callback<QWidget *(QWidget *)> Navigation::builderFor(PageLabel label) const
{
    // The factory and the label are captured by copy, so the lambda does not refer back to this
    // Navigation.
    return Callback<QWidget *(QWidget *)>([pages = m_pages, label](QWidget *parent) -> QWidget * {
        QWidget *page = pages ? pages(label, parent) : nullptr;
        // A null page, from an empty factory or one that builds nothing, is passed on;
        // PageHost::showPage() then pushes nothing.
        if (page)
            page->setObjectName(pageObjectName(label));
        return page;
    });
}

QString melvoraNavLabel(PageLabel label, bool desktop)
{
    const AppLocalizations texts = AppLocalizations::current();
    // The six labels with a case are those that navigationRows() gives modes. A label without one,
    // such as logs, gets the same text for both values of `desktop`.
    switch (label) {
    case PageLabel::dashboard:
        return desktop ? texts.dashboard() : texts.mvNavHome();
    case PageLabel::shop:
        return desktop ? texts.shop() : texts.mvNavShop();
    case PageLabel::detection:
        return desktop ? texts.detection() : texts.mvNavDetect();
    case PageLabel::proxies:
        return desktop ? texts.mvNavLinesDesktop() : texts.mvNavLines();
    case PageLabel::support:
        return desktop ? texts.support() : texts.mvNavSupport();
    case PageLabel::tools:
        return desktop ? texts.tools() : texts.mvNavMine();
    default:
        break;
    }
    return Messages::lookupComputed(enumName(label));
}

QString melvoraGroupTypeLabel(const QString &type)
{
    const AppLocalizations texts = AppLocalizations::current();
    if (type == u"Selector"_s)
        return texts.mvGroupSelector();
    if (type == u"URLTest"_s)
        return texts.mvGroupUrlTest();
    if (type == u"Fallback"_s)
        return texts.mvGroupFallback();
    if (type == u"LoadBalance"_s)
        return texts.mvGroupLoadBalance();
    if (type == u"Relay"_s)
        return texts.mvGroupRelay();
    // Matching is exact: "selector" equals none of the names above and comes back as "selector".
    return type;
}
