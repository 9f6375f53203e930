/*
 * Moves the WebDAV password between a DAVProps record and the credential store, under a key built
 * from account and address. Loading either moves a password found in the record into the store or
 * fetches the stored one; saving writes or removes the entry and then drops the one of a former
 * target.
 */
#include "settings/DavPasswordStore.h"

#include <QUrl>

#include "common/CommonPrint.h"

using namespace Qt::StringLiterals;

DavPasswordStore::DavPasswordStore(ICredentialStore &store)
    : m_store(store)
{
}

// Example: user "a@b" with uri "c" gives "webdav:a%40b@c", while user "a" with uri "b@c" gives
// "webdav:a@b@c".
QString DavPasswordStore::secretKey(const QString &uri, const QString &user)
{
    // The account is percent-encoded so that an "@" in it cannot make two
    // pairs share a key.
    return u"webdav:"_s + QString::fromLatin1(QUrl::toPercentEncoding(user)) + u'@' + uri;
}

QCoro::Task<DAVProps> DavPasswordStore::load(DAVProps props)
{
    const QString key = secretKey(props.uri, props.user);
    // A password in the record wins over a stored one, which is overwritten without being read.
    if (!props.password.isEmpty()) {
        auto writeSecretTask = m_store.writeSecret(key, props.password);
        const auto moved = co_await std::move(writeSecretTask);
        if (!moved)
            appLog(
                u"WebDAV password could not be moved to the credential store: "_s + moved.error(), LogLevel::warning);
        co_return props;
    }
    auto readSecretTask = m_store.readSecret(key);
    const auto stored = co_await std::move(readSecretTask);
    if (!stored)
        appLog(u"WebDAV password could not be read from the credential store: "_s + stored.error(), LogLevel::warning);
    else
        props.password = stored->value_or(QString());
    co_return props;
}

QCoro::Task<Config> DavPasswordStore::load(Config config)
{
    if (config.davProps) {
        auto loading = load(std::move(*config.davProps));
        config.davProps = co_await std::move(loading);
    }
    co_return config;
}

QCoro::Task<tl::expected<void, QString>> DavPasswordStore::save(DAVProps props, std::optional<DAVProps> previous)
{
    const QString key = secretKey(props.uri, props.user);
    auto saving = props.password.isEmpty() ? m_store.removeSecret(key) : m_store.writeSecret(key, props.password);
    const auto saved = co_await std::move(saving);
    // The old entry goes only after the new one is settled, so a failed write leaves it in place.
    if (!saved || !previous)
        co_return saved;
    // The target moved to another server or account: its old entry is stale.
    const QString previousKey = secretKey(previous->uri, previous->user);
    if (previousKey == key)
        co_return saved;
    auto removeSecretTask = m_store.removeSecret(previousKey);
    auto awaited = co_await std::move(removeSecretTask);
    // A failed removal is reported as an error although the new password is already filed.
    co_return awaited;
}
