/*
 * Derives the values the views need from lower-level state: widths, navigation entries, profiles,
 * proxy groups and settings. The free functions do the filtering and column arithmetic on plain
 * values, and the providers feed them by watching other providers, so nothing here writes state.
 * Group data takes one path: reported groups lose their current members, are narrowed by mode,
 * then by the search text, and end up in the list and tab states. The tab controller value is cut
 * down once more from the tab state. Several watches pass a selector so that the derived value
 * depends only on the part it uses.
 */
#include "providers/ViewState.h"

#include <cmath>

#include "providers/ConnectionState.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"

namespace
{
    // Keeps the order of the input; an item with several modes passes for each of them.
    SharedList<NavigationItem> viewItemsWithMode(const SharedList<NavigationItem> &items, NavigationItemMode mode)
    {
        QList<NavigationItem> kept;
        for (const NavigationItem &item : items)
            if (item.modes->contains(mode))
                kept.append(item);
        return SharedList<NavigationItem>(std::move(kept));
    }

    /// The selected-group name for the tab state.
    std::optional<QString> viewTabGroupName(const SharedList<Group> &groups, const std::optional<QString> &stored)
    {
        // The stored name wins only while a group in the given list still bears it. The caller
        // passes the searched list, so a search that hides the stored group leads to the fallback
        // below.
        if (stored && std::any_of(groups.begin(), groups.end(), [&](const Group &g) { return g.name == *stored; }))
            return stored;
        // Without groups there is nothing to fall back to, so even a stale stored name is
        // returned. This also guards the first() call below, which needs a non-empty list.
        if (groups.isEmpty())
            return stored;
        // The first group in list order with either text in its name is preferred, and the match
        // is case-sensitive. Only when none matches does the first group of the list win.
        for (const Group &group : groups)
            if (group.name.contains(QStringLiteral("Residential")) || group.name.contains(QStringLiteral("美沃")))
                return group.name;
        return groups->first().name;
    }
}

// Direct mode shows no groups and global mode shows them all, hidden ones included. Any other mode
// leaves out hidden groups and the one named GLOBAL.
SharedList<Group> groupsForMode(const SharedList<Group> &groups, Mode mode)
{
    if (mode == Mode::direct)
        return {};
    if (mode == Mode::global)
        return groups;
    QList<Group> visible;
    for (const Group &group : groups)
        if (group.hidden == false && group.name != QStringLiteral("GLOBAL"))
            visible.append(group);
    return SharedList<Group>(std::move(visible));
}

// Matches proxy names without regard to case; the group's own name is not searched. Groups left
// without a matching member are dropped, whereas an empty query returns the state as it is,
// including groups that have no members.
GroupsState filterGroups(const GroupsState &state, const QString &query)
{
    if (query.isEmpty())
        return state;
    const QString needle = query.toLower();
    QList<Group> kept;
    for (const Group &group : state.value) {
        QList<Proxy> members;
        for (const Proxy &proxy : group.all)
            if (proxy.name.toLower().contains(needle))
                members.append(proxy);
        if (members.isEmpty())
            continue;
        // Works on a copy, so the group in the incoming state keeps its full member list.
        Group filtered = group;
        filtered.all = SharedList<Proxy>(std::move(members));
        kept.append(filtered);
    }
    return GroupsState { SharedList<Group>(std::move(kept)) };
}

int proxiesColumnsFor(double contentWidth, ProxiesLayout layout)
{
    // The minimum of 2 is applied before the layout adjustment, so loose still gets at least one
    // column. A width of 900 gives 900 / 250 = 3.6, rounded up to 4: loose 3, standard 4, tight 5.
    const int columns = std::max(2, static_cast<int>(std::ceil(contentWidth / 250)));
    switch (layout) {
    case ProxiesLayout::loose:
        return columns - 1;
    case ProxiesLayout::tight:
        return columns + 1;
    case ProxiesLayout::standard:
        break;
    }
    return columns;
}

const DerivedProvider<double> contentWidthProvider { QStringLiteral("contentWidthProvider"),
    [](StateRef &ref) { return ref.watch(viewWidthProvider) - ref.watch(sideWidthProvider); } };

