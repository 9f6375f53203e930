/*
 * Decides whether the service profile's routes are loaded for the present sign-in, and reports or
 * repeats a load that did not deliver them. State hangs on a key made of the session epoch and the
 * profile id, so a new sign-in or a profile switch makes earlier work stale. The coroutines
 * compare their key with a fresh currentKey() around their awaits and give up once it differs.
 * Both reportFailure and reloadStoredRoutes judge the outcome by usable().
 */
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
    // An empty currentKey() equals no key, so signing out or selecting a foreign profile makes
    // this false.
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
    // A recorded load is not enough, since the groups may have been emptied later; groups alone
    // may stem from another key.
    return m_services.wasLoaded(key) && hasLoadedRoutes();
}

// Takes the key by value, because the coroutine may outlive the caller's argument while it waits.
QCoro::Task<bool> ServiceRouteLoad::hasStoredRoutes(RouteLoadKey key) const
{
    if (!isCurrent(key))
        co_return false;
    auto owning = m_services.profileOwnedByCurrentToken();
    const bool owned = co_await std::move(owning);
    if (!owned || !isCurrent(key))
        co_return false;
    auto reading = m_services.storedSubscriptionHasRoutes(key.second);
    const bool stored = co_await std::move(reading);
    co_return stored &&isCurrent(key);
}

bool ServiceRouteLoad::canRestart() const
{
    // The run-time counter runs while the client is connected.
    StateContainer &container = m_global.container();
    return container.read(runTimeProvider).has_value() && container.read(coreStatusProvider) != CoreStatus::connecting;
}

QCoro::Task<std::optional<QString>> ServiceRouteLoad::restartFor(RouteLoadKey key)
{
    return m_coreAction.restartForRouteLoad([this, key] {
        return isCurrent(key) && m_global.container().read(runTimeProvider).has_value() && !usable(key);
    });
}

QCoro::Task<std::optional<QString>> ServiceRouteLoad::restartAskedFor(RouteLoadKey key)
{
    // The user asked: the core restarts whether or not the client is still
    // connected (a start that found no routes ends the connection).
    return m_coreAction.restartForRouteLoad([this, key] { return isCurrent(key); });
}

QCoro::Task<> ServiceRouteLoad::reportFailure(std::optional<RouteLoadKey> key, QString step, QString message)
{
    // A failure with no key, or with one that is no longer current, is dropped before the warning.
    if (!key || !isCurrent(*key))
        co_return;
    m_services.routeLoadWarning(step, message);
    const RouteLoadKey failedKey = *key;
    if (usable(failedKey))
        co_return;
    auto checking = hasStoredRoutes(failedKey);
    const bool stored = co_await std::move(checking);
    // Loaded meanwhile, or a subscription that truly has no nodes: no notice.
    if (!stored || usable(failedKey))
        co_return;
    // The callbacks carry a copy of the key, so they answer for the load that failed and not for
    // whatever profile is current later.
    m_services.failed(
        failedKey, [this] { return canRestart(); }, [this, failedKey] { return isCurrent(failedKey); },
        [this, failedKey] { return restartFor(failedKey); });
}

// With onlyIfEmpty and routes already usable the answer is true without a reload; false means a
// reload was tried and the routes are still not usable.
QCoro::Task<std::optional<bool>> ServiceRouteLoad::reloadStoredRoutes(
    bool onlyIfEmpty, bool restart, std::function<QCoro::Task<bool>()> apply)
{
    const auto key = currentKey();
    if (!key)
        co_return std::nullopt;
    const RouteLoadKey reloadKey = *key;
    auto checking = hasStoredRoutes(reloadKey);
    const bool stored = co_await std::move(checking);
    if (!stored)
        co_return std::nullopt;
    if (onlyIfEmpty && usable(reloadKey))
        co_return true;
    if (restart) {
        auto reloading = m_services.reload(
            reloadKey, [this, reloadKey] { return isCurrent(reloadKey); },
            [this, reloadKey] { return restartAskedFor(reloadKey); });
        co_await std::move(reloading);
    } else if (apply) {
        // What apply returns is dropped; the routes themselves decide the answer below.
        auto applying = apply();
        co_await std::move(applying);
    }
    co_return isCurrent(reloadKey) && usable(reloadKey);
}
