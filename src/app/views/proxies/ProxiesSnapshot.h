#pragma once

#include <utility>

#include <QHash>
#include <QString>

#include <optional>

#include "models/AppState.h"
#include "models/Group.h"
#include "models/OrderedMap.h"
#include "models/Shared.h"

class StateContainer;

/// The state the proxy cards are painted from, read once per frame: the
/// same answers as the per-card values of the state catalogue, without a
/// container node per card.
struct ProxiesSnapshot
{
    SharedList<Group> groups;
    Shared<TextMap> selectedMap;
    DelayMap delays;
    /// The settings' test URL, trimmed.
    QString defaultTestUrl;

    [[nodiscard]] static ProxiesSnapshot read(StateContainer &container);

    /// The stored latency of a proxy shown in a group with `groupTestUrl`,
    /// resolved through nested groups as the engine tests it.
    [[nodiscard]] std::optional<qint64> delayOf(
        const QString &proxyName, const std::optional<QString> &groupTestUrl) const;
    /// The test URL and node name under which that latency is stored.
    [[nodiscard]] std::pair<QString, QString> delayKeyOf(
        const QString &proxyName, const std::optional<QString> &groupTestUrl) const;
    /// The name the user picked in the group, when the profile keeps one.
    [[nodiscard]] std::optional<QString> storedSelection(const QString &groupName) const;
    /// The member shown as selected in the group.
    [[nodiscard]] std::optional<QString> selectedName(const QString &groupName) const;
};
