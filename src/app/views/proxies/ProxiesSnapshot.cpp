/*
 * Takes one reading of the groups, the stored selections, the delay table and the default test
 * URL, then answers latency and selection questions from those members without going back to the
 * container. A latency lookup first resolves the card's proxy to a node and test URL, then
 * searches the delay table by URL and by name.
 */
#include "views/proxies/ProxiesSnapshot.h"

#include "core/ProxyGroups.h"
#include "models/SelectedProxyState.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

ProxiesSnapshot ProxiesSnapshot::read(StateContainer &container)
{
    ProxiesSnapshot snapshot;
    snapshot.groups = container.read(groupsProvider);
    snapshot.selectedMap = container.read(selectedMapProvider);
    snapshot.delays = container.read(delayDataSourceProvider);
    snapshot.defaultTestUrl = container.read(appSettingProvider).testUrl.trimmed();
    return snapshot;
}

std::pair<QString, QString> ProxiesSnapshot::delayKeyOf(
    const QString &proxyName, const std::optional<QString> &groupTestUrl) const
{
    // A blank URL counts as absent at each step. The resolved state's own URL wins, then the
    // group's, then the settings' default.
    const QString asked = groupTestUrl.value_or(QString()).trimmed();
    const QString url = asked.isEmpty() ? defaultTestUrl : asked;
    const SelectedProxyState state = computeRealSelectedProxyState(proxyName, groups.get(), selectedMap);
    const QString own = state.testUrl.value_or(QString()).trimmed();
    return { own.isEmpty() ? url : own, state.proxyName };
}

std::optional<qint64> ProxiesSnapshot::delayOf(
    const QString &proxyName, const std::optional<QString> &groupTestUrl) const
{
    const auto [url, name] = delayKeyOf(proxyName, groupTestUrl);
    const auto perUrl = delays->constFind(url);
    if (perUrl == delays->constEnd())
        return std::nullopt;
    return perUrl.value()->value(name);
}

std::optional<QString> ProxiesSnapshot::storedSelection(const QString &groupName) const
{
    if (!selectedMap->contains(groupName))
        return std::nullopt;
    return selectedMap->value(groupName);
}

std::optional<QString> ProxiesSnapshot::selectedName(const QString &groupName) const
{
    // The first group with this name decides; an unknown group gives no name.
    for (const Group &group : groups) {
        if (group.name == groupName)
            return group.getCurrentSelectedName(storedSelection(groupName).value_or(QString()));
    }
    return std::nullopt;
}
