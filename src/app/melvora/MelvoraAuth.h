#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "common/SharedLoad.h"
#include "enum/EnumTraits.h"
#include "melvora/MelvoraAccountModels.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"

class Clock;
class MelvoraApi;
class MelvoraTokenStore;
struct MelvoraSubscribeBundle;

MELVORA_ENUM(MelvoraAuthStatus, restoring, loggedOut, loggingIn, loggedIn)

/// "MelvoraAuthStatus." followed by the value name.
[[nodiscard]] QString toString(MelvoraAuthStatus status);

/// SHA-256 of the token as lower-case hex: what records that name the account
/// that owns something keep instead of the token.
[[nodiscard]] QString melvoraTokenFingerprint(const QString &token);

/// The signed-in session as published. A state with another token is always
/// built anew, with a fresh epoch.
struct MelvoraAuthState
{
    MelvoraAuthStatus status = MelvoraAuthStatus::restoring;
    std::optional<QString> token;
    std::optional<MelvoraUser> user;
    std::optional<QString> subscribeUrl;
    std::optional<QString> error;
    qint64 sessionEpoch = 0;

    /// The same session, signed in, and (when given) for the owner token.
    [[nodiscard]] bool isStillValidFor(qint64 epoch, const std::optional<QString> &ownerToken = std::nullopt) const;

    bool operator==(const MelvoraAuthState &) const = default;
};

/// What peekWebLogin found: the account's e-mail, an error text, the token.
struct MelvoraWebLoginPeek
{
    std::optional<QString> email;
    std::optional<QString> error;
    std::optional<QString> token;

    bool operator==(const MelvoraWebLoginPeek &) const = default;
};

/// The panel's guest configuration, asked for once on first use and kept for
/// the process.
class MelvoraClientConfigSource final
{
public:
    explicit MelvoraClientConfigSource(MelvoraApi &api);
    MelvoraClientConfigSource(const MelvoraClientConfigSource &) = delete;
    MelvoraClientConfigSource &operator=(const MelvoraClientConfigSource &) = delete;

    [[nodiscard]] QCoro::Task<MelvoraClientConfig> config();

private:
    QCoro::Task<> load(Completer<MelvoraClientConfig> done);

    MelvoraApi &m_api;
    SharedLoad<MelvoraClientConfig> m_config;
};

/// The single owner of the service session: restore, sign-in, sign-up,
/// sign-in with a token, refresh and sign-out. Every new session and every
/// transition takes a fresh, never reused epoch; long-running work compares
/// it to tell whether its session is still current.
class MelvoraAuthNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraAuthNotifier)

public:
    /// How long the stored token may take to read at start.
    static constexpr std::chrono::milliseconds restoreBudget { 5000 };

    /// Builds the `restoring` state (epoch 1 in a new process); start()
    /// begins the restore.
    MelvoraAuthNotifier(MelvoraApi &api, MelvoraTokenStore &tokens, MelvoraSubscriptionCoordinator &coordinator,
        Clock &clock, QObject *parent = nullptr);
    ~MelvoraAuthNotifier() override;

    [[nodiscard]] const MelvoraAuthState &state() const { return m_state; }

    /// Starts restoring the stored session without waiting for it.
    void start();

    QCoro::Task<> refreshUser();
    QCoro::Task<bool> login(QString email, QString password);
    QCoro::Task<bool> registerAccount(
        QString email, QString password, QString inviteCode, QString emailCode, std::optional<QString> captchaToken);
    QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken);
    QCoro::Task<bool> loginWithToken(QString token);
    QCoro::Task<MelvoraWebLoginPeek> peekWebLogin(QString code);
    QCoro::Task<std::optional<QString>> fetchSubscribeUrl(bool forceRefresh = false);
    /// Signs out at once; the clean-up runs on.
    void logout();
    std::shared_ptr<TransitionLease> beginSessionTransition(const void *owner);
    void endSessionTransition(const std::shared_ptr<TransitionLease> &lease, bool ok);

    /// Completes when the restore has published its result.
    [[nodiscard]] Completer<> restored() const { return m_restored; }

Q_SIGNALS:
    void stateChanged(const MelvoraAuthState &state);

private:
    QCoro::Task<> restore();
    QCoro::Task<bool> authenticate(QCoro::Task<MelvoraAuthResult> signIn);
    QCoro::Task<> finishLogoutFallbackCleanup(std::shared_ptr<TransitionLease> lease);
    QCoro::Task<> storeToken(QString token);
    qint64 freshEpoch();
    void publish(MelvoraAuthState state);
    /// Publishes a new signed-in session for `token`, with the account and
    /// subscription of `bundle` (null when it did not come), and stores the token.
    void beginSession(const QString &token, const MelvoraSubscribeBundle *bundle);
    MelvoraAuthState copyWith(MelvoraAuthStatus status) const;

    MelvoraApi &m_api;
    MelvoraTokenStore &m_tokens;
    MelvoraSubscriptionCoordinator &m_coordinator;
    Clock &m_clock;
    qint64 m_epochCounter = 0;
    MelvoraAuthState m_state;
    Completer<> m_restored;
};