const DerivedProvider<double> overlayTopOffsetProvider { QStringLiteral("overlayTopOffsetProvider"), [](StateRef &ref) {
                                                            const bool mobile = ref.watch(isMobileViewProvider);
                                                            const int version = ref.watch(versionProvider);
                                                            // The extra 28 needs both conditions; a version of
                                                            // exactly 10, or a view that isn't mobile, gets the
                                                            // header height alone.
                                                            return kHeaderHeight + (version > 10 && mobile ? 28 : 0);
                                                        } };

const DerivedProvider<NavigationItemsState> navigationItemsStateProvider { QStringLiteral(
                                                                               "navigationItemsStateProvider"),
    [](StateRef &ref) {
        // Only emptiness is selected, so adding a second profile leaves this value unchanged.
        const bool hasProfiles
            = ref.watch(profilesProvider, [](const SharedList<Profile> &profiles) { return !profiles.isEmpty(); });
        // These groups are already narrowed by mode: in direct mode the list is empty, so the
        // profiles alone decide what the table receives.
        const bool hasGroups
            = ref.watch(currentGroupsStateProvider, [](const GroupsState &state) { return !state.value.isEmpty(); });
        // The table may be unset, so it is tested before the call; the result is then an empty
        // list.
        const auto &table = ref.services().navigationItems;
        return NavigationItemsState { table ? SharedList<NavigationItem>(table(hasProfiles || hasGroups))
                                            : SharedList<NavigationItem>() };
    } };

const DerivedProvider<NavigationItemsState> currentNavigationItemsStateProvider {
    QStringLiteral("currentNavigationItemsStateProvider"),
    [](StateRef &ref) {
        // The limit is inclusive: a width of 600 still selects the mobile items, anything above it
        // the desktop ones.
        const NavigationItemMode mode
            = ref.watch(viewWidthProvider) <= 600 ? NavigationItemMode::mobile : NavigationItemMode::desktop;
        return NavigationItemsState { viewItemsWithMode(ref.watch(navigationItemsStateProvider).value, mode) };
    }
};

const DerivedProvider<NavigationState> navigationStateProvider { QStringLiteral("navigationStateProvider"),
    [](StateRef &ref) {
        const PageLabel page = ref.watch(currentPageLabelProvider);
        const auto items = ref.watch(currentNavigationItemsStateProvider).value;
        const ViewMode viewMode = ref.watch(viewModeProvider);
        const auto locale = ref.watch(appSettingProvider, [](const AppSettingProps &props) { return props.locale; });
        return NavigationState::create(page, items, viewMode, locale);
    } };

const DerivedProvider<MoreToolsSelectorState> moreToolsSelectorStateProvider { QStringLiteral(
                                                                                   "moreToolsSelectorStateProvider"),
    [](StateRef &ref) {
        const bool mobile = ref.watch(viewModeProvider) == ViewMode::mobile;
        // Reads the full item list, not the one already narrowed to the current mode, which would
        // lack items marked only for more. An item marked for both more and desktop is kept only
        // in the mobile view.
        const auto items = ref.watch(navigationItemsStateProvider, [mobile](const NavigationItemsState &state) {
            QList<NavigationItem> kept;
            for (const NavigationItem &item : state.value)
                if (item.modes->contains(NavigationItemMode::more)
                    && (!item.modes->contains(NavigationItemMode::desktop) || mobile))
                    kept.append(item);
            return VM<SharedList<NavigationItem>> { SharedList<NavigationItem>(std::move(kept)) };
        });
        return MoreToolsSelectorState { items.a };
    } };

const DerivedProvider<DashboardState> dashboardStateProvider { QStringLiteral("dashboardStateProvider"),
    [](StateRef &ref) {
        DashboardState state;
        state.dashboardWidgets
            = ref.watch(appSettingProvider, [](const AppSettingProps &props) { return props.dashboardWidgets; });
        state.contentWidth = ref.watch(contentWidthProvider);
        return state;
    } };

const DerivedProvider<ProfilesState> profilesStateProvider { QStringLiteral("profilesStateProvider"),
    [](StateRef &ref) {
        ProfilesState state;
        state.currentProfileId = ref.watch(currentProfileIdProvider);
        state.profiles = ref.watch(profilesProvider);
        // Rounds down, unlike the proxy columns: 900 / 280 = 3.2 gives 3, and widths below 280
        // still give 1. Selecting the count rather than the width keeps the value equal while a
        // resize stays within the same number of columns.
        state.columns = ref.watch(
            contentWidthProvider, [](double width) { return std::max(1, static_cast<int>(std::floor(width / 280))); });
        return state;
    } };

