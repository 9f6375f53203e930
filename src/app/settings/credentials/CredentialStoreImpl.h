#pragma once

#include <QString>

#include "settings/credentials/ICredentialStore.h"

/// The system keyring (the login keychain on macOS, the Secret Service on
/// Linux). There is deliberately no plain-text fallback: without a keyring
/// every call fails and the caller decides what to do without the secret.
class CredentialStoreImpl final : public ICredentialStore
{
public:
    /// Secrets are filed under `service`, the client's bundle identifier by default.
    explicit CredentialStoreImpl(QString service = QStringLiteral("com.melvora.app"));

    [[nodiscard]] QCoro::Task<tl::expected<std::optional<QString>, QString>> readSecret(QString key) override;
    [[nodiscard]] QCoro::Task<tl::expected<void, QString>> writeSecret(QString key, QString secret) override;
    [[nodiscard]] QCoro::Task<tl::expected<void, QString>> removeSecret(QString key) override;

private:
    QString m_service;
};
