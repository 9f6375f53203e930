/*
 * Brings the signed-in account's subscription in as the current profile and removes such profiles
 * again in a clean-up. importSubscription() passes through the coordinator to run() and body(),
 * which fetch the URL, download the content, have the file prepared and leave the storing to
 * commit(). commit() and clearInBarrier() both run inside the coordinator's commit barrier, so
 * they do not change the stores at the same time. The session can end, or this object can die, at
 * a co_await, which is why liveness and epoch are tested again before a step that depends on them.
 * The owner is remembered as a token fingerprint and the chosen lines under a subscription
 * fingerprint.
 */
#include "melvora/MelvoraSubscriptionImport.h"

#include <algorithm>

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraOwnHosts.h"
#include "melvora/MelvoraPlanRules.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "settings/Preferences.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // The owner of the leases the clean-up opens.
    const char clearProfilesOwner = 0;

    const QRegularExpression &subscriptionTokenPattern()
    {
        static const QRegularExpression pattern(u"^[A-Za-z0-9_-]{1,256}$"_s);
        return pattern;
    }

    // Knows two forms: the long path with the token in the query, and the short path with the
    // token as its last segment. A token from the query is returned as sent, so a caller that
    // needs its characters and length checked must do that itself.
    std::optional<QString> subscriptionTokenOf(const QUrl &url)
    {
        if (url.path() == u"/api/v1/client/subscribe"_s) {
            const QStringList values = QUrlQuery(url).allQueryItemValues(u"token"_s, QUrl::FullyDecoded);
            // A missing or repeated token parameter is ambiguous and names no subscription.
            if (values.size() == 1)
                return values.first();
        }
        static const QRegularExpression shortPath(u"^/s/([A-Za-z0-9_-]{1,256})$"_s);
        const QRegularExpressionMatch match = shortPath.match(url.path());
        if (match.hasMatch())
            return match.captured(1);
        return std::nullopt;
    }

    QSet<qint64> rawIds(const QList<ProfileId> &ids)
    {
        QSet<qint64> raw;
        for (const ProfileId id : ids)
            raw.insert(id.value());
        return raw;
    }

    void appendUnique(QList<ProfileId> &ids, ProfileId id)
    {
        if (!ids.contains(id))
            ids.append(id);
    }

    /// Names a subscription without keeping it: the fingerprint of its token,
    /// which stays the same on every host it is downloaded from.
    QString subscriptionFingerprint(const QString &url)
    {
        const QUrl parsed(url.trimmed(), QUrl::StrictMode);
        const std::optional<QString> token = parsed.isValid() ? subscriptionTokenOf(parsed) : std::nullopt;
        // Without a recognizable token the whole trimmed address is fingerprinted, and then a
        // change of host does change the result.
        return melvoraTokenFingerprint(token.value_or(url.trimmed()));
    }

    /// The fields of a profile that hold what the user chose in it.
    constexpr const char *selectionFields[] = { "selectedMap", "unfoldSet", "currentGroupName" };
}

bool isMelvoraProfile(const Profile &profile)
{
    return isMelvoraProfileUrl(profile.url);
}

// Compares tokens, not addresses: the same token on another host or in the other path form is not
// a new subscription.
bool isNewClassicSubscription(const QString &oldUrl, const QString &newUrl)
{
    const QUrl next(newUrl.trimmed(), QUrl::StrictMode);
    // port(443) answers 443 when the address names no port, so both the implicit and the explicit
    // standard port pass.
    if (!next.isValid() || next.scheme() != u"https"_s || !next.userInfo().isEmpty() || next.port(443) != 443
        || next.hasFragment())
        return false;
    if (!isMelvoraProfileUrl(newUrl))
        return false;
    const std::optional<QString> token = subscriptionTokenOf(next);
    // Needed for the query form, whose token has not been matched against any pattern yet.
    if (!token || !subscriptionTokenPattern().match(*token).hasMatch())
        return false;
    const QUrl previous(oldUrl.trimmed(), QUrl::StrictMode);
    const std::optional<QString> oldToken = previous.isValid() ? subscriptionTokenOf(previous) : std::nullopt;
    // An old address without a token gives an empty optional, which differs from every token, so
    // the new one counts as new.
    return oldToken != token;
}

