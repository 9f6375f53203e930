#include "ServiceRouteLoad.h"

#include "CoreAction.h"
#include "GlobalState.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"

ServiceRouteLoad::ServiceRouteLoad(GlobalState &global, CoreAction &coreAction, RouteLoadServices &services)
    : m_global(global)
    , m_coreAction(coreAction)
    , m_services(services)
{
}

std::optional<RouteLoadKey> ServiceRouteLoad::currentKey() const
{
    const auto profile = m_global.container().read(currentProfileProvider);
    if (!profile)
        return std::nullopt;
    const auto epoch = m_services.signedInEpoch();
    if (!epoch || !m_services.isServiceProfileUrl(profile->url))
        return std::nullopt;
    return RouteLoadKey { *epoch, profile->id };
}

bool ServiceRouteLoad::isCurrent(const RouteLoadKey &key) const
{
    return currentKey() == key && m_services.admissionOpen();
}

bool ServiceRouteLoad::hasLoadedRoutes() const
{
    return m_services.hasLoadedRoutes(m_global.container().read(groupsProvider).get());
}

void ServiceRouteLoad::loaded(const RouteLoadKey &key)
{
    m_services.loaded(key);
}

bool ServiceRouteLoad::usable(const RouteLoadKey &key) const
{
    return m_services.wasLoaded(key) && hasLoadedRoutes();
}

bool ServiceRouteLoad::hasStoredRoutes(const RouteLoadKey &key) const
{
    if (!isCurrent(key) || !m_services.profileOwnedByCurrentToken())
        return false;
    return m_services.storedSubscriptionHasRoutes(key.second) && isCurrent(key);
}

QCoro::Task<> ServiceRouteLoad::restartFor(RouteLoadKey key)
{
    auto restarting = m_coreAction.restartForRouteLoad(
        [this, key] { return isCurrent(key) && !m_global.container().read(runTimeProvider) && !usable(key); });
    co_await std::move(restarting);
}

QCoro::Task<> ServiceRouteLoad::reportFailure(std::optional<RouteLoadKey> key, QString step, QString message)
{
    if (!key || !isCurrent(*key))
        co_return;
    m_services.routeLoadWarning(step, message);
    if (usable(*key) || !hasStoredRoutes(*key) || usable(*key))
        co_return;
    const RouteLoadKey failedKey = *key;
    m_services.failed(
        failedKey,
        [this] {
            StateContainer &container = m_global.container();
            return !container.read(runTimeProvider) && container.read(coreStatusProvider) != CoreStatus::connecting;
        },
        [this, failedKey] { return isCurrent(failedKey); }, [this, failedKey] { return restartFor(failedKey); });
}

QCoro::Task<std::optional<bool>> ServiceRouteLoad::reloadStoredRoutes(
    bool onlyIfEmpty, bool restart, std::function<QCoro::Task<bool>()> apply)
{
    const auto key = currentKey();
    if (!key || !hasStoredRoutes(*key))
        co_return std::nullopt;
    if (onlyIfEmpty && usable(*key))
        co_return true;
    const RouteLoadKey reloadKey = *key;
    if (restart) {
        auto reloading = m_services.reload(
            reloadKey, [this, reloadKey] { return isCurrent(reloadKey); },
            [this, reloadKey] { return restartFor(reloadKey); });
        co_await std::move(reloading);
    } else if (apply) {
        auto applying = apply();
        co_await std::move(applying);
    }
    co_return isCurrent(reloadKey) && usable(reloadKey);
}
