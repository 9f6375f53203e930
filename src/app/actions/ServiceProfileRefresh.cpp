/*
 * Refreshes the service's own subscription profile in the order download, prepare, commit, apply,
 * and deletes such a profile together with its files. Each refresh carries a snapshot of the
 * profile, the session epoch and a revision number, which is tested again after waits because a
 * sign-out, a deletion or a newer refresh may have come in between. The download and the
 * preparation run outside the coordinator's commit barrier; replacing the file, storing the record
 * and applying the profile run inside it. The classes at the end pass the session and coordinator
 * interfaces on to the real objects.
 */
#include "ServiceProfileRefresh.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "GlobalState.h"
#include "ProfilesAction.h"
#include "common/Clock.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraOwnHosts.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "profile/ProfileFiles.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

bool ServiceProfileRefresh::isNewClassicSubscription(const QString &oldUrl, const QString &newUrl)
{
    // The leading :: picks the free function; without it this method would call itself without
    // end.
    return ::isNewClassicSubscription(oldUrl, newUrl);
}

ServiceProfileRefresh::ServiceProfileRefresh(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

qint64 ServiceProfileRefresh::nextRefreshRevision(ProfileId profileId)
{
    // One counter serves all profiles, so no number is given twice. Profile 7 gets 1, profile 9
    // gets 2, and a second refresh of profile 7 gets 3, which outdates 1 but leaves 2 valid.
    const qint64 revision = ++m_revisionCounter;
    m_refreshRevision.insert(profileId.value(), revision);
    return revision;
}

bool ServiceProfileRefresh::alive(const Captured &captured) const
{
    return m_deps.session.sessionEpoch() == captured.epoch && m_deps.session.loggedIn();
}

bool ServiceProfileRefresh::stillOwned(const Captured &captured) const
{
    // Matched by id alone: a profile that was renamed or given another URL meanwhile still counts
    // as present.
    for (const Profile &profile : m_deps.global.container().read(profilesProvider))
        if (profile.id == captured.profile.id)
            return true;
    return false;
}

bool ServiceProfileRefresh::isLatest(const Captured &captured) const
{
    // Revisions start at 1, so the fallback -1 for an unknown profile matches no refresh.
    return m_refreshRevision.value(captured.profile.id.value(), -1) == captured.revision;
}

// The one test for going on. When it fails the refresh gives up, and whoever holds a prepared file
// at that point must discard it.
bool ServiceProfileRefresh::commitStillValid(const Captured &captured) const
{
    return alive(captured) && stillOwned(captured) && isLatest(captured);
}

bool ServiceProfileRefresh::isCurrentProfile(const Captured &captured) const
{
    const std::optional<Profile> current = m_deps.global.container().read(currentProfileProvider);
    // The URL is compared too: a current profile whose address was changed during the refresh is
    // no longer the one this refresh was started for.
    return current && current->id == captured.profile.id && current->url == captured.profile.url;
}

QCoro::Task<bool> ServiceProfileRefresh::refreshMelvoraProfile(Profile profile, bool showLoading)
{
    StateContainer &container = m_deps.global.container();
    // The epoch is read before the first wait, so a session change during the download shows up.
    // The revision stays 0, which is never valid, until one is drawn below.
    Captured captured { .profile = profile, .epoch = m_deps.session.sessionEpoch(), .revision = 0 };
    // A retired profile leaves the state only and draws no revision.
    if (m_deps.coordinator.isRetiredProfile(profile.id.value())) {
        container.notifier(profilesProvider).dropFromStateOnly(profile.id);
        co_return false;
    }
    // Taken before the other checks: a refused refresh still outdates older ones.
    captured.revision = nextRefreshRevision(profile.id);
    // Returns before the updating flag is touched, so there is nothing to clear here.
    if (!stillOwned(captured) || !m_deps.coordinator.admissionOpen())
        co_return false;
    const QString key = ProfileExtension::updatingKey(profile);
    if (showLoading)
        container.notifier(isUpdatingProvider(key)).setValue(true);
    // The steps are a method of their own so that each of their early returns comes back here and
    // the flag is cleared.
    auto refreshing = refreshSteps(captured);
    const bool refreshed = co_await std::move(refreshing);
    container.notifier(isUpdatingProvider(key)).setValue(false);
    co_return refreshed;
}

QCoro::Task<bool> ServiceProfileRefresh::refreshSteps(Captured captured)
{
    auto downloading = m_deps.download(captured.profile.url);
    const auto downloaded = co_await std::move(downloading);
    // An error ends the refresh; a result without content means that no host delivered and leads
    // on to the question for a fresh address.
    if (!downloaded) {
        m_deps.global.log(u"service profile refresh: "_s + downloaded.error(), LogLevel::warning);
        co_return false;
    }
    if (!commitStillValid(captured))
        co_return false;
    std::optional<ServiceDownload> content = *downloaded;
    if (!content && isCurrentProfile(captured)) {
        auto asking = fetchFreshAddress(captured);
        content = co_await std::move(asking);
    }
    // Tested again because asking for the address waits too. Content may still be missing, for
    // instance when the profile is not the current one.
    if (!commitStillValid(captured) || !content)
        co_return false;

    // The profile follows the host that answered.
    Profile refreshed = captured.profile;
    refreshed.url = content->url;
    auto preparing = ProfileExtension::prepareFile(m_deps.paths, content->bytes);
    const auto prepared = co_await std::move(preparing);
    if (!prepared) {
        m_deps.global.log(u"service profile refresh: "_s + prepared.error(), LogLevel::warning);
        co_return false;
    }
    // From here on a prepared file exists, so every early exit has to discard it.
    if (!commitStillValid(captured)) {
        ProfileExtension::discardPreparedFile(*prepared);
        co_return false;
    }
    // The step may wait behind earlier commits. It therefore holds copies of all it needs, and
    // commitStep starts by testing the snapshot again.
    auto committing = m_deps.coordinator.runInCommitBarrier(
        [this, captured, refreshed, path = *prepared] { return commitStep(captured, refreshed, path); });
    const bool committed = co_await std::move(committing);
    co_return committed;
}

QCoro::Task<bool> ServiceProfileRefresh::storeRefreshed(Captured captured, Profile committed)
{
    if (!commitStillValid(captured))
        co_return false;
    StateContainer &container = m_deps.global.container();
    // The same test goes along as a callback, so the notifier can ask again at the moment of
    // storing; the check above covers only the time before the call.
    auto saving = container.notifier(profilesProvider).putProfileAwaitable(committed, [this, captured] {
        return commitStillValid(captured);
    });
    // Once stored, the record stays with its file even if overtaken now.
    const bool saved = co_await std::move(saving);
    co_return saved;
}

QCoro::Task<std::optional<ServiceDownload>> ServiceProfileRefresh::fetchFreshAddress(Captured captured)
{
    // The panel may have moved the subscription: ask once for its address,
    // and only for the signed-in account's own current profile.
    auto asking = m_deps.session.profileOwnedByCurrentToken();
    const bool owned = co_await std::move(asking);
    // Both tests follow each wait here: the session may have changed, or the user may have picked
    // another profile.
    if (!owned || !commitStillValid(captured) || !isCurrentProfile(captured))
        co_return std::nullopt;
    auto fetching = m_deps.session.fetchSubscribeUrl(true);
    const std::optional<QString> fresh = co_await std::move(fetching);
    // An address that does not pass as a new subscription ends the attempt, so the one that just
    // delivered nothing is not tried a second time.
    if (!fresh || !commitStillValid(captured) || !isCurrentProfile(captured)
        || !isNewClassicSubscription(captured.profile.url, *fresh))
        co_return std::nullopt;
    auto downloading = m_deps.download(*fresh);
    const auto downloaded = co_await std::move(downloading);
    // The error is not logged here; to the caller it is the same as no content.
    if (!downloaded)
        co_return std::nullopt;
    co_return *downloaded;
}

QCoro::Task<bool> ServiceProfileRefresh::commitStep(Captured captured, Profile refreshed, QString prepared)
{
    // Time may have passed in the queue of the barrier, so the test made before submitting no
    // longer counts.
    if (!commitStillValid(captured)) {
        ProfileExtension::discardPreparedFile(prepared);
        co_return false;
    }
    // The last-moment test runs right before the file is replaced.
    ProfileExtension::StillWanted stillWanted = [this, captured]() -> QCoro::Task<bool> {
        const bool valid = commitStillValid(captured);
        co_return valid;
    };
    // The file and the profile's record are stored as one: a refresh
    // overtaken or killed between them leaves the old pair.
    ProfileExtension::StoreRecord store
        = [this, captured](Profile committed) { return storeRefreshed(captured, std::move(committed)); };
    auto copying
        = ProfileExtension::commitPreparedFile(m_deps.paths, refreshed, prepared, stillWanted, m_deps.clock, store);
    // Three outcomes: an error, an empty result when the content was no longer wanted, or the
    // profile as it was committed.
    const auto copied = co_await std::move(copying);
    if (!copied) {
        ProfileExtension::discardPreparedFile(prepared);
        m_deps.global.log(u"service profile refresh: "_s + copied.error(), LogLevel::warning);
        co_return false;
    }
    // False here does not always mean that nothing was written: a refresh overtaken just after its
    // commit leaves the new file and record in place but does not go on to apply them.
    if (!*copied || !commitStillValid(captured))
        co_return false;
    const Profile committed = **copied;

    StateContainer &container = m_deps.global.container();
    // A profile that is not current has nothing to apply, so the commit alone is success.
    if (container.read(currentProfileIdProvider) != std::optional<ProfileId>(committed.id))
        co_return true;
    // Done before applying, so that the setup state is computed anew for the committed profile.
    container.invalidate(setupStateProvider(std::optional<ProfileId>(committed.id)));
    // For the current profile, success includes applying it: without the hook the result is false
    // although the content is stored.
    if (!commitStillValid(captured) || !m_deps.applyProfile)
        co_return false;
    auto applying = m_deps.applyProfile();
    const bool applied = co_await std::move(applying);
    co_return applied;
}

QCoro::Task<bool> ServiceProfileRefresh::deleteAccountProfileAndWaitFiles(ProfileId profileId, bool resyncOnFailure)
{
    StateContainer &container = m_deps.global.container();
    auto deleting = container.notifier(profilesProvider).deleteProfileAwaitable(profileId, resyncOnFailure);
    const bool removed = co_await std::move(deleting);
    // The files are cleared even when removing the record failed; the result is true only if both
    // worked.
    auto discarding = discardOwnProfileFiles(profileId);
    const bool cleared = co_await std::move(discarding);

    // Read after both waits, so a choice the user made meanwhile is kept and only a selection
    // still on the deleted profile is replaced.
    if (container.read(currentProfileIdProvider) == std::optional<ProfileId>(profileId)) {
        // The user's own profiles come before another service profile.
        const SharedList<Profile> remaining = container.read(profilesProvider);
        // With a service profile A listed before the user's own B, B is chosen; with only service
        // profiles A and C left, A is. When none remains, next stays empty and the session is
        // ended below. Without the isServiceUrl hook the first remaining profile is taken.
        std::optional<ProfileId> next;
        for (const Profile &profile : remaining)
            if (!(m_deps.isServiceUrl && m_deps.isServiceUrl(profile.url))) {
                next = profile.id;
                break;
            }
        if (!next && !remaining->isEmpty())
            next = remaining->first().id;
        container.notifier(currentProfileIdProvider).setValue(next);
        // Started without waiting for its end, so the result of the deletion does not depend on
        // it.
        if (!next && m_deps.disconnect)
            QCoro::connect(m_deps.disconnect(), &container, [] {});
    }
    co_return removed &&cleared;
}

QCoro::Task<bool> ServiceProfileRefresh::discardOwnProfileFiles(ProfileId profileId)
{
    auto clearing = m_deps.profiles.clearEffect(profileId);
    const auto cleared = co_await std::move(clearing);
    // The error text ends in the log; callers get only false.
    if (!cleared)
        m_deps.global.log(u"service profile files: "_s + cleared.error(), LogLevel::warning);
    co_return cleared.has_value();
}

QCoro::Task<tl::expected<void, QString>> ServiceProfileRefresh::refreshForPass(
    ServiceProfileRefresh *refresh, Profile profile)
{
    // Without a service session there is nothing to do, which the pass must see as success and not
    // as a failed update.
    if (!refresh)
        co_return tl::expected<void, QString> {};
    auto refreshing = refresh->refreshMelvoraProfile(profile);
    const bool refreshed = co_await std::move(refreshing);
    // The refresh tells no reasons apart, so a retired, refused or overtaken one reaches the pass
    // as an error as well, not only a failed download.
    if (!refreshed)
        co_return tl::unexpected(u"service profile not refreshed: "_s + profile.label);
    co_return tl::expected<void, QString> {};
}

// --- the service's own session and coordinator ----------------------------------

MelvoraRefreshSession::MelvoraRefreshSession(MelvoraAuthNotifier &auth, Preferences &preferences)
    : m_auth(auth)
    , m_preferences(preferences)
{
}

qint64 MelvoraRefreshSession::sessionEpoch() const
{
    return m_auth.state().sessionEpoch;
}

bool MelvoraRefreshSession::loggedIn() const
{
    return m_auth.state().status == MelvoraAuthStatus::loggedIn;
}

QCoro::Task<bool> MelvoraRefreshSession::profileOwnedByCurrentToken()
{
    // Nothing is awaited here; it is a task only to fit the interface. The token is the one held
    // at the time of the call, so callers test the epoch again afterwards.
    co_return isMelvoraProfileOwner(m_preferences, m_auth.state().token);
}

QCoro::Task<std::optional<QString>> MelvoraRefreshSession::fetchSubscribeUrl(bool forceRefresh)
{
    // Hands on the notifier's own task instead of wrapping it in another coroutine.
    return m_auth.fetchSubscribeUrl(forceRefresh);
}

MelvoraRefreshCoordinator::MelvoraRefreshCoordinator(MelvoraSubscriptionCoordinator &coordinator)
    : m_coordinator(coordinator)
{
}

bool MelvoraRefreshCoordinator::isRetiredProfile(qint64 profileId) const
{
    return m_coordinator.isRetiredProfile(profileId);
}

bool MelvoraRefreshCoordinator::admissionOpen() const
{
    return m_coordinator.admissionOpen();
}

QCoro::Task<bool> MelvoraRefreshCoordinator::runInCommitBarrier(std::function<QCoro::Task<bool>()> step)
{
    // The step is moved on, so whatever it captured must stay valid until the coordinator has run
    // it.
    return m_coordinator.runInCommitBarrier(std::move(step));
}
