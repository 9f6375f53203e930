#pragma once

// Turning the core's flat proxies listing into the groups of the proxies page,
// ordering their members, and following a selection through nested groups to
// the proxy that really carries the traffic.

#include <QList>
#include <QString>

#include <QCoroTask>

#include <tl/expected.hpp>

#include "enum/Enums.h"
#include "models/AppState.h"
#include "models/ComputeGroupsState.h"
#include "models/DelayState.h"
#include "models/Group.h"
#include "models/OrderedMap.h"
#include "models/SelectedProxyState.h"
#include "models/Shared.h"

/// The groups of the listing in the core's order, members sorted; fails when
/// an entry does not decode as a group.
[[nodiscard]] tl::expected<QList<Group>, QString> toGroups(const ComputeGroupsState &state);

/// toGroups in a background worker.
QCoro::Task<tl::expected<QList<Group>, QString>> toGroupsTask(ComputeGroupsState state);

/// The groups with the members of each ordered by `sortType`, recommended
/// automatic groups pinned first.
[[nodiscard]] QList<Group> computeSort(const QString &defaultTestUrl, const DelayMap &delayMap,
    const QList<Group> &groups, const Shared<TextMap> &selectedMap, ProxiesSortType sortType);

/// The delay sort key of one member: the delay of the proxy it resolves to,
/// measured under the innermost group's test URL when it has one.
[[nodiscard]] DelayState computeProxyDelayState(const DelayMap &delayMap, const QList<Group> &groups,
    const QString &proxyName, const Shared<TextMap> &selectedMap, const QString &testUrl);

/// Follows `proxyName` through the groups it selects.
[[nodiscard]] SelectedProxyState computeRealSelectedProxyState(
    const QString &proxyName, const QList<Group> &groups, const Shared<TextMap> &selectedMap);

/// The walk behind computeRealSelectedProxyState, from any starting state.
/// Groups that select each other in a cycle end the walk at the first name
/// seen twice.
[[nodiscard]] SelectedProxyState getRealSelectedProxyState(
    const SelectedProxyState &state, const QList<Group> &groups, const Shared<TextMap> &selectedMap);

/// True for names of the recommended automatic groups ("🛡 自动…").
[[nodiscard]] bool isRecommendedProxyName(const QString &name);
