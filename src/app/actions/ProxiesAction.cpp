/*
 * Reads the proxy groups from the core into the state container, and carries proxy choices and
 * provider updates to the core. A refresh takes a snapshot of the session epoch, the current
 * profile and a generation number, and compares it again after its waits. A changed session or
 * profile drops the result; a newer refresh only keeps the older one from publishing. The
 * debounced proxy change ends by queueing a group refresh, so the state follows what the core then
 * reports. Calls to the core go through the lifetime guard, since the action may be gone when they
 * answer.
 */
#include "ProxiesAction.h"

#include <chrono>

#include "CorePort.h"
#include "GlobalState.h"
#include "common/Clock.h"
#include "common/Debouncer.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Three reads with a pause between them: at most two pauses, so 400 ms of waiting on top of
    // the reads themselves.
    constexpr int refreshAttempts = 3;
    constexpr auto refreshRetryDelay = 200ms;
}

ProxiesAction::ProxiesAction(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

ProxiesAction::Captured ProxiesAction::capture() const
{
    // The fallback epoch 0 must match the one in sameProfile; with two different fallbacks every
    // refresh without the hook would look stale.
    return Captured {
        .epoch = m_deps.sessionEpoch ? m_deps.sessionEpoch() : 0,
        .profileId = m_deps.global.container().read(currentProfileIdProvider),
        .generation = m_generation,
    };
}

bool ProxiesAction::sameProfile(const Captured &captured) const
{
    const qint64 epoch = m_deps.sessionEpoch ? m_deps.sessionEpoch() : 0;
    return epoch == captured.epoch && m_deps.global.container().read(currentProfileIdProvider) == captured.profileId;
}

bool ProxiesAction::canPublish(const Captured &captured) const
{
    // If refresh 1 is still waiting when refresh 2 starts for the same profile, sameProfile holds
    // for both but 1 no longer equals m_generation, so only refresh 2 may write the groups.
    return sameProfile(captured) && m_generation == captured.generation;
}

bool ProxiesAction::loadedRoutes(const QList<Group> &groups) const
{
    // Without the hook, a list with at least one group counts as loaded.
    return m_deps.hasLoadedRoutes ? m_deps.hasLoadedRoutes(groups) : !groups.isEmpty();
}

QCoro::Task<std::optional<bool>> ProxiesAction::refreshGroups(bool confirm)
{
    // Raised before the snapshot is taken, so that the snapshot holds this refresh's own number;
    // the other way round it could never publish.
    ++m_generation;
    const OwnerLifetime::Watch owner = m_lifetime.watch();
    const Captured captured = capture();
    StateContainer &container = m_deps.global.container();
    QList<Group> groups;
    std::optional<QString> failure;
    for (int attempt = 0; attempt < refreshAttempts; ++attempt) {
        if (attempt > 0) {
            ClockDelay pause = m_deps.clock.delay(refreshRetryDelay);
            co_await std::move(pause);
            // The pause is not wrapped by the lifetime guard, so the watch is tested by hand here,
            // before sameProfile touches a member.
            if (!owner) {
                auto parking = OwnerLifetime::park();
                co_await std::move(parking);
            }
        }
        // Groups kept from an earlier attempt belong to the old session or profile; the test after
        // the loop then returns nothing.
        if (!sameProfile(captured)) {
            groups.clear();
            break;
        }
        const auto profile = container.read(currentProfileProvider);
        // The settings and the profile are read anew for each attempt, so a retry uses the values
        // of that moment. Without a current profile the selection map is empty.
        auto reading = m_lifetime.guard(m_deps.core.getProxiesGroups(container.read(appSettingProvider).testUrl,
            container.read(delayDataSourceProvider), profile ? profile->selectedMap : Shared<TextMap> {},
            container.read(proxiesStyleSettingProvider).sortType));
        auto fetched = co_await std::move(reading);
        // An error ends the loop at once; only an answer without usable groups is worth another
        // attempt.
        if (!fetched) {
            failure = fetched.error();
            break;
        }
        groups = std::move(*fetched);
        // A plain refresh retries on an empty list only. With confirm it also retries on groups
        // that hold no loaded routes. After the third attempt the last answer is kept as it is.
        const bool again = sameProfile(captured) && (confirm ? !loadedRoutes(groups) : groups.isEmpty());
        if (!again)
            break;
    }
    if (!sameProfile(captured))
        co_return std::nullopt;
    if (failure) {
        // A failed read empties the published groups, so those of an earlier read do not stay,
        // unless a newer refresh has taken over.
        if (canPublish(captured))
            container.notifier(groupsProvider).setValue({});
        // A confirming refresh reports through the hook alone, with no log line when the hook is
        // unset.
        if (confirm) {
            if (m_deps.routeLoadWarning)
                m_deps.routeLoadWarning(u"read groups"_s, *failure);
        } else {
            m_deps.global.log(u"updateGroups error: "_s + *failure, LogLevel::info);
        }
        co_return false;
    }
    if (canPublish(captured))
        container.notifier(groupsProvider).setValue(SharedList<Group>(groups));
    // Given even when a newer refresh kept this one from publishing: the caller learns about the
    // groups fetched here, not about those in the state.
    co_return loadedRoutes(groups);
}

QCoro::Task<> ProxiesAction::updateGroups()
{
    auto refreshing = refreshGroups(false);
    co_await std::move(refreshing);
}

void ProxiesAction::updateGroupsDebounce()
{
    m_deps.debouncer.call(&m_deps.global.container(), FunctionTag::updateGroups,
        [this] { QCoro::connect(updateGroups(), &m_deps.global.container(), [] {}); });
}

QCoro::Task<tl::expected<void, QString>> ProxiesAction::changeProxy(QString groupName, QString proxyName)
{
    auto changing
        = m_lifetime.guard(m_deps.core.changeProxy(ChangeProxyParams { std::move(groupName), std::move(proxyName) }));
    // Three outcomes: no answer, an empty text for success, or the core's refusal, which is passed
    // on unchanged as the error.
    const auto answer = co_await std::move(changing);
    // A silent core did not switch either.
    if (!answer)
        co_return tl::unexpected(u"the core did not answer the proxy change"_s);
    if (!answer->isEmpty())
        co_return tl::unexpected(*answer);
    StateContainer &container = m_deps.global.container();
    // Reached only once the core accepted the change, so a refused one leaves the connections and
    // the IP check counter alone.
    auto dropping = m_lifetime.guard(dropConnections(m_deps.core, container.read(appSettingProvider).closeConnections));
    co_await std::move(dropping);
    container.notifier(checkIpNumProvider).add();
    co_return tl::expected<void, QString> {};
}

void ProxiesAction::changeProxyDebounce(const QString &groupName, const QString &proxyName)
{
    // The names are copied into the closure because it runs later, when the caller's references
    // may have ended.
    m_deps.debouncer.call(&m_deps.global.container(), FunctionTag::changeProxy, [this, groupName, proxyName] {
        QCoro::connect(changeProxyThenRefresh(groupName, proxyName), &m_deps.global.container(), [] {});
    });
}

QCoro::Task<> ProxiesAction::changeProxyThenRefresh(QString groupName, QString proxyName)
{
    auto changing = changeProxy(std::move(groupName), std::move(proxyName));
    const auto changed = co_await std::move(changing);
    if (!changed)
        m_deps.global.log(u"changeProxy error: "_s + changed.error(), LogLevel::warning);
    // Queued after a refusal too, so that the groups shown return to what the core really uses.
    updateGroupsDebounce();
}

void ProxiesAction::setDelay(const Delay &delay)
{
    m_deps.global.container().notifier(delayDataSourceProvider).setDelay(delay);
}

void ProxiesAction::updateCurrentGroupName(const QString &groupName)
{
    StateContainer &container = m_deps.global.container();
    const auto profile = container.read(currentProfileProvider);
    // An unchanged name is not stored again.
    if (!profile || profile->currentGroupName == groupName)
        return;
    Profile next = *profile;
    next.currentGroupName = groupName;
    container.notifier(profilesProvider).put(next);
}

void ProxiesAction::updateCurrentUnfoldSet(const TextSet &unfoldSet)
{
    StateContainer &container = m_deps.global.container();
    const auto profile = container.read(currentProfileProvider);
    if (!profile)
        return;
    Profile next = *profile;
    next.unfoldSet = Shared<TextSet>(unfoldSet);
    container.notifier(profilesProvider).put(next);
}

QCoro::Task<tl::expected<QString, QString>> ProxiesAction::updateProvider(ExternalProvider provider)
{
    StateContainer &container = m_deps.global.container();
    const QString key = provider.updatingKey();
    // The flag is watched by the provider item while it shows; hold it here
    // too so that it survives until this update ends.
    auto holding = container.listen(isUpdatingProvider(key), &container, [](bool) {});
    container.notifier(isUpdatingProvider(key)).setValue(true);
    auto updating = m_lifetime.guard(m_deps.core.updateExternalProvider(provider.name));
    const QString refusal = co_await std::move(updating);
    // A refusal is held as the value, not as the error: a refusal "x" gives an outcome that has a
    // value, "x". Callers must test for an empty text as well as for an error. Only a failed read
    // of the updated provider turns the outcome into an error.
    tl::expected<QString, QString> outcome = refusal;
    if (refusal.isEmpty()) {
        auto reading = m_lifetime.guard(m_deps.core.getExternalProvider(provider.name));
        const auto fresh = co_await std::move(reading);
        if (fresh)
            container.notifier(providersProvider).setProvider(*fresh);
        else
            outcome = tl::unexpected(fresh.error());
    }
    // Reached on success, refusal and failed reading alike. The flag is cleared before the
    // listener closes, while it is still held.
    container.notifier(isUpdatingProvider(key)).setValue(false);
    holding.close();
    co_return outcome;
}
