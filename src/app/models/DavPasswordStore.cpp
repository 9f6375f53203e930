/*
 * Keeps the WebDAV password in the credential store and the rest of the settings outside it.
 * Loading fills the password in from the store, or moves one that the settings still carry into
 * it. Saving writes or removes the entry, then drops the entry of a previous target. Both
 * directions find an entry through the key built from address and account.
 */
#include "models/DavPasswordStore.h"

#include <QUrl>

#include "common/CommonPrint.h"

using namespace Qt::StringLiterals;

DavPasswordStore::DavPasswordStore(ICredentialStore &store)
    : m_store(store)
{
}

QString DavPasswordStore::secretKey(const QString &uri, const QString &user)
{
    // The account is percent-encoded so that an "@" in it cannot make two
    // pairs share a key.
    return u"webdav:"_s + QString::fromLatin1(QUrl::toPercentEncoding(user)) + u'@' + uri;
}

QCoro::Task<DAVProps> DavPasswordStore::load(DAVProps props)
{
    const QString key = secretKey(props.uri, props.user);
    // A failed move is only logged: the password stays in the returned props, so this load still
    // yields it.
    if (!props.password.isEmpty()) {
        const auto moved = co_await m_store.writeSecret(key, props.password);
        if (!moved)
            appLog(
                u"WebDAV password could not be moved to the credential store: "_s + moved.error(), LogLevel::warning);
        co_return props;
    }
    const auto stored = co_await m_store.readSecret(key);
    if (!stored)
        appLog(u"WebDAV password could not be read from the credential store: "_s + stored.error(), LogLevel::warning);
    else
        props.password = stored->value_or(QString());
    co_return props;
}

QCoro::Task<Config> DavPasswordStore::load(Config config)
{
    if (config.davProps)
        config.davProps = co_await load(std::move(*config.davProps));
    co_return config;
}

QCoro::Task<tl::expected<void, QString>> DavPasswordStore::save(DAVProps props, std::optional<DAVProps> previous)
{
    const QString key = secretKey(props.uri, props.user);
    const auto saved = props.password.isEmpty() ? co_await m_store.removeSecret(key)
                                                : co_await m_store.writeSecret(key, props.password);
    if (!saved || !previous)
        co_return saved;
    // The target moved to another server or account: its old entry is stale.
    const QString previousKey = secretKey(previous->uri, previous->user);
    // Without this check an unchanged target would lose the entry just written above.
    if (previousKey == key)
        co_return saved;
    co_return co_await m_store.removeSecret(previousKey);
}
