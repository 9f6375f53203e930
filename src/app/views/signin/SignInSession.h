#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "melvora/MelvoraAccountModels.h"
#include "melvora/MelvoraAuth.h"

class MelvoraPanelHosts;

/// What the sign-in page needs of the service session; tests put a fake in
/// its place.
class SignInSession : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignInSession)

public:
    explicit SignInSession(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    [[nodiscard]] virtual MelvoraAuthStatus status() const = 0;
    /// The text of the last failed sign-in, already localized.
    [[nodiscard]] virtual std::optional<QString> error() const = 0;
    /// The guest configuration once it has been read.
    [[nodiscard]] virtual std::optional<MelvoraClientConfig> currentClientConfig() const = 0;
    /// Reads the guest configuration (the defaults when the panel cannot be reached).
    [[nodiscard]] virtual QCoro::Task<MelvoraClientConfig> clientConfig() = 0;
    /// The panel bases in the order requests try them.
    [[nodiscard]] virtual QStringList panelBases() const = 0;

    [[nodiscard]] virtual QCoro::Task<bool> login(QString email, QString password) = 0;
    [[nodiscard]] virtual QCoro::Task<bool> registerAccount(
        QString email, QString password, QString inviteCode, QString emailCode, std::optional<QString> captchaToken)
        = 0;
    [[nodiscard]] virtual QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken) = 0;
    [[nodiscard]] virtual QCoro::Task<bool> loginWithToken(QString token) = 0;

Q_SIGNALS:
    void statusChanged();
    void clientConfigChanged();
};

/// The session of the client: the sign-in notifier, the guest configuration
/// and the panel hosts.
class MelvoraSignInSession final : public SignInSession
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraSignInSession)

public:
    MelvoraSignInSession(MelvoraAuthNotifier &auth, MelvoraClientConfigSource &config, MelvoraPanelHosts &hosts,
        QObject *parent = nullptr);

    [[nodiscard]] MelvoraAuthStatus status() const override;
    [[nodiscard]] std::optional<QString> error() const override;
    [[nodiscard]] std::optional<MelvoraClientConfig> currentClientConfig() const override { return m_config; }
    [[nodiscard]] QCoro::Task<MelvoraClientConfig> clientConfig() override;
    [[nodiscard]] QStringList panelBases() const override;

    [[nodiscard]] QCoro::Task<bool> login(QString email, QString password) override;
    [[nodiscard]] QCoro::Task<bool> registerAccount(QString email, QString password, QString inviteCode,
        QString emailCode, std::optional<QString> captchaToken) override;
    [[nodiscard]] QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken) override;
    [[nodiscard]] QCoro::Task<bool> loginWithToken(QString token) override;

private:
    MelvoraAuthNotifier &m_auth;
    MelvoraClientConfigSource &m_configSource;
    MelvoraPanelHosts &m_hosts;
    std::optional<MelvoraClientConfig> m_config;
    MelvoraAuthStatus m_lastStatus;
};
