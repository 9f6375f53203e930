/*
 * Adapts the auth notifier, the guest configuration source and the panel hosts to the interface
 * the sign-in page uses. Status and error are read through on each call; the last status and
 * configuration are kept to tell whether a change signal is due. All three objects are held by
 * reference and must outlive the session.
 */
#include "views/signin/SignInSession.h"

#include <QPointer>

#include "melvora/MelvoraPanelHosts.h"

MelvoraSignInSession::MelvoraSignInSession(
    MelvoraAuthNotifier &auth, MelvoraClientConfigSource &config, MelvoraPanelHosts &hosts, QObject *parent)
    : SignInSession(parent)
    , m_auth(auth)
    , m_configSource(config)
    , m_hosts(hosts)
    , m_lastStatus(auth.state().status)
{
    connect(&m_auth, &MelvoraAuthNotifier::stateChanged, this, [this](const MelvoraAuthState &state) {
        if (state.status == m_lastStatus)
            return;
        // Stored before the signal, so a nested state change raised by a slot is compared with the
        // new status.
        m_lastStatus = state.status;
        Q_EMIT statusChanged();
    });
}

MelvoraAuthStatus MelvoraSignInSession::status() const
{
    return m_auth.state().status;
}

std::optional<QString> MelvoraSignInSession::error() const
{
    return m_auth.state().error;
}

QCoro::Task<MelvoraClientConfig> MelvoraSignInSession::clientConfig()
{
    // The session may be deleted while the read is suspended; after the co_await it is reached
    // only through this guard, and the caller still gets its configuration.
    const QPointer<MelvoraSignInSession> self(this);
    auto reading = m_configSource.config();
    MelvoraClientConfig config = co_await std::move(reading);
    // An empty optional equals no configuration, so the first read signals even when it brings the
    // defaults.
    if (self && !(self->m_config == config)) {
        self->m_config = config;
        Q_EMIT self->clientConfigChanged();
    }
    co_return config;
}

QStringList MelvoraSignInSession::panelBases() const
{
    return m_hosts.hosts();
}

QCoro::Task<bool> MelvoraSignInSession::login(QString email, QString password)
{
    return m_auth.login(std::move(email), std::move(password));
}

QCoro::Task<bool> MelvoraSignInSession::registerAccount(
    QString email, QString password, QString inviteCode, QString emailCode, std::optional<QString> captchaToken)
{
    return m_auth.registerAccount(
        std::move(email), std::move(password), std::move(inviteCode), std::move(emailCode), std::move(captchaToken));
}

QCoro::Task<bool> MelvoraSignInSession::sendEmailVerify(QString email, std::optional<QString> captchaToken)
{
    return m_auth.sendEmailVerify(std::move(email), std::move(captchaToken));
}

QCoro::Task<bool> MelvoraSignInSession::loginWithToken(QString token)
{
    return m_auth.loginWithToken(std::move(token));
}