bool isMelvoraProfileOwner(const Preferences &preferences, const std::optional<QString> &token)
{
    if (!token || token->isEmpty())
        return false;
    // The owner is kept as the token's fingerprint, never the token itself.
    const std::optional<QString> owner
        = preferences.getString(QString::fromLatin1(MelvoraSubscriptionImport::ownerKey));
    return owner && *owner == melvoraTokenFingerprint(*token);
}

MelvoraSubscriptionImport::MelvoraSubscriptionImport(MelvoraAuthNotifier &auth, MelvoraApi &api,
    MelvoraSubscriptionCoordinator &coordinator, IMelvoraProfileStore &store, Preferences &preferences, Clock &clock,
    QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_api(api)
    , m_coordinator(coordinator)
    , m_store(store)
    , m_preferences(preferences)
    , m_clock(clock)
{
    // Copied before connecting, so the first signal is compared with the real state and announces
    // only true changes.
    m_importing = coordinator.runtime().importing;
    m_failed = coordinator.runtime().failed;
    connect(&coordinator, &MelvoraSubscriptionCoordinator::runtimeChanged, this,
        [this](const MelvoraSubscriptionRuntime &runtime) {
            // Worked out before m_failed is overwritten. The importing change is announced first,
            // the failure change second.
            const bool failedChanged = runtime.failed != m_failed;
            m_failed = runtime.failed;
            if (runtime.importing != m_importing) {
                m_importing = runtime.importing;
                Q_EMIT importingChanged(m_importing);
            }
            if (failedChanged)
                Q_EMIT importFailedChanged(m_failed);
        });
}

MelvoraSubscriptionImport::~MelvoraSubscriptionImport() = default;

bool MelvoraSubscriptionImport::importing() const
{
    return m_importing;
}

bool MelvoraSubscriptionImport::importFailed() const
{
    return m_coordinator.runtime().failed;
}

bool MelvoraSubscriptionImport::alive(qint64 epoch) const
{
    return m_auth.state().isStillValidFor(epoch);
}

QList<ProfileId> MelvoraSubscriptionImport::serviceProfileIds() const
{
    QList<ProfileId> ids;
    for (const Profile &profile : m_store.profiles()) {
        if (isMelvoraProfile(profile))
            ids.append(profile.id);
    }
    return ids;
}

bool MelvoraSubscriptionImport::hasCurrentDomainProfile() const
{
    const QList<Profile> profiles = m_store.profiles();
    return std::any_of(profiles.cbegin(), profiles.cend(),
        [](const Profile &profile) { return isMelvoraCurrentProfileUrl(profile.url); });
}

QCoro::Task<> MelvoraSubscriptionImport::profilesLoaded()
{
    auto loading = m_store.profilesLoaded();
    co_await std::move(loading);
}

QCoro::Task<bool> MelvoraSubscriptionImport::profileOwnedByCurrentToken()
{
    co_return isMelvoraProfileOwner(m_preferences, m_auth.state().token);
}

// Fills only hooks that are still unset, so calling it before each import is harmless. The hooks
// are stored in the coordinator and may be called after this object is gone, hence the QPointer in
// each.
void MelvoraSubscriptionImport::installSessionFallback()
{
    if (!m_coordinator.onTransitionStart)
        m_coordinator.onTransitionStart = [self = QPointer(this)] {
            if (self)
                self->deactivateInMemory();
        };
    if (!m_coordinator.onTransitionCleanup)
        m_coordinator.onTransitionCleanup = [self = QPointer(this)]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            auto clearing = self->clearProfiles();
            const bool cleared = co_await std::move(clearing);
            co_return cleared;
        };
    if (!m_coordinator.onTransitionEnd)
        m_coordinator.onTransitionEnd = [self = QPointer(this)] {
            // Only somebody who signed in meanwhile gets the profile back.
            if (self && self->m_auth.state().status == MelvoraAuthStatus::loggedIn)
                QCoro::connect(self->importSubscription(), self.data(), [](bool) {});
        };
}

