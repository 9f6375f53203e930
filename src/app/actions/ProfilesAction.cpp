/*
 * Adds, refreshes and deletes profiles, and records which proxy was chosen in a group. URL and
 * file imports each build a job for addMadeProfile, which runs it under the loading flag and puts
 * the result in the list; a QR code is turned into an address and takes the URL path. Refreshing
 * stores the file and its record together through a callback, while deleting changes the list
 * first and clears the files beside it. Hooks reach the pickers, the core and the connection, and
 * each is tested before use because it may be unset.
 */
#include "ProfilesAction.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "GlobalState.h"
#include "common/Clock.h"
#include "common/FileExt.h"
#include "common/Snowflake.h"
#include "l10n/AppLocalizations.h"
#include "network/Request.h"
#include "platform/AppPath.h"
#include "platform/DataPathGuard.h"
#include "profile/ProfileFiles.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"

using namespace Qt::StringLiterals;

namespace
{
    QString addProfileTitle()
    {
        return AppLocalizations::hasCurrent() ? AppLocalizations::current().addProfile()
                                              : AppLocalizations::load(Locale(u"en"_s)).addProfile();
    }

    /// Subscriptions are fetched over HTTP(S) only; anything else (file:,
    /// data:, ...) would read what the user never meant to share.
    bool isDownloadableUrl(const QString &text)
    {
        // StrictMode refuses malformed text instead of repairing it, and the host test turns away
        // an address that has only a scheme and a path. Blanks around the text are ignored here,
        // so the caller trims again before storing it.
        const QUrl url(text.trimmed(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        return url.isValid() && !url.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s);
    }
}

ProfilesAction::ProfilesAction(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

QCoro::Task<> ProfilesAction::addProfileFormURL(QString url)
{
    showProfilesPage();
    // The job captures these services by reference rather than `this`, so they must outlive the
    // download.
    Request &request = m_deps.request;
    Clock &clock = m_deps.clock;
    Snowflake &ids = m_deps.ids;
    const AppPath &paths = m_deps.paths;
    std::function<QCoro::Task<tl::expected<Profile, QString>>()> job
        = [url, &request, &clock, &ids, &paths]() -> QCoro::Task<tl::expected<Profile, QString>> {
        // Refusing inside the job, not before it, sends the error through loadingRun, which logs
        // it and shows the user a message.
        if (!isDownloadableUrl(url))
            co_return tl::unexpected(u"Only http and https addresses can be added: "_s + url);
        auto downloading = ProfileExtension::update(
            paths, Profile::normal(ProfileId(ids.id()), std::nullopt, url.trimmed()), request, clock);
        auto downloaded = co_await std::move(downloading);
        co_return downloaded;
    };
    auto adding = addMadeProfile(std::move(job));
    co_await std::move(adding);
}

QCoro::Task<> ProfilesAction::addProfileFormFile()
{
    if (!m_deps.hooks.pickFile)
        co_return;
    auto picker = m_deps.hooks.pickFile;
    std::function<QCoro::Task<tl::expected<std::optional<PickedFile>, QString>>()> picking = picker;
    // With the default options a failed pick is shown as a notice, and no loading flag is raised
    // while the user is choosing.
    auto running = m_deps.global.safeRun<std::optional<PickedFile>>(picking);
    const auto picked = co_await std::move(running);
    // The outer optional is empty when the pick failed, which safeRun has already reported; the
    // inner one is empty when no file was picked. A file without content also ends here, with no
    // message.
    if (!picked || !*picked || !(*picked)->bytes || (*picked)->bytes->isEmpty())
        co_return;
    const PickedFile file = **picked;
    // The page changes only once there is a file to store, so a cancelled pick leaves the user in
    // place.
    showProfilesPage();
    Clock &clock = m_deps.clock;
    Snowflake &ids = m_deps.ids;
    const AppPath &paths = m_deps.paths;
    std::function<QCoro::Task<tl::expected<Profile, QString>>()> job
        = [file, &clock, &ids, &paths]() -> QCoro::Task<tl::expected<Profile, QString>> {
        auto saving
            = ProfileExtension::saveFile(paths, Profile::normal(ProfileId(ids.id()), file.name), *file.bytes, clock);
        auto saved = co_await std::move(saving);
        co_return saved;
    };
    auto adding = addMadeProfile(std::move(job));
    co_await std::move(adding);
}

QCoro::Task<> ProfilesAction::addMadeProfile(std::function<QCoro::Task<tl::expected<Profile, QString>>()> make)
{
    // A coroutine lambda reads its captures from the closure after each wait, so the function
    // object must live until the job ends. safeRun holds it as a parameter in its own coroutine
    // frame, which does that.
    auto running = m_deps.global.loadingRun<Profile>(make, LoadingTag::profiles, false, addProfileTitle());
    const std::optional<Profile> profile = co_await std::move(running);
    if (profile)
        putProfile(*profile);
}

QCoro::Task<> ProfilesAction::addProfileFormQrCode()
{
    if (!m_deps.hooks.pickQrCode)
        co_return;
    auto picking = m_deps.hooks.pickQrCode();
    const tl::expected<std::optional<QString>, QString> url = co_await std::move(picking);
    if (!url) {
        // The refusal is already the user's own text ("Please upload a valid
        // QR code"); the generic failure wording would hide what to do.
        m_deps.global.log(addProfileTitle() + u" ===> "_s + url.error(), LogLevel::warning);
        m_deps.global.ui().showNotifier(url.error());
        co_return;
    }
    // No address and no error means that no code was picked, so there is nothing to report.
    if (!*url)
        co_return;
    auto adding = addProfileFormURL(**url);
    co_await std::move(adding);
}

void ProfilesAction::showProfilesPage()
{
    if (m_deps.hooks.popToFirstRoute)
        m_deps.hooks.popToFirstRoute();
    m_deps.global.container().notifier(currentPageLabelProvider).toProfiles();
}

void ProfilesAction::putProfile(const Profile &profile)
{
    StateContainer &container = m_deps.global.container();
    // The profile is listed before it can become current, so the current id does not name a
    // profile the list lacks. Only when nothing is chosen does the new one become current.
    container.notifier(profilesProvider).put(profile);
    if (!container.read(currentProfileIdProvider))
        container.notifier(currentProfileIdProvider).setValue(profile.id);
}

QCoro::Task<tl::expected<void, QString>> ProfilesAction::updateProfile(Profile profile, bool showLoading)
{
    StateContainer &container = m_deps.global.container();
    // Taken once before the download, so the flag is cleared under the same key it was set with,
    // even if the record changes.
    const QString key = ProfileExtension::updatingKey(profile);
    if (showLoading)
        container.notifier(isUpdatingProvider(key)).setValue(true);
    // The given record enters the list before the download, so edits it carries stay there even
    // when the download fails.
    container.notifier(profilesProvider).put(profile);
    // The new file and its record (update time, quota) are stored as one: a
    // client killed in between comes back with the old pair.
    ProfileExtension::StoreRecord store = [&container](Profile updated) {
        return container.notifier(profilesProvider).putProfileAwaitable(std::move(updated), {});
    };
    auto downloading = ProfileExtension::update(m_deps.paths, profile, m_deps.request, m_deps.clock, store);
    const auto updated = co_await std::move(downloading);
    tl::expected<void, QString> outcome;
    if (updated) {
        // The current profile is read after the download because the user may have switched
        // meanwhile; refreshing a profile that is not current applies nothing.
        if (container.read(currentProfileIdProvider) == std::optional<ProfileId>(profile.id)
            && m_deps.hooks.applyProfileDebounce)
            m_deps.hooks.applyProfileDebounce();
    } else {
        outcome = tl::unexpected(updated.error());
    }
    // Success and failure both pass here. An early return added above would leave the profile
    // marked as updating.
    container.notifier(isUpdatingProvider(key)).setValue(false);
    co_return outcome;
}

bool ProfilesAction::isDue(const Profile &profile, const QDateTime &now)
{
    if (!profile.autoUpdate)
        return false;
    if (profile.lastUpdateDate) {
        const auto durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration);
        // The comparison is strict: updated at 10:00 with a duration of 60 minutes, a profile is
        // not yet due at 11:00:00.000 but is one millisecond later. A profile without an update
        // date skips this test and is due at once.
        if (!(profile.lastUpdateDate->addMSecs(durationMs.count()) < now))
            return false;
    }
    return !profile.url.isEmpty();
}

QCoro::Task<> ProfilesAction::autoUpdateProfiles()
{
    // Held as a copy because updateProfile puts records into the list during the waits; the loop
    // goes on over the rows it began with.
    const SharedList<Profile> profiles = m_deps.global.container().read(profilesProvider);
    for (const Profile &profile : profiles) {
        // The clock is read for each profile, since the downloads before it take time.
        if (!isDue(profile, m_deps.clock.now()))
            continue;
        tl::expected<void, QString> outcome;
        if (m_deps.hooks.isServiceUrl && m_deps.hooks.isServiceUrl(profile.url)) {
            // A service address without its hook is skipped and does not fall back to the plain
            // download.
            if (!m_deps.hooks.refreshServiceProfile)
                continue;
            auto refreshing = m_deps.hooks.refreshServiceProfile(profile);
            outcome = co_await std::move(refreshing);
        } else {
            auto updating = updateProfile(profile);
            outcome = co_await std::move(updating);
        }
        // A failure is logged and the loop goes on, so one bad subscription does not hold up the
        // rest.
        if (!outcome)
            m_deps.global.log(outcome.error(), LogLevel::warning);
    }
}

QCoro::Task<> ProfilesAction::deleteProfile(ProfileId profileId)
{
    StateContainer &container = m_deps.global.container();
    container.notifier(profilesProvider).del(profileId);
    // Not awaited, so a slow core does not delay the choice of the next profile below; the outcome
    // only reaches the log.
    QCoro::connect(clearEffect(profileId), &container, [this](const tl::expected<void, QString> &cleared) {
        if (!cleared)
            m_deps.global.log(cleared.error(), LogLevel::warning);
    });
    if (container.read(currentProfileIdProvider) != std::optional<ProfileId>(profileId))
        co_return;
    const SharedList<Profile> remaining = container.read(profilesProvider);
    if (!remaining.isEmpty()) {
        // With A, B and C listed and B current, deleting B makes A current.
        container.notifier(currentProfileIdProvider).setValue(remaining->first().id);
        co_return;
    }
    // The choice is cleared before the disconnect starts, so whatever runs during it finds no
    // current profile.
    container.notifier(currentProfileIdProvider).setValue(std::nullopt);
    if (m_deps.hooks.disconnect)
        QCoro::connect(m_deps.hooks.disconnect(), &container, [] {});
}

QCoro::Task<tl::expected<void, QString>> ProfilesAction::clearEffect(ProfileId profileId)
{
    const QString profilePath = m_deps.paths.getProfilePath(profileId.value());
    const QString providersPath = m_deps.paths.getProvidersDirPath(profileId.value());
    // exists() follows links and is false for one whose target is gone; the second test lets such
    // a link be removed too.
    if (QFileInfo::exists(profilePath) || QFileInfo(profilePath).isSymLink()) {
        if (auto deleted = FileExt::safeDelete(profilePath, true); !deleted)
            co_return tl::unexpected(u"could not delete "_s + profilePath);
    }
    // The check comes before the core or the client deletes the folder, and from here on only the
    // path it returned is used.
    const auto confined = confinedToDataDir(providersPath, m_deps.paths.homeDirPath());
    if (!confined)
        co_return tl::unexpected(confined.error());
    // Stays empty when there is no core hook. If the client's own removal fails too, the core's
    // answer is reported when there is one, else the removal error.
    QString answer;
    if (m_deps.hooks.coreDeleteFile) {
        auto deleting = m_deps.hooks.coreDeleteFile(*confined);
        answer = co_await std::move(deleting);
        // An empty answer is the core's success; other text is its error, after which the client
        // tries the removal itself.
        if (answer.isEmpty())
            co_return tl::expected<void, QString> {};
    }
    // The core could not (it may not run, or not be set up yet, as when the
    // service refuses the stored session right at start): the folder lies in
    // the data directory, so the client removes it itself.
    if (const auto removed = FileExt::safeDelete(*confined, true); !removed)
        co_return tl::unexpected(answer.isEmpty() ? removed.error().message : answer);
    co_return tl::expected<void, QString> {};
}

void ProfilesAction::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName)
{
    StateContainer &container = m_deps.global.container();
    const std::optional<Profile> profile = container.read(currentProfileProvider);
    if (!profile)
        return;
    // An unchanged choice causes no write. The contains test is needed because value() gives an
    // empty text for a missing group, which would equal an empty proxy name.
    if (profile->selectedMap->contains(groupName) && profile->selectedMap->value(groupName) == proxyName)
        return;
    // The stored map is shared, so the change is made on a copy and put back in a new record;
    // other holders of the old profile keep what they read.
    TextMap map = profile->selectedMap.get();
    map.insert(groupName, proxyName);
    Profile next = *profile;
    next.selectedMap = Shared<TextMap>(std::move(map));
    container.notifier(profilesProvider).put(next);
}
