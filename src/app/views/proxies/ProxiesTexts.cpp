/*
 * Looks up each text at the moment it is asked for, from the loaded localization or, when none is
 * loaded, from an English literal. Most functions are stamped out by one macro that pairs a
 * function with a localization getter and its fallback. The empty-page text and the group types
 * are written by hand because they need an argument or a choice. Nothing is cached, so a caller
 * has to ask again after a language change.
 */
#include "views/proxies/ProxiesTexts.h"

#include "l10n/AppLocalizations.h"

namespace
{
    // A template because each lambda passed in has its own type. hasCurrent is checked first, so
    // current() is called only when a localization exists. The literals are read as UTF-8, which
    // the middle dot in one of them needs.
    template <class Text> QString proxiesText(Text text, const char *english)
    {
        return AppLocalizations::hasCurrent() ? text(AppLocalizations::current()) : QString::fromUtf8(english);
    }
}

// The second argument names the AppLocalizations getter and may differ from the function: title()
// reads mvNavLinesDesktop. A misspelt getter fails to compile.
#define MELVORA_PROXIES_TEXT(function, key, english)                                                                   \
    QString ProxiesTexts::function()                                                                                   \
    {                                                                                                                  \
        return proxiesText([](const AppLocalizations &texts) { return texts.key(); }, english);                        \
    }

MELVORA_PROXIES_TEXT(untested, mvUntested, "Not tested")
MELVORA_PROXIES_TEXT(timeout, mvTimeout, "No response")
MELVORA_PROXIES_TEXT(recommendedAuto, mvRecommendedAuto, "Recommended · auto")
MELVORA_PROXIES_TEXT(notSelectedTip, notSelectedTip, "The current proxy group cannot be selected.")
MELVORA_PROXIES_TEXT(title, mvNavLinesDesktop, "Switch line")
MELVORA_PROXIES_TEXT(settings, settings, "Settings")
MELVORA_PROXIES_TEXT(providers, providers, "Providers")
MELVORA_PROXIES_TEXT(proxyProviders, proxyProviders, "Proxy providers")
MELVORA_PROXIES_TEXT(ruleProviders, ruleProviders, "Rule providers")
MELVORA_PROXIES_TEXT(entries, entries, " entries")
MELVORA_PROXIES_TEXT(upload, upload, "Upload")
MELVORA_PROXIES_TEXT(sync, sync, "Sync")
MELVORA_PROXIES_TEXT(delayTest, delayTest, "Delay Test")
MELVORA_PROXIES_TEXT(proxyGroup, proxyGroup, "Proxy group")
MELVORA_PROXIES_TEXT(tip, tip, "tip")
MELVORA_PROXIES_TEXT(style, style, "Style")
MELVORA_PROXIES_TEXT(sort, sort, "Sort")
MELVORA_PROXIES_TEXT(layout, layout, "Layout")
MELVORA_PROXIES_TEXT(size, size, "Size")
MELVORA_PROXIES_TEXT(iconStyle, iconStyle, "Icon style")
MELVORA_PROXIES_TEXT(tab, tab, "Tab")
MELVORA_PROXIES_TEXT(list, list, "List")
MELVORA_PROXIES_TEXT(defaultText, defaultText, "Default")
MELVORA_PROXIES_TEXT(delay, delay, "Delay")
MELVORA_PROXIES_TEXT(name, name, "Name")
MELVORA_PROXIES_TEXT(loose, loose, "Loose")
MELVORA_PROXIES_TEXT(standard, standard, "Standard")
MELVORA_PROXIES_TEXT(tight, tight, "Tight")
MELVORA_PROXIES_TEXT(expand, expand, "Standard")
MELVORA_PROXIES_TEXT(shrink, shrink, "Shrink")
MELVORA_PROXIES_TEXT(min, min, "Min")
MELVORA_PROXIES_TEXT(none, none, "none")
MELVORA_PROXIES_TEXT(onlyIcon, onlyIcon, "Icon")

#undef MELVORA_PROXIES_TEXT

QString ProxiesTexts::noRoutes()
{
    // The translated noun is inserted into the translated sentence. Without a localization the
    // second call returns its whole English sentence and the noun goes unused.
    const QString routes = proxiesText([](const AppLocalizations &texts) { return texts.proxies(); }, "Routes");
    return proxiesText([&routes](const AppLocalizations &texts) { return texts.nullTip(routes); }, "No Routes yet");
}

// Matching is exact and case-sensitive: URLTest becomes the automatic text, while urltest would
// come back unchanged.
QString ProxiesTexts::groupType(const QString &type)
{
    if (type == QStringLiteral("Selector"))
        return proxiesText([](const AppLocalizations &texts) { return texts.mvGroupSelector(); }, "Manual");
    if (type == QStringLiteral("URLTest"))
        return proxiesText([](const AppLocalizations &texts) { return texts.mvGroupUrlTest(); }, "Auto (fastest)");
    if (type == QStringLiteral("Fallback"))
        return proxiesText([](const AppLocalizations &texts) { return texts.mvGroupFallback(); }, "Auto failover");
    if (type == QStringLiteral("LoadBalance"))
        return proxiesText([](const AppLocalizations &texts) { return texts.mvGroupLoadBalance(); }, "Load balance");
    if (type == QStringLiteral("Relay"))
        return proxiesText([](const AppLocalizations &texts) { return texts.mvGroupRelay(); }, "Chain");
    return type;
}