QCoro::Task<bool> MelvoraSubscriptionImport::importSubscription()
{
    installSessionFallback();
    const qint64 epoch = m_auth.state().sessionEpoch;
    // An import already running for this epoch is joined, and then the lambda is never called.
    std::optional<Completer<bool>> running
        = m_coordinator.runImport(epoch, [this](MelvoraSubscriptionOperation operation) { return run(operation); });
    // Closed admission is reported as false without touching the failed flag.
    if (!running)
        co_return false;
    const Completer<bool> result = *running;
    const bool ok = co_await result;
    co_return ok;
}

// Wraps body() so that its many early returns share one place that lowers the importing flag. If a
// transition took the claim meanwhile, the coordinator ignores the call.
QCoro::Task<bool> MelvoraSubscriptionImport::run(MelvoraSubscriptionOperation operation)
{
    QPointer<MelvoraSubscriptionImport> self(this);
    auto working = body(operation);
    const bool ok = co_await std::move(working);
    // Every way out lowers the flag this operation raised.
    if (self)
        m_coordinator.setImporting(operation, false);
    co_return ok;
}

QCoro::Task<bool> MelvoraSubscriptionImport::body(MelvoraSubscriptionOperation operation)
{
    QPointer<MelvoraSubscriptionImport> self(this);
    const qint64 epoch = operation.epoch;
    // Has to precede the rest: a later setFailed(operation, true) counts only while this operation
    // holds the claim.
    m_coordinator.setImporting(operation, true);
    m_coordinator.setFailed(operation, false);
    // Read at the start, so the owner written by commit() is the token this import began with,
    // even if the state changes during the download.
    const std::optional<QString> ownerToken = m_auth.state().token;

    // The known user data may be out of date, so it is refreshed once before giving up. A user who
    // still lacks a plan ends the import without raising the failed flag.
    if (melvoraUserLacksPlan(m_auth.state().user, m_clock)) {
        auto refreshing = m_auth.refreshUser();
        co_await std::move(refreshing);
        if (!self || !alive(epoch) || melvoraUserLacksPlan(m_auth.state().user, m_clock))
            co_return false;
    }

    auto fetchingUrl = m_auth.fetchSubscribeUrl(false);
    const std::optional<QString> subscribeUrl = co_await std::move(fetchingUrl);
    // Tested before the result is judged, so an import of an ended session does not report a
    // failure into the next one.
    if (!self || !alive(epoch))
        co_return false;
    if (!subscribeUrl || subscribeUrl->isEmpty()) {
        appLog(u"melvora import: no subscription URL"_s, LogLevel::warning);
        m_coordinator.setFailed(operation, true);
        co_return false;
    }

    auto downloading = m_api.fetchSubscribeBytes(*subscribeUrl);
    const auto download = co_await std::move(downloading);
    if (!self || !alive(epoch))
        co_return false;
    if (!download || !*download) {
        appLog(u"melvora import: the subscription could not be downloaded"_s, LogLevel::warning);
        m_coordinator.setFailed(operation, true);
        co_return false;
    }

    // Stores the address the download reports, which need not be the one that was requested.
    const Profile profile = m_store.newProfile(AppLocalizations::current().mvResidentialIpProfile(), (*download)->url);
    auto preparing = m_store.prepareFile((*download)->bytes);
    const tl::expected<QString, QString> prepared = co_await std::move(preparing);
    if (!self)
        co_return false;
    // A rejected file is only logged; the failed flag is left for a missing address or missing
    // content.
    if (!prepared) {
        appLog(u"melvora import: the core rejected the subscription: "_s + prepared.error(), LogLevel::warning);
        co_return false;
    }
    // Kept apart from the test of `self`, because a prepared file exists from here on and has to
    // be discarded when the session is over.
    if (!alive(epoch)) {
        auto discarding = m_store.discardPreparedFile(*prepared);
        co_await std::move(discarding);
        co_return false;
    }

    auto committing = m_coordinator.runInCommitBarrier(
        [this, epoch, ownerToken, profile, path = *prepared] { return commit(epoch, ownerToken, profile, path); });
    const CommitOutcome outcome = co_await std::move(committing);
    // The profile in use got new content in place: the core takes it, as
    // after a refresh. Done outside the barrier, which guards the stores only.
    if (outcome.committed && outcome.refreshedCurrent && self && alive(epoch)) {
        auto applying = m_store.applyCurrentProfile();
        co_await std::move(applying);
    }
    co_return outcome.committed;
}

