#pragma once

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <optional>

/// The system's store for secrets (passwords, tokens), so that they never sit
/// in clear in the client's own files. Keys are the caller's choice.
class ICredentialStore
{
public:
    virtual ~ICredentialStore() = default;

    /// The secret filed under `key`; nothing when none is stored. Fails when
    /// the store cannot be reached or refuses access.
    [[nodiscard]] virtual QCoro::Task<tl::expected<std::optional<QString>, QString>> readSecret(QString key) = 0;

    /// Files `secret` under `key`, replacing what was there.
    [[nodiscard]] virtual QCoro::Task<tl::expected<void, QString>> writeSecret(QString key, QString secret) = 0;

    /// Removes the secret filed under `key`; a key with no secret is no error.
    [[nodiscard]] virtual QCoro::Task<tl::expected<void, QString>> removeSecret(QString key) = 0;
};
