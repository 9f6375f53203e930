#pragma once

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <optional>

#include "models/Config.h"
#include "models/DAVProps.h"
#include "settings/credentials/ICredentialStore.h"

/// Keeps the WebDAV password in the credential store, filed under the
/// server address and the account, instead of in the settings document.
class DavPasswordStore final
{
public:
    /// `store` must outlive this object and every task it returns.
    explicit DavPasswordStore(ICredentialStore &store);

    /// The key the password of that server and account is filed under.
    [[nodiscard]] static QString secretKey(const QString &uri, const QString &user);

    /// Completes a decoded DAVProps. A password that a document of an older
    /// version still held is moved into the store; should that fail, it stays
    /// in the returned record for this session. Otherwise the stored password
    /// is filled in: empty when none is stored or the store cannot be read.
    [[nodiscard]] QCoro::Task<DAVProps> load(DAVProps props);
    /// load() on the settings' WebDAV target, when there is one.
    [[nodiscard]] QCoro::Task<Config> load(Config config);

    /// Files the password of `props` (removes the entry when it is empty).
    /// When `previous` names another server or account, its entry is removed.
    [[nodiscard]] QCoro::Task<tl::expected<void, QString>> save(
        DAVProps props, std::optional<DAVProps> previous = std::nullopt);

private:
    ICredentialStore &m_store;
};