// Finds the profile an import may overwrite. If the recorded owner is not this token the answer is
// empty, so another account's profile is not reused. The profile in use wins over the first match,
// and retired ones are passed over.
std::optional<Profile> MelvoraSubscriptionImport::ownProfile(const std::optional<QString> &ownerToken) const
{
    if (!isMelvoraProfileOwner(m_preferences, ownerToken))
        return std::nullopt;
    const std::optional<ProfileId> current = m_store.currentProfileId();
    std::optional<Profile> first;
    for (const Profile &profile : m_store.profiles()) {
        if (!isMelvoraProfile(profile) || m_coordinator.isRetiredProfile(profile.id.value()))
            continue;
        if (current && profile.id == *current)
            return profile;
        if (!first)
            first = profile;
    }
    return first;
}

Profile MelvoraSubscriptionImport::withRememberedSelections(Profile profile) const
{
    const std::optional<QString> stored = m_preferences.getString(QString::fromLatin1(selectionsKey));
    if (!stored)
        return profile;
    // With exceptions turned off, broken text gives a discarded value, which the is_object() test
    // below sorts out.
    const Json memory = Json::parse(stored->toStdString(), nullptr, false);
    // The order matters, as each test makes the next one valid. The fingerprint keeps lines chosen
    // in one subscription out of another.
    if (!memory.is_object() || !memory.contains("subscription") || !memory.at("subscription").is_string()
        || QString::fromStdString(memory.at("subscription").get<std::string>()) != subscriptionFingerprint(profile.url))
        return profile;
    // Merged as JSON so that only the selection fields are replaced; everything else in the new
    // profile stays.
    Json merged = profile.toJson();
    for (const char *field : selectionFields) {
        if (memory.contains(field))
            merged[field] = memory.at(field);
    }
    // A memory that no longer decodes is ignored, not fatal.
    const tl::expected<Profile, QString> restored = Profile::fromJson(merged);
    return restored ? *restored : profile;
}

QCoro::Task<> MelvoraSubscriptionImport::rememberSelections(QList<Profile> candidates)
{
    const QString key = QString::fromLatin1(selectionsKey);
    // Takes the first service profile with a chosen line. clearInBarrier() lists the profiles in
    // memory ahead of the database rows, so the state in memory wins.
    const auto chosen = std::find_if(candidates.cbegin(), candidates.cend(),
        [](const Profile &profile) { return isMelvoraProfile(profile) && !profile.selectedMap->isEmpty(); });
    if (chosen == candidates.cend()) {
        // With no choice to keep, an earlier memory is removed, so it cannot come back with a
        // later import.
        if (m_preferences.containsKey(key)) {
            auto forgetting = m_preferences.remove(key);
            co_await std::move(forgetting);
        }
        co_return;
    }
    const Json fields = chosen->toJson();
    Json memory = Json::object();
    memory["subscription"] = subscriptionFingerprint(chosen->url).toStdString();
    for (const char *field : selectionFields)
        memory[field] = fields.at(field);
    auto writing = m_preferences.setString(key, QString::fromStdString(memory.dump()));
    if (const bool written = co_await std::move(writing); !written)
        appLog(u"melvora clean-up: the chosen lines were not kept"_s, LogLevel::warning);
}

