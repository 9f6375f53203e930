#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "melvora/RouteLoadGuard.h"
#include "models/Group.h"

class CoreAction;
class GlobalState;

/// What the route-load guard needs of the service session, the subscription
/// coordinator and the route-load state; they come with the service pieces.
class RouteLoadServices
{
public:
    virtual ~RouteLoadServices() = default;

    /// The signed-in session's epoch; nothing unless signed in with a token.
    [[nodiscard]] virtual std::optional<qint64> signedInEpoch() const = 0;
    [[nodiscard]] virtual bool isServiceProfileUrl(const QString &url) const = 0;
    /// The subscription coordinator admits imports.
    [[nodiscard]] virtual bool admissionOpen() const = 0;
    [[nodiscard]] virtual QCoro::Task<bool> profileOwnedByCurrentToken() const = 0;
    /// Reads the stored profile file off the UI thread.
    [[nodiscard]] virtual QCoro::Task<bool> storedSubscriptionHasRoutes(ProfileId profileId) const = 0;
    [[nodiscard]] virtual bool hasLoadedRoutes(const QList<Group> &groups) const = 0;
    virtual void routeLoadWarning(const QString &step, const QString &error) = 0;

    [[nodiscard]] virtual bool wasLoaded(const RouteLoadKey &key) const = 0;
    virtual void loaded(const RouteLoadKey &key) = 0;
    virtual void failed(const RouteLoadKey &key, std::function<bool()> canRestart, std::function<bool()> isCurrent,
        RouteLoadRestart restart)
        = 0;
    virtual QCoro::Task<> reload(const RouteLoadKey &key, std::function<bool()> isCurrent, RouteLoadRestart restart)
        = 0;
};

/// The route-load guard of the service's own profile.
class ServiceRouteLoad final : public RouteLoadGuard
{
public:
    ServiceRouteLoad(GlobalState &global, CoreAction &coreAction, RouteLoadServices &services);

    [[nodiscard]] std::optional<RouteLoadKey> currentKey() const override;
    [[nodiscard]] bool isCurrent(const RouteLoadKey &key) const override;
    [[nodiscard]] bool hasLoadedRoutes() const override;
    void loaded(const RouteLoadKey &key) override;
    QCoro::Task<> reportFailure(std::optional<RouteLoadKey> key, QString step, QString message) override;

    /// Reloads the routes stored on disk: nothing when there is nothing to
    /// reload; else whether the routes are usable afterwards. `apply` applies
    /// the profile again when no restart is wanted.
    QCoro::Task<std::optional<bool>> reloadStoredRoutes(
        bool onlyIfEmpty, bool restart, std::function<QCoro::Task<bool>()> apply);

private:
    [[nodiscard]] bool usable(const RouteLoadKey &key) const;
    [[nodiscard]] QCoro::Task<bool> hasStoredRoutes(RouteLoadKey key) const;
    /// The client is connected and not in the middle of connecting.
    [[nodiscard]] bool canRestart() const;
    /// The automatic restart while connected and the routes still missing;
    /// why it failed, if it did.
    QCoro::Task<std::optional<QString>> restartFor(RouteLoadKey key);
    /// The restart a reload asks for, while the key is current.
    QCoro::Task<std::optional<QString>> restartAskedFor(RouteLoadKey key);

    GlobalState &m_global;
    CoreAction &m_coreAction;
    RouteLoadServices &m_services;
};
