/*
 * Keeps the sign-in state of the app: it restores a stored token, signs in by password,
 * registration or a ready token, and signs out. Each change replaces `m_state` as a whole and goes
 * out through `stateChanged`, while the token store holds the token for the next start. Every new
 * session, sign-out or transition takes a fresh epoch, so work begun earlier can find out that it
 * is stale. Clearing one account's data before another takes over runs through the coordinator's
 * lease and hooks. The coroutines that change state or close a lease after a wait hold a
 * `QPointer` to the notifier and stop when it is gone.
 */
#include "melvora/MelvoraAuth.h"

#include <QCryptographicHash>

#include "common/Clock.h"
#include "common/WithTimeout.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraTokenStore.h"

using namespace Qt::StringLiterals;

namespace
{
    // The owner of the leases the session opens itself.
    const char authLogoutOwner = 0;
}

QString toString(MelvoraAuthStatus status)
{
    return enumText(status);
}

// Hashes the UTF-8 bytes with SHA-256 and writes the 32-byte digest as 64 lowercase hex digits, so
// equal tokens can be matched without showing the token itself. An empty token also yields a full
// digest.
QString melvoraTokenFingerprint(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Without an owner token only the epoch and the signed-in status count. With epoch 5 recorded and
// the session now at 6, the answer is false even if the token is unchanged.
bool MelvoraAuthState::isStillValidFor(qint64 epoch, const std::optional<QString> &ownerToken) const
{
    return sessionEpoch == epoch && status == MelvoraAuthStatus::loggedIn && (!ownerToken || token == ownerToken);
}

MelvoraClientConfigSource::MelvoraClientConfigSource(MelvoraApi &api)
    : m_api(api)
{
}

QCoro::Task<MelvoraClientConfig> MelvoraClientConfigSource::config()
{
    // `join` hands back the completer this call waits on, and `load` is what fulfils it. A path
    // through `load` that skipped `complete` would leave the waiting callers hanging.
    const Completer<MelvoraClientConfig> result
        = m_config.join([this](Completer<MelvoraClientConfig> done) { load(done); });
    MelvoraClientConfig config = co_await result;
    co_return config;
}

QCoro::Task<> MelvoraClientConfigSource::load(Completer<MelvoraClientConfig> done)
{
    auto reading = m_api.getClientConfig();
    const MelvoraClientConfig config = co_await std::move(reading);
    done.complete(config);
}

MelvoraAuthNotifier::MelvoraAuthNotifier(MelvoraApi &api, MelvoraTokenStore &tokens,
    MelvoraSubscriptionCoordinator &coordinator, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_tokens(tokens)
    , m_coordinator(coordinator)
    , m_clock(clock)
{
    // The state stays at restoring until `restore` has an answer from the token store, so
    // listeners can tell "not known yet" from "signed out".
    m_state.status = MelvoraAuthStatus::restoring;
    m_state.sessionEpoch = freshEpoch();
}

MelvoraAuthNotifier::~MelvoraAuthNotifier() = default;

// Increments before returning, so an epoch is not handed out twice by the same notifier.
qint64 MelvoraAuthNotifier::freshEpoch()
{
    return ++m_epochCounter;
}

void MelvoraAuthNotifier::publish(MelvoraAuthState state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}

// Builds the state from scratch, so no user, URL or error of an earlier session carries over. A
// null `bundle` means the account could not be read; the session then starts with the token alone.
// The token write is not awaited: listeners see the session before the store has finished.
void MelvoraAuthNotifier::beginSession(const QString &token, const MelvoraSubscribeBundle *bundle)
{
    MelvoraAuthState next;
    next.status = MelvoraAuthStatus::loggedIn;
    next.token = token;
    if (bundle) {
        next.user = bundle->user;
        next.subscribeUrl = bundle->subscribeUrl;
    }
    next.sessionEpoch = freshEpoch();
    publish(next);
    storeToken(token);
}

// Changes the status only; token, user, epoch and any old error are carried over, which is why
// callers starting a sign-in reset the error themselves.
MelvoraAuthState MelvoraAuthNotifier::copyWith(MelvoraAuthStatus status) const
{
    MelvoraAuthState next = m_state;
    next.status = status;
    return next;
}

void MelvoraAuthNotifier::start()
{
    restore();
}

QCoro::Task<> MelvoraAuthNotifier::restore()
{
    QPointer<MelvoraAuthNotifier> self(this);
    // A keyring that does not answer in time counts as no token; the stored
    // token is left alone.
    auto reading = withTimeout<std::optional<QString>>(
        m_tokens.read(), {}, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, restoreBudget,
        m_clock);
    const std::optional<QString> token = co_await std::move(reading);
    if (!self)
        co_return;
    MelvoraAuthState next;
    if (!token || token->isEmpty()) {
        next.status = MelvoraAuthStatus::loggedOut;
        next.sessionEpoch = freshEpoch();
        publish(next);
        // Completed after `publish`, so whoever waits for the restore finds the settled state.
        m_restored.complete();
        co_return;
    }
    // The token is trusted until the service says otherwise.
    next.status = MelvoraAuthStatus::loggedIn;
    next.token = token;
    next.sessionEpoch = freshEpoch();
    publish(next);
    m_restored.complete();
    // Runs on its own after the session is already published; a slow panel therefore does not hold
    // up the start.
    refreshUser();
}

QCoro::Task<> MelvoraAuthNotifier::refreshUser()
{
    QPointer<MelvoraAuthNotifier> self(this);
    const std::optional<QString> token = m_state.token;
    if (!token)
        co_return;
    auto reading = m_api.getSubscribeBundle(*token);
    const MelvoraExpected<MelvoraSubscribeBundle> bundle = co_await std::move(reading);
    // A sign-out or account switch meanwhile wins.
    if (!self || m_state.status != MelvoraAuthStatus::loggedIn || m_state.token != token)
        co_return;
    // A transport failure says nothing about the token, so the session and its last known user
    // stay.
    if (!bundle)
        co_return;
    // A rejected token arrives as a normal answer with its status, not as an error, so it has to
    // be checked here.
    if (bundle->status == 401 || bundle->status == 403) {
        logout();
        co_return;
    }
    if (!bundle->user)
        co_return;
    // Copies the current state, epoch included: fresher account data does not make it a new
    // session.
    MelvoraAuthState next = m_state;
    next.user = bundle->user;
    next.subscribeUrl = bundle->subscribeUrl;
    publish(next);
}

// Shared by password login and registration. QCoro tasks start eagerly, so the request in `signIn`
// is already under way when this function publishes the signing-in state.
QCoro::Task<bool> MelvoraAuthNotifier::authenticate(QCoro::Task<MelvoraAuthResult> signIn)
{
    QPointer<MelvoraAuthNotifier> self(this);
    MelvoraAuthState starting = copyWith(MelvoraAuthStatus::loggingIn);
    starting.error.reset();
    publish(starting);

    const MelvoraAuthResult result = co_await std::move(signIn);
    if (!self)
        co_return false;
    if (!result.token) {
        MelvoraAuthState refused = copyWith(MelvoraAuthStatus::loggedOut);
        refused.error = result.error;
        publish(refused);
        co_return false;
    }
    auto reading = m_api.getSubscribeBundle(*result.token);
    const MelvoraExpected<MelvoraSubscribeBundle> bundle = co_await std::move(reading);
    if (!self)
        co_return false;
    // The token was just issued, so a failed account read does not undo the sign-in; the user and
    // URL are simply left empty.
    beginSession(*result.token, bundle ? &*bundle : nullptr);
    co_return true;
}

QCoro::Task<bool> MelvoraAuthNotifier::login(QString email, QString password)
{
    auto signingIn = authenticate(m_api.login(std::move(email), std::move(password)));
    const bool ok = co_await std::move(signingIn);
    co_return ok;
}

QCoro::Task<bool> MelvoraAuthNotifier::registerAccount(
    QString email, QString password, QString inviteCode, QString emailCode, std::optional<QString> captchaToken)
{
    auto signingUp = authenticate(m_api.registerAccount(
        std::move(email), std::move(password), std::move(inviteCode), std::move(emailCode), std::move(captchaToken)));
    const bool ok = co_await std::move(signingUp);
    co_return ok;
}

QCoro::Task<bool> MelvoraAuthNotifier::sendEmailVerify(QString email, std::optional<QString> captchaToken)
{
    auto sending = m_api.sendEmailVerify(std::move(email), std::move(captchaToken));
    const bool ok = co_await std::move(sending);
    co_return ok;
}

// Signs in with a token obtained elsewhere. An empty token is refused before any state changes,
// and the token already in use skips the clean-up, since no other account's data is involved.
QCoro::Task<bool> MelvoraAuthNotifier::loginWithToken(QString token)
{
    QPointer<MelvoraAuthNotifier> self(this);
    if (token.isEmpty())
        co_return false;

    if (m_state.status == MelvoraAuthStatus::loggedIn && m_state.token && *m_state.token != token) {
        // Another account is signed in: clear it first, or keep it.
        const std::shared_ptr<TransitionLease> lease = m_coordinator.beginSessionTransition(&authLogoutOwner);
        if (m_coordinator.onTransitionStart)
            m_coordinator.onTransitionStart();
        bool cleaned = true;
        if (m_coordinator.onTransitionCleanup) {
            auto cleaning = m_coordinator.onTransitionCleanup();
            cleaned = co_await std::move(cleaning);
        }
        if (!self)
            co_return false;
        // The lease is closed with the outcome before the result is judged, so a failed clean-up
        // does not leave it open.
        m_coordinator.endSessionTransition(lease, cleaned);
        if (!cleaned) {
            MelvoraAuthState kept = copyWith(MelvoraAuthStatus::loggedIn);
            kept.error = AppLocalizations::current().mvWebLoginCleanupFailed();
            publish(kept);
            co_return false;
        }
    }

    MelvoraAuthState starting = copyWith(MelvoraAuthStatus::loggingIn);
    starting.error.reset();
    publish(starting);

    auto reading = m_api.getSubscribeBundle(token);
    const MelvoraExpected<MelvoraSubscribeBundle> bundle = co_await std::move(reading);
    if (!self)
        co_return false;
    // Only an explicit 401 or 403 rejects the token. When the panel cannot be reached, `bundle`
    // holds an error and the sign-in goes on without account data.
    if (bundle && (bundle->status == 401 || bundle->status == 403)) {
        MelvoraAuthState expired = copyWith(MelvoraAuthStatus::loggedOut);
        expired.error = AppLocalizations::current().mvSessionExpiredSignInAgain();
        publish(expired);
        co_return false;
    }
    beginSession(token, bundle ? &*bundle : nullptr);
    co_return true;
}

// Exchanges the code and looks up the email without publishing a state or storing the token, so
// the current session is untouched. The token goes back to the caller even when the email could
// not be read.
QCoro::Task<MelvoraWebLoginPeek> MelvoraAuthNotifier::peekWebLogin(QString code)
{
    auto exchanging = m_api.exchangeWebLoginCode(std::move(code));
    const MelvoraAuthResult result = co_await std::move(exchanging);
    if (!result.token)
        co_return MelvoraWebLoginPeek { std::nullopt, result.error, std::nullopt };
    auto reading = m_api.getSubscribeBundle(*result.token);
    const MelvoraExpected<MelvoraSubscribeBundle> bundle = co_await std::move(reading);
    std::optional<QString> email;
    if (bundle && bundle->user)
        email = bundle->user->email;
    co_return MelvoraWebLoginPeek { email, std::nullopt, result.token };
}

// Answers from the state unless a refresh is forced or no URL is known. A fetched URL is returned
// but not put into the state; a failed read and an answer without a URL both give nothing.
QCoro::Task<std::optional<QString>> MelvoraAuthNotifier::fetchSubscribeUrl(bool forceRefresh)
{
    if (!forceRefresh && m_state.subscribeUrl && !m_state.subscribeUrl->isEmpty())
        co_return m_state.subscribeUrl;
    if (!m_state.token)
        co_return std::nullopt;
    auto reading = m_api.getSubscribeUrl(*m_state.token);
    const MelvoraExpected<std::optional<QString>> url = co_await std::move(reading);
    co_return url ? *url : std::nullopt;
}

// Drops the stored token and publishes the signed-out state before any clean-up, so work tagged
// with the old epoch already counts as stale while data is being cleared.
void MelvoraAuthNotifier::logout()
{
    m_tokens.remove();
    MelvoraAuthState next;
    next.status = MelvoraAuthStatus::loggedOut;
    next.sessionEpoch = freshEpoch();
    publish(next);

    if (m_coordinator.openLease()) {
        // The caller's own transition does the clean-up.
        if (m_coordinator.onTransitionStart)
            m_coordinator.onTransitionStart();
        return;
    }
    const std::shared_ptr<TransitionLease> lease = m_coordinator.beginSessionTransition(&authLogoutOwner);
    if (m_coordinator.onTransitionStart)
        m_coordinator.onTransitionStart();
    finishLogoutFallbackCleanup(lease);
}

// Takes the lease by value to keep it alive across the wait. With no clean-up hook set, the
// transition counts as clean. The end hook runs after the lease is closed, whether or not the
// clean-up succeeded.
QCoro::Task<> MelvoraAuthNotifier::finishLogoutFallbackCleanup(std::shared_ptr<TransitionLease> lease)
{
    QPointer<MelvoraAuthNotifier> self(this);
    bool cleaned = true;
    if (m_coordinator.onTransitionCleanup) {
        auto cleaning = m_coordinator.onTransitionCleanup();
        cleaned = co_await std::move(cleaning);
    }
    if (!self)
        co_return;
    m_coordinator.endSessionTransition(lease, cleaned);
    if (m_coordinator.onTransitionEnd)
        m_coordinator.onTransitionEnd();
}

// Opens the lease first, so listeners reacting to the new state find the transition already
// running. Only the epoch changes: the user stays signed in, but checks made with the earlier
// epoch now fail.
std::shared_ptr<TransitionLease> MelvoraAuthNotifier::beginSessionTransition(const void *owner)
{
    const std::shared_ptr<TransitionLease> lease = m_coordinator.beginSessionTransition(owner);
    MelvoraAuthState next = m_state;
    next.sessionEpoch = freshEpoch();
    publish(next);
    return lease;
}

void MelvoraAuthNotifier::endSessionTransition(const std::shared_ptr<TransitionLease> &lease, bool ok)
{
    m_coordinator.endSessionTransition(lease, ok);
}

QCoro::Task<> MelvoraAuthNotifier::storeToken(QString token)
{
    auto writing = m_tokens.write(std::move(token));
    co_await std::move(writing);
}