QCoro::Task<MelvoraSubscriptionImport::CommitOutcome> MelvoraSubscriptionImport::commit(
    qint64 epoch, std::optional<QString> ownerToken, Profile profile, QString preparedPath)
{
    QPointer<MelvoraSubscriptionImport> self(this);
    // Asked again because this call may have waited in the barrier behind a clean-up that ended
    // the session.
    if (!alive(epoch)) {
        auto discarding = m_store.discardPreparedFile(preparedPath);
        co_await std::move(discarding);
        co_return CommitOutcome {};
    }
    // The account's own profile takes the new content in place; a first
    // import gets the lines its subscription had before a sign-out.
    const std::optional<Profile> own = ownProfile(ownerToken);
    if (own) {
        const QString url = profile.url;
        // Keeps the id and the user's settings of the existing profile and takes over only the new
        // address.
        profile = *own;
        profile.url = url;
    } else {
        profile = withRememberedSelections(std::move(profile));
    }
    // Handed to the store, which may call it after this object is gone, so it tests the QPointer
    // before using it.
    const auto isAlive = [self, epoch] { return self && self->alive(epoch); };
    auto committing = m_store.commitPreparedFile(profile, preparedPath, isAlive);
    const tl::expected<std::optional<Profile>, QString> committed = co_await std::move(committing);
    if (!self)
        co_return CommitOutcome {};
    if (!committed) {
        appLog(u"melvora import: commit failed: "_s + committed.error(), LogLevel::warning);
        co_return CommitOutcome {};
    }
    // Success without a profile means there is nothing to put in the database, and no error to
    // log.
    if (!*committed)
        co_return CommitOutcome {};
    Profile stored = **committed;
    stored.autoUpdateDuration = autoUpdateInterval;
    const ProfileId newId = stored.id;

    if (!alive(epoch)) {
        // Overtaken between the file and the database: the file goes, or the
        // next clean-up removes it.
        auto discarding = m_store.discardOwnProfileFiles(newId);
        const bool discarded = co_await std::move(discarding);
        // The id is in no list the next clean-up would read, so it is noted here for that clean-up
        // to find.
        if (self && !discarded)
            m_coordinator.rememberPendingCleanup({ newId.value() });
        co_return CommitOutcome {};
    }

    auto putting = m_store.putProfile(stored, isAlive);
    const bool put = co_await std::move(putting);
    if (!self || !put || !alive(epoch))
        co_return CommitOutcome {};
    // Must be worked out before the next line makes the new id current, or it would be true for
    // any existing own profile. body() uses it to decide whether the core has to take the content.
    const bool refreshedCurrent = own && m_store.currentProfileId() == newId;
    m_store.setCurrentProfileId(newId);

    QList<ProfileId> others = serviceProfileIds();
    others.removeAll(newId);
    // Retired before the first deletion, and after the new profile became current, so ownProfile()
    // skips the old ones even if deleting them fails.
    m_coordinator.retireProfiles(rawIds(others));
    for (const ProfileId id : std::as_const(others)) {
        // Each deletion suspends, so the session is tested before the next one and the loop stops
        // once it has ended.
        if (!self || !alive(epoch))
            co_return CommitOutcome {};
        auto deleting = m_store.deleteAccountProfileAndWaitFiles(id, true);
        const bool deleted = co_await std::move(deleting);
        Q_UNUSED(deleted) // retired already: it stays out of every list
    }
    if (!self)
        co_return CommitOutcome {};

    // What a sign-out remembered is used up now, or belongs to another subscription.
    if (const QString key = QString::fromLatin1(selectionsKey); !own && m_preferences.containsKey(key)) {
        auto forgetting = m_preferences.remove(key);
        co_await std::move(forgetting);
        if (!self)
            co_return CommitOutcome {};
    }

    // Without a token there is nothing to fingerprint: the import counts as done and the owner
    // record stays as it was.
    if (!ownerToken || ownerToken->isEmpty())
        co_return CommitOutcome { true, refreshedCurrent };
    if (!alive(epoch))
        co_return CommitOutcome {};
    // Written last, once the profile is stored and current, so the record does not name an owner
    // for a profile that never arrived. A failed write makes the import report false.
    auto writing = m_preferences.setString(QString::fromLatin1(ownerKey), melvoraTokenFingerprint(*ownerToken));
    const bool written = co_await std::move(writing);
    co_return CommitOutcome { written, refreshedCurrent };
}

