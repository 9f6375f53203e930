#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <tl/expected.hpp>

#include "models/Profile.h"

class Clock;
class MelvoraApi;
class MelvoraAuthNotifier;
class MelvoraSubscriptionCoordinator;
class Preferences;
struct MelvoraSubscriptionOperation;

/// What the service-subscription import does to the client's profiles: the
/// profile list and current profile, profile files and the database rows.
class IMelvoraProfileStore
{
public:
    using AliveCheck = std::function<bool()>;

    virtual ~IMelvoraProfileStore() = default;

    /// The published profile list, in order.
    [[nodiscard]] virtual QList<Profile> profiles() const = 0;
    /// Completes once the list holds what the database stores (at start it
    /// is read in the background).
    [[nodiscard]] virtual QCoro::Task<> profilesLoaded() { co_return; }
    [[nodiscard]] virtual std::optional<ProfileId> currentProfileId() const = 0;
    virtual void setCurrentProfileId(std::optional<ProfileId> id) = 0;
    /// A new profile under a fresh id, updated every 24 hours.
    [[nodiscard]] virtual Profile newProfile(const QString &label, const QString &url) = 0;

    /// Checks the content with the core; the path of a temporary file
    /// holding it, or the core's message.
    [[nodiscard]] virtual QCoro::Task<tl::expected<QString, QString>> prepareFile(QByteArray content) = 0;
    /// The committed profile; nothing when `alive` said no. The temporary
    /// file is gone afterwards either way.
    [[nodiscard]] virtual QCoro::Task<tl::expected<std::optional<Profile>, QString>> commitPreparedFile(
        Profile profile, QString preparedPath, AliveCheck alive)
        = 0;
    virtual QCoro::Task<> discardPreparedFile(QString preparedPath) = 0;
    /// Stored in the list and the database.
    [[nodiscard]] virtual QCoro::Task<bool> putProfile(Profile profile, AliveCheck alive) = 0;
    /// Out of the published list only.
    virtual void dropFromStateOnly(ProfileId id) = 0;
    /// Every profile row of the database.
    [[nodiscard]] virtual QCoro::Task<tl::expected<QList<Profile>, QString>> readAllProfiles() = 0;
    /// The profile out of the list and the database, its files removed and
    /// the core told; another profile becomes current when it was current.
    [[nodiscard]] virtual QCoro::Task<bool> deleteAccountProfileAndWaitFiles(ProfileId id, bool resyncOnFailure) = 0;
    /// The profile's files removed and the core told; list and database untouched.
    [[nodiscard]] virtual QCoro::Task<bool> discardOwnProfileFiles(ProfileId id) = 0;
    /// The current profile's file has new content: the core takes it.
    virtual QCoro::Task<> applyCurrentProfile() = 0;
};

/// A profile whose URL is on a service domain.
[[nodiscard]] bool isMelvoraProfile(const Profile &profile);

/// Whether `newUrl` is a new classic subscription of the service: an https
/// URL on port 443 of a service host, without user information or fragment,
/// carrying a valid subscription token that differs from `oldUrl`'s.
[[nodiscard]] bool isNewClassicSubscription(const QString &oldUrl, const QString &newUrl);

/// Whether the service profile's owner record in `preferences` names `token`.
[[nodiscard]] bool isMelvoraProfileOwner(const Preferences &preferences, const std::optional<QString> &token);

/// Turns the signed-in account's subscription into the one service profile,
/// and removes the service profiles when a session ends. Runs under the
/// subscription coordinator: admitted outside transitions, one import per
/// session epoch, commits one at a time; every step re-checks the session.
/// A new import of the account whose profile is installed refreshes that
/// profile in place (its name, lines and groups stay); after a sign-out the
/// same subscription gets its chosen lines back.
class MelvoraSubscriptionImport final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraSubscriptionImport)

public:
    /// Holds the fingerprint of the token the service profile was installed
    /// under (never the token itself).
    static constexpr auto ownerKey = "melvora_profile_owner";
    /// Holds the lines chosen in the service profile a sign-out removed, with
    /// the fingerprint of its subscription, until that subscription is
    /// imported again (or another one is).
    static constexpr auto selectionsKey = "melvora_profile_selections";
    static constexpr std::chrono::hours autoUpdateInterval { 1 };

    MelvoraSubscriptionImport(MelvoraAuthNotifier &auth, MelvoraApi &api, MelvoraSubscriptionCoordinator &coordinator,
        IMelvoraProfileStore &store, Preferences &preferences, Clock &clock, QObject *parent = nullptr);
    ~MelvoraSubscriptionImport() override;

    /// True when the service profile was installed for the session current
    /// at the call; joins an import running for the same session.
    [[nodiscard]] QCoro::Task<bool> importSubscription();
    /// True when every service profile and the owner record were removed.
    /// Never throws.
    [[nodiscard]] QCoro::Task<bool> clearProfiles();
    /// Installs the coordinator's transition hooks (once; later calls keep them).
    void installSessionFallback();
    /// The owner record equals the signed-in token.
    [[nodiscard]] QCoro::Task<bool> profileOwnedByCurrentToken();
    /// A profile in the list has a URL on a current service domain.
    [[nodiscard]] bool hasCurrentDomainProfile() const;
    /// Completes once the profile list holds what the database stores.
    [[nodiscard]] QCoro::Task<> profilesLoaded();

    [[nodiscard]] bool importing() const;
    [[nodiscard]] bool importFailed() const;

Q_SIGNALS:
    void importingChanged(bool importing);
    /// The last import failed, or a new one or the end of the session cleared that.
    void importFailedChanged(bool failed);

private:
    /// What a commit did: whether it installed the profile, and whether the
    /// profile was already the current one (its new content still needs applying).
    struct CommitOutcome
    {
        bool committed = false;
        bool refreshedCurrent = false;
    };

    QCoro::Task<bool> run(MelvoraSubscriptionOperation operation);
    QCoro::Task<bool> body(MelvoraSubscriptionOperation operation);
    QCoro::Task<CommitOutcome> commit(
        qint64 epoch, std::optional<QString> ownerToken, Profile profile, QString preparedPath);
    QCoro::Task<bool> clearInBarrier();
    [[nodiscard]] bool alive(qint64 epoch) const;
    void deactivateInMemory();
    [[nodiscard]] QList<ProfileId> serviceProfileIds() const;
    /// The installed service profile of the account signed in under
    /// `ownerToken`, to refresh in place; nothing for another account.
    [[nodiscard]] std::optional<Profile> ownProfile(const std::optional<QString> &ownerToken) const;
    /// `profile` with the lines remembered at the last sign-out, when they
    /// belong to its subscription.
    [[nodiscard]] Profile withRememberedSelections(Profile profile) const;
    QCoro::Task<> rememberSelections(QList<Profile> candidates);

    MelvoraAuthNotifier &m_auth;
    MelvoraApi &m_api;
    MelvoraSubscriptionCoordinator &m_coordinator;
    IMelvoraProfileStore &m_store;
    Preferences &m_preferences;
    Clock &m_clock;
    bool m_hooksInstalled = false;
    /// Last announced through importingChanged() and importFailedChanged().
    bool m_importing = false;
    bool m_failed = false;
};
