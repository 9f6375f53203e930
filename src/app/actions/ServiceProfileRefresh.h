#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "models/Ids.h"
#include "models/Profile.h"

class AppPath;
class Clock;
class GlobalState;
class MelvoraAuthNotifier;
class MelvoraSubscriptionCoordinator;
class Preferences;
class ProfilesAction;

/// What the refresh needs of the signed-in service session.
class RefreshSession
{
public:
    virtual ~RefreshSession() = default;

    [[nodiscard]] virtual qint64 sessionEpoch() const = 0;
    [[nodiscard]] virtual bool loggedIn() const = 0;
    /// Whether the stored owner of the service profile is the signed-in account.
    virtual QCoro::Task<bool> profileOwnedByCurrentToken() = 0;
    /// The account's subscription URL, asked of the panel again when `forceRefresh`.
    virtual QCoro::Task<std::optional<QString>> fetchSubscribeUrl(bool forceRefresh) = 0;
};

/// What the refresh needs of the subscription coordinator.
class RefreshCoordinator
{
public:
    virtual ~RefreshCoordinator() = default;

    [[nodiscard]] virtual bool isRetiredProfile(qint64 profileId) const = 0;
    [[nodiscard]] virtual bool admissionOpen() const = 0;
    /// Runs `step` after every commit submitted before it has ended.
    virtual QCoro::Task<bool> runInCommitBarrier(std::function<QCoro::Task<bool>()> step) = 0;
};

/// Content a panel host delivered, and the URL that served it.
struct ServiceDownload
{
    QByteArray bytes;
    QString url;
};

/// Refreshes the service's own subscription profile: the session, the
/// coordinator and the user may all move on while the download runs, so the
/// new content is written in two phases and committed only while the
/// session, the profile and this refresh are all still current.
class ServiceProfileRefresh final
{
public:
    struct Dependencies
    {
        GlobalState &global;
        ProfilesAction &profiles;
        RefreshSession &session;
        RefreshCoordinator &coordinator;
        const AppPath &paths;
        Clock &clock;
        /// Tries each panel host; nothing when none delivered content.
        std::function<QCoro::Task<tl::expected<std::optional<ServiceDownload>, QString>>(QString url)> download;
        /// Whether a URL lies on one of the service's hosts.
        std::function<bool(const QString &url)> isServiceUrl;
        /// Applies the current profile (forced, silent); whether it worked.
        std::function<QCoro::Task<bool>()> applyProfile {};
        /// Ends the session (the setup action's stop).
        std::function<QCoro::Task<>()> disconnect {};
    };

    explicit ServiceProfileRefresh(Dependencies dependencies);

    /// True when `newUrl` is a well-formed subscription URL of the service
    /// (https, port 443, no user or fragment, a valid token) whose token
    /// differs from the one in `oldUrl`.
    [[nodiscard]] static bool isNewClassicSubscription(const QString &oldUrl, const QString &newUrl);

    /// True when new content was committed (and, for the current profile,
    /// applied); false in every other case, failures included.
    QCoro::Task<bool> refreshMelvoraProfile(Profile profile, bool showLoading = false);
    /// True when the record was removed from the database and the files too.
    QCoro::Task<bool> deleteAccountProfileAndWaitFiles(ProfileId profileId, bool resyncOnFailure = true);
    /// Removes the profile's files only; whether that worked.
    QCoro::Task<bool> discardOwnProfileFiles(ProfileId profileId);

    /// The automatic update pass's refresh: a failure as a text; without a
    /// service session (`refresh` null) the profile is left as it is.
    static QCoro::Task<tl::expected<void, QString>> refreshForPass(ServiceProfileRefresh *refresh, Profile profile);

private:
    struct Captured
    {
        Profile profile;
        qint64 epoch = 0;
        qint64 revision = 0;
    };

    qint64 nextRefreshRevision(ProfileId profileId);
    [[nodiscard]] bool alive(const Captured &captured) const;
    [[nodiscard]] bool stillOwned(const Captured &captured) const;
    [[nodiscard]] bool isLatest(const Captured &captured) const;
    [[nodiscard]] bool commitStillValid(const Captured &captured) const;
    [[nodiscard]] bool isCurrentProfile(const Captured &captured) const;

    QCoro::Task<bool> refreshSteps(Captured captured);
    QCoro::Task<std::optional<ServiceDownload>> fetchFreshAddress(Captured captured);
    QCoro::Task<bool> commitStep(Captured captured, Profile refreshed, QString prepared);
    /// The refreshed record, stored unless the refresh was overtaken.
    QCoro::Task<bool> storeRefreshed(Captured captured, Profile committed);

    Dependencies m_deps;
    QHash<qint64, qint64> m_refreshRevision;
    qint64 m_revisionCounter = 0;
};

/// The session as the service's sign-in notifier publishes it.
class MelvoraRefreshSession final : public RefreshSession
{
public:
    MelvoraRefreshSession(MelvoraAuthNotifier &auth, Preferences &preferences);

    [[nodiscard]] qint64 sessionEpoch() const override;
    [[nodiscard]] bool loggedIn() const override;
    QCoro::Task<bool> profileOwnedByCurrentToken() override;
    QCoro::Task<std::optional<QString>> fetchSubscribeUrl(bool forceRefresh) override;

private:
    MelvoraAuthNotifier &m_auth;
    Preferences &m_preferences;
};

/// The service's subscription coordinator.
class MelvoraRefreshCoordinator final : public RefreshCoordinator
{
public:
    explicit MelvoraRefreshCoordinator(MelvoraSubscriptionCoordinator &coordinator);

    [[nodiscard]] bool isRetiredProfile(qint64 profileId) const override;
    [[nodiscard]] bool admissionOpen() const override;
    QCoro::Task<bool> runInCommitBarrier(std::function<QCoro::Task<bool>()> step) override;

private:
    MelvoraSubscriptionCoordinator &m_coordinator;
};
