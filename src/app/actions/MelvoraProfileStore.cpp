/*
 * Carries out the import's profile operations on the running client by handing each to the part
 * that owns the data: the container's providers, the profile file helpers, the account database or
 * the service profile refresh. New content goes through prepareFile first, and the path it returns
 * is then given to commitPreparedFile or discardPreparedFile. Errors come back as values, except
 * that a failed apply is only logged.
 */
#include "actions/MelvoraProfileStore.h"

#include "actions/ServiceProfileRefresh.h"
#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "common/Snowflake.h"
#include "platform/AppPath.h"
#include "profile/ProfileFiles.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"

using namespace Qt::StringLiterals;

// Only the two callbacks are kept by value; the container, refresh, paths, id source and clock are
// held by reference and must outlive the store.
ContainerMelvoraProfileStore::ContainerMelvoraProfileStore(StateContainer &container, ServiceProfileRefresh &profiles,
    const AppPath &paths, Snowflake &ids, Clock &clock, std::function<void()> saveSettingsNow,
    std::function<QCoro::Task<bool>()> applyProfile)
    : m_container(container)
    , m_profiles(profiles)
    , m_paths(paths)
    , m_ids(ids)
    , m_clock(clock)
    , m_saveSettingsNow(std::move(saveSettingsNow))
    , m_applyProfile(std::move(applyProfile))
{
}

QList<Profile> ContainerMelvoraProfileStore::profiles() const
{
    return m_container.read(profilesProvider).get();
}

QCoro::Task<> ContainerMelvoraProfileStore::profilesLoaded()
{
    // A list that is no longer loading needs no wait. Only isLoading is tested, so the end of this
    // task does not promise that there are rows.
    if (!m_container.read(profilesStreamProvider).isLoading())
        co_return;
    const Completer<> loaded;
    QObject context;
    // The context and the subscription are locals of the coroutine, so they last across the wait
    // below and go when it ends.
    const StateSubscription watching
        = m_container.listen(profilesStreamProvider, &context, [loaded](const AsyncValue<SharedList<Profile>> &rows) {
              // The captured completer is const inside the lambda, so a copy is completed; it
              // shares its completion with the one awaited below. The isCompleted test matters
              // because the rows can change again before the wait resumes.
              Completer<> done = loaded;
              if (!rows.isLoading() && !done.isCompleted())
                  done.complete();
          });
    co_await loaded;
}

std::optional<ProfileId> ContainerMelvoraProfileStore::currentProfileId() const
{
    return m_container.read(currentProfileIdProvider);
}

void ContainerMelvoraProfileStore::setCurrentProfileId(std::optional<ProfileId> id)
{
    m_container.notifier(currentProfileIdProvider).setValue(id);
    // The choice is written with the import that makes it, not when the
    // settings next go quiet: a client killed in between would come back with
    // the service profile stored but none chosen.
    m_saveSettingsNow();
}

Profile ContainerMelvoraProfileStore::newProfile(const QString &label, const QString &url)
{
    // This only builds the record under a fresh id; storing it is putProfile's work.
    return Profile::normal(ProfileId(m_ids.id()), label, url);
}

QCoro::Task<tl::expected<QString, QString>> ContainerMelvoraProfileStore::prepareFile(QByteArray content)
{
    return ProfileExtension::prepareFile(m_paths, std::move(content));
}

QCoro::Task<tl::expected<std::optional<Profile>, QString>> ContainerMelvoraProfileStore::commitPreparedFile(
    Profile profile, QString preparedPath, AliveCheck alive)
{
    // Turns the plain check into the task form the file helper takes. An empty check answers
    // false, so without one the file counts as no longer wanted.
    const ProfileExtension::StillWanted stillWanted = [alive]() -> QCoro::Task<bool> { co_return alive &&alive(); };
    auto committing
        = ProfileExtension::commitPreparedFile(m_paths, std::move(profile), preparedPath, stillWanted, m_clock);
    tl::expected<std::optional<Profile>, QString> committed = co_await std::move(committing);
    co_return committed;
}

QCoro::Task<> ContainerMelvoraProfileStore::discardPreparedFile(QString preparedPath)
{
    ProfileExtension::discardPreparedFile(preparedPath);
    co_return;
}

QCoro::Task<bool> ContainerMelvoraProfileStore::putProfile(Profile profile, AliveCheck alive)
{
    // Here the check is passed on as it is, even when empty, unlike in commitPreparedFile.
    return m_container.notifier(profilesProvider).putProfileAwaitable(std::move(profile), alive);
}

void ContainerMelvoraProfileStore::dropFromStateOnly(ProfileId id)
{
    m_container.notifier(profilesProvider).dropFromStateOnly(id);
}

QCoro::Task<tl::expected<QList<Profile>, QString>> ContainerMelvoraProfileStore::readAllProfiles()
{
    // The shared pointer keeps the database operations alive during the wait, even if the provider
    // changes meanwhile.
    const std::shared_ptr<MelvoraAccountDbOps> ops = m_container.read(melvoraAccountDbOpsProvider);
    auto reading = ops->readAllProfiles();
    const DbResult<QList<Profile>> rows = co_await std::move(reading);
    if (!rows)
        co_return tl::unexpected(rows.error().message);
    co_return *rows;
}

QCoro::Task<bool> ContainerMelvoraProfileStore::deleteAccountProfileAndWaitFiles(ProfileId id, bool resyncOnFailure)
{
    return m_profiles.deleteAccountProfileAndWaitFiles(id, resyncOnFailure);
}

QCoro::Task<bool> ContainerMelvoraProfileStore::discardOwnProfileFiles(ProfileId id)
{
    return m_profiles.discardOwnProfileFiles(id);
}

QCoro::Task<> ContainerMelvoraProfileStore::applyCurrentProfile()
{
    if (!m_applyProfile)
        co_return;
    auto applying = m_applyProfile();
    // The caller gets no result from this task, so the log is the only trace of a failed apply.
    if (const bool applied = co_await std::move(applying); !applied)
        appLog(u"melvora import: the refreshed profile was not applied"_s, LogLevel::warning);
}
