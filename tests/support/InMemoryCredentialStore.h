#pragma once

#include <QHash>
#include <QString>

#include "settings/credentials/ICredentialStore.h"

/// A credential store in memory for tests. Reads, writes and removals can be
/// made to fail, as with a locked or missing keyring.
class InMemoryCredentialStore final : public ICredentialStore
{
public:
    QCoro::Task<tl::expected<std::optional<QString>, QString>> readSecret(QString key) override
    {
        ++m_reads;
        if (m_failReads)
            co_return tl::unexpected(QStringLiteral("keyring locked"));
        const auto it = m_secrets.constFind(key);
        co_return it == m_secrets.cend() ? std::nullopt : std::optional<QString>(*it);
    }

    QCoro::Task<tl::expected<void, QString>> writeSecret(QString key, QString secret) override
    {
        if (m_failWrites)
            co_return tl::unexpected(QStringLiteral("keyring locked"));
        m_secrets.insert(key, secret);
        co_return tl::expected<void, QString> {};
    }

    QCoro::Task<tl::expected<void, QString>> removeSecret(QString key) override
    {
        if (m_failWrites)
            co_return tl::unexpected(QStringLiteral("keyring locked"));
        m_secrets.remove(key);
        co_return tl::expected<void, QString> {};
    }

    /// Every stored secret by key.
    [[nodiscard]] const QHash<QString, QString> &secrets() const { return m_secrets; }
    void setSecret(const QString &key, const QString &secret) { m_secrets.insert(key, secret); }

    void setFailReads(bool fail) { m_failReads = fail; }
    /// Also makes removals fail.
    void setFailWrites(bool fail) { m_failWrites = fail; }
    [[nodiscard]] int readCount() const { return m_reads; }

private:
    QHash<QString, QString> m_secrets;
    bool m_failReads = false;
    bool m_failWrites = false;
    int m_reads = 0;
};
