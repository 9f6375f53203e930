#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "common/OwnerLifetime.h"
#include "models/Delay.h"
#include "models/ExternalProvider.h"
#include "models/Group.h"
#include "models/Ids.h"
#include "models/OrderedMap.h"

class Clock;
class CorePort;
class Debouncer;
class GlobalState;

/// Keeps the proxy groups in step with the core and carries the user's
/// proxy choices to it.
class ProxiesAction final
{
public:
    struct Dependencies
    {
        GlobalState &global;
        CorePort &core;
        Clock &clock;
        Debouncer &debouncer;
        /// The signed-in session's epoch; a refresh started under another is
        /// stale. Without one the epoch never changes.
        std::function<qint64()> sessionEpoch {};
        /// Whether groups hold routes that were loaded.
        std::function<bool(const QList<Group> &)> hasLoadedRoutes {};
        /// The warning line of a failed route read ("[GROUPS-EMPTY] ...").
        std::function<void(const QString &stage, const QString &error)> routeLoadWarning {};
    };

    explicit ProxiesAction(Dependencies dependencies);
    /// What it was given, for the composition's check of its hooks.
    [[nodiscard]] const Dependencies &dependencies() const { return m_deps; }

    /// Whether the groups fetched hold loaded routes; nothing when the
    /// refresh went stale. Only the latest refresh publishes.
    QCoro::Task<std::optional<bool>> refreshGroups(bool confirm = false);
    QCoro::Task<> updateGroups();
    void updateGroupsDebounce();
    /// Fails with the core's message when it refuses the change.
    QCoro::Task<tl::expected<void, QString>> changeProxy(QString groupName, QString proxyName);
    void changeProxyDebounce(const QString &groupName, const QString &proxyName);
    void setDelay(const Delay &delay);
    void updateCurrentGroupName(const QString &groupName);
    void updateCurrentUnfoldSet(const TextSet &unfoldSet);
    /// Asks the core to update a provider: the core's refusal as text (empty
    /// on success); a failure to reach the core is the error. The provider's
    /// is-updating flag is set exactly while this runs.
    QCoro::Task<tl::expected<QString, QString>> updateProvider(ExternalProvider provider);

private:
    QCoro::Task<> changeProxyThenRefresh(QString groupName, QString proxyName);

    struct Captured
    {
        qint64 epoch = 0;
        std::optional<ProfileId> profileId;
        qint64 generation = 0;
    };
    [[nodiscard]] Captured capture() const;
    [[nodiscard]] bool sameProfile(const Captured &captured) const;
    [[nodiscard]] bool canPublish(const Captured &captured) const;
    [[nodiscard]] bool loadedRoutes(const QList<Group> &groups) const;

    Dependencies m_deps;
    qint64 m_generation = 0;
    /// Waits that end after the action went stop there.
    OwnerLifetime m_lifetime;
};
