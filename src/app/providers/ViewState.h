#pragma once

// Derived view-state records: one per page or page part, holding exactly
// what it shows, so a page rebuilds only when its record changes.

#include <QString>

#include <optional>

#include "models/DashboardState.h"
#include "models/GroupsState.h"
#include "models/MoreToolsSelectorState.h"
#include "models/NavigationItemsState.h"
#include "models/NavigationState.h"
#include "models/ProfilesState.h"
#include "models/ProxiesListState.h"
#include "models/ProxiesTabState.h"
#include "models/ValueTuple.h"
#include "providers/StateContainer.h"

/// Height of the page header.
inline constexpr double kHeaderHeight = 56;

extern const DerivedProvider<double> contentWidthProvider;
extern const DerivedProvider<double> overlayTopOffsetProvider;
extern const DerivedProvider<NavigationItemsState> navigationItemsStateProvider;
extern const DerivedProvider<NavigationItemsState> currentNavigationItemsStateProvider;
extern const DerivedProvider<NavigationState> navigationStateProvider;
extern const DerivedProvider<MoreToolsSelectorState> moreToolsSelectorStateProvider;
extern const DerivedProvider<DashboardState> dashboardStateProvider;
extern const DerivedProvider<ProfilesState> profilesStateProvider;
extern const DerivedProvider<GroupsState> currentGroupsStateProvider;
extern const DerivedFamily<GroupsState, QString> filterGroupsStateProvider;
extern const DerivedProvider<int> proxiesColumnsProvider;
extern const DerivedProvider<ProxiesListState> proxiesListStateProvider;
extern const DerivedProvider<ProxiesTabState> proxiesTabStateProvider;
extern const DerivedProvider<VM2<QStringList, std::optional<QString>>> proxiesTabControllerStateProvider;

/// The groups shown for an outbound mode: none for direct, all for global,
/// the visible ones other than "GLOBAL" for rule.
[[nodiscard]] SharedList<Group> groupsForMode(const SharedList<Group> &groups, Mode mode);
/// Groups keeping only the members whose name contains `query` (any case).
[[nodiscard]] GroupsState filterGroups(const GroupsState &state, const QString &query);
/// Proxy-card columns for a content width and layout.
[[nodiscard]] int proxiesColumnsFor(double contentWidth, ProxiesLayout layout);