QCoro::Task<bool> MelvoraSubscriptionImport::clearProfiles()
{
    QPointer<MelvoraSubscriptionImport> self(this);
    // Opened before waiting for the barrier, so the transition already stands while an earlier
    // commit finishes. The barrier keeps the order of submission, so that commit's profile is
    // there when clearInBarrier() looks.
    const std::shared_ptr<TransitionLease> lease = m_auth.beginSessionTransition(&clearProfilesOwner);
    auto clearing = m_coordinator.runInCommitBarrier([this] { return clearInBarrier(); });
    const bool result = co_await std::move(clearing);
    if (!self)
        co_return false;
    // Even if a file or row could not be removed, the profiles leave the list and the current
    // choice before the transition ends.
    if (!result)
        deactivateInMemory();
    m_auth.endSessionTransition(lease, result);
    co_return result;
}

QCoro::Task<bool> MelvoraSubscriptionImport::clearInBarrier()
{
    QPointer<MelvoraSubscriptionImport> self(this);
    auto reading = m_store.readAllProfiles();
    const tl::expected<QList<Profile>, QString> rows = co_await std::move(reading);
    if (!self)
        co_return false;
    bool all = true;
    // The ids come from three places: the profiles in memory, the database rows and the ids left
    // over from earlier attempts. One profile may be in several, hence appendUnique().
    QList<ProfileId> ids = serviceProfileIds();
    if (rows) {
        for (const Profile &row : *rows) {
            if (isMelvoraProfile(row))
                appendUnique(ids, row.id);
        }
    } else {
        appLog(u"melvora clean-up: reading the profiles failed: "_s + rows.error(), LogLevel::warning);
        // A failed read does not stop the clean-up: the ids known otherwise are still deleted, but
        // the result is false.
        all = false;
    }
    for (const qint64 pending : m_coordinator.pendingCleanupIds())
        appendUnique(ids, ProfileId(pending));

    // The lines chosen in the profile that goes now come back when the same
    // subscription is imported again.
    QList<Profile> candidates = m_store.profiles();
    if (rows)
        candidates += *rows;
    auto remembering = rememberSelections(std::move(candidates));
    co_await std::move(remembering);
    if (!self)
        co_return false;

    // Ids stay pending until their deletion is known to have worked.
    m_coordinator.rememberPendingCleanup(rawIds(ids));
    m_coordinator.retireProfiles(rawIds(ids));
    for (const ProfileId id : std::as_const(ids)) {
        auto deleting = m_store.deleteAccountProfileAndWaitFiles(id, false);
        const bool deleted = co_await std::move(deleting);
        if (!self)
            co_return false;
        // One failure does not end the loop; the remaining profiles are still deleted.
        if (!deleted)
            all = false;
    }
    // The owner record goes with the last service profile, not before.
    if (!all)
        co_return false;
    auto removing = m_preferences.remove(QString::fromLatin1(ownerKey));
    const bool removed = co_await std::move(removing);
    if (!self)
        co_return false;
    const bool result = removed;
    // The pending ids are forgotten only when every deletion and the removal of the owner record
    // worked. Otherwise the next clean-up goes through all of them again.
    if (result)
        m_coordinator.clearPendingCleanup();
    co_return result;
}

// The part of a clean-up that cannot wait: it has no co_await, so the profiles are out of use when
// it returns. It covers retired ids as well as service profiles still listed, and it can be called
// repeatedly.
void MelvoraSubscriptionImport::deactivateInMemory()
{
    QList<ProfileId> ids;
    for (const qint64 retired : m_coordinator.retiredProfileIds())
        ids.append(ProfileId(retired));
    for (const ProfileId id : serviceProfileIds())
        appendUnique(ids, id);
    if (ids.isEmpty())
        return;
    m_coordinator.retireProfiles(rawIds(ids));
    for (const ProfileId id : std::as_const(ids))
        m_store.dropFromStateOnly(id);
    // Clears the current choice only when it is one of the dropped profiles; a profile of the
    // user's own stays in use.
    if (const std::optional<ProfileId> current = m_store.currentProfileId(); current && ids.contains(*current))
        m_store.setCurrentProfileId(std::nullopt);
}
