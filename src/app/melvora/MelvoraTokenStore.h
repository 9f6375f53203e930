#pragma once

#include <optional>

#include <QCoroTask>
#include <QString>

#include "common/AsyncLock.h"

class CommonPrint;
class ICredentialStore;
class Preferences;

/// Where the sign-in token is kept: the system keyring. A token an older
/// version left in the preferences moves into the keyring once. Without a
/// usable keyring the token goes to an owner-only file in the data directory.
/// Writes and removals run one after another in the order they were asked
/// for, so a removal is never undone by a write still under way. Reads do not
/// wait: a keyring that hangs on a read must not hold up a new sign-in.
class MelvoraTokenStore final
{
public:
    static constexpr auto key = "melvora_auth_token";

    MelvoraTokenStore(ICredentialStore &keyring, Preferences &preferences, QString fallbackFilePath, CommonPrint &log);
    MelvoraTokenStore(const MelvoraTokenStore &) = delete;
    MelvoraTokenStore &operator=(const MelvoraTokenStore &) = delete;

    /// The stored token; nothing when none is stored or none can be read.
    [[nodiscard]] QCoro::Task<std::optional<QString>> read();
    /// Callers may start it without waiting.
    QCoro::Task<> write(QString token);
    /// Removes the token from every place it may be in.
    QCoro::Task<> remove();

private:
    std::optional<QString> readFallbackFile() const;
    QCoro::Task<> writeNow(QString token);
    QCoro::Task<> removeNow();

    ICredentialStore &m_keyring;
    Preferences &m_preferences;
    QString m_fallbackFilePath;
    CommonPrint &m_log;
    AsyncLock m_lock;
};