const DerivedProvider<GroupsState> currentGroupsStateProvider { QStringLiteral("currentGroupsStateProvider"),
    [](StateRef &ref) {
        const Mode mode
            = ref.watch(patchClashConfigProvider, [](const PatchClashConfig &config) { return config.mode; });
        // Without the current members, a proxy switch leaves this value equal.
        const auto groups = ref.watch(groupsProvider, [](const SharedList<Group> &reported) {
            QList<Group> cleared;
            // The loop variable is a copy on purpose, and the members are copied out too, so
            // clearing them leaves the reported groups untouched.
            for (Group group : reported) {
                group.now = QString();
                QList<Proxy> members = group.all.get();
                for (Proxy &member : members)
                    member.now = QString();
                group.all = SharedList<Proxy>(std::move(members));
                cleared.append(group);
            }
            return SharedList<Group>(std::move(cleared));
        });
        // The mode is applied after the clearing, so global mode also returns groups without their
        // current members.
        return GroupsState { groupsForMode(groups, mode) };
    } };

const DerivedFamily<GroupsState, QString> filterGroupsStateProvider { QStringLiteral("filterGroupsStateProvider"),
    [](StateRef &ref, const QString &query) { return filterGroups(ref.watch(currentGroupsStateProvider), query); } };

const DerivedProvider<int> proxiesColumnsProvider { QStringLiteral("proxiesColumnsProvider"),
    [](StateRef &ref) {
        const double width = ref.watch(contentWidthProvider);
        const ProxiesLayout layout
            = ref.watch(proxiesStyleSettingProvider, [](const ProxiesStyleProps &props) { return props.layout; });
        return proxiesColumnsFor(width, layout);
    } };

const DerivedProvider<ProxiesListState> proxiesListStateProvider { QStringLiteral("proxiesListStateProvider"),
    [](StateRef &ref) {
        ProxiesListState state;
        const QString query = ref.watch(queryProvider(QueryTag::proxies));
        // The family is keyed by the search text, so a changed query reads another member of it.
        state.groups = ref.watch(filterGroupsStateProvider(query)).value;
        state.currentUnfoldSet = ref.watch(unfoldSetProvider);
        state.proxyCardType
            = ref.watch(proxiesStyleSettingProvider, [](const ProxiesStyleProps &props) { return props.cardType; });
        state.columns = ref.watch(proxiesColumnsProvider);
        return state;
    } };

const DerivedProvider<ProxiesTabState> proxiesTabStateProvider { QStringLiteral("proxiesTabStateProvider"),
    [](StateRef &ref) {
        ProxiesTabState state;
        const QString query = ref.watch(queryProvider(QueryTag::proxies));
        state.groups = ref.watch(filterGroupsStateProvider(query)).value;
        // Without a current profile there is no stored name, and the choice is left to the
        // fallback.
        const auto stored = ref.watch(currentProfileProvider,
            [](const std::optional<Profile> &profile) { return profile ? profile->currentGroupName : std::nullopt; });
        // Must follow the assignment of the groups, since the name is checked against the searched
        // list. The result is only derived; the name stored in the profile stays as it was.
        state.currentGroupName = viewTabGroupName(state.groups, stored);
        state.proxyCardType
            = ref.watch(proxiesStyleSettingProvider, [](const ProxiesStyleProps &props) { return props.cardType; });
        state.columns = ref.watch(proxiesColumnsProvider);
        return state;
    } };

const DerivedProvider<VM2<QStringList, std::optional<QString>>> proxiesTabControllerStateProvider {
    QStringLiteral("proxiesTabControllerStateProvider"),
    [](StateRef &ref) {
        // Selects just the group names and the chosen name, so a change of card type or column
        // count leaves this value equal.
        return ref.watch(proxiesTabStateProvider, [](const ProxiesTabState &state) {
            QStringList names;
            for (const Group &group : state.groups)
                names.append(group.name);
            return VM2<QStringList, std::optional<QString>> { names, state.currentGroupName };
        });
    }
};
