/*
 * Moves one token between three places: the keyring, a fallback file and the preferences. Writes
 * and removals only queue their real work on the shared lock, while a read goes straight to the
 * keyring, then to the file, and last to the preferences, from where it carries a token over into
 * the keyring. Keyring errors do not reach the caller: they are logged, and a read or write turns
 * to the file instead.
 */
#include "melvora/MelvoraTokenStore.h"

#include <QFile>

#include "common/CommonPrint.h"
#include "common/FileExt.h"
#include "settings/Preferences.h"
#include "settings/credentials/ICredentialStore.h"

using namespace Qt::StringLiterals;

namespace
{
    // Called without co_await: a QCoro task starts at the call and runs on after the returned task
    // is dropped. The name is taken by value so that it lives in the coroutine's own frame, but
    // the preferences must outlive the removal.
    QCoro::Task<> dropLegacy(Preferences &preferences, QString name)
    {
        auto removing = preferences.remove(name);
        const bool removed = co_await std::move(removing);
        Q_UNUSED(removed); // the next start moves it again and retries
    }
}

MelvoraTokenStore::MelvoraTokenStore(
    ICredentialStore &keyring, Preferences &preferences, QString fallbackFilePath, CommonPrint &log)
    : m_keyring(keyring)
    , m_preferences(preferences)
    , m_fallbackFilePath(std::move(fallbackFilePath))
    , m_log(log)
{
}

std::optional<QString> MelvoraTokenStore::readFallbackFile() const
{
    QFile file(m_fallbackFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A file with nothing but whitespace counts as no token.
    const QString token = QString::fromUtf8(file.readAll()).trimmed();
    return token.isEmpty() ? std::nullopt : std::optional<QString>(token);
}

QCoro::Task<> MelvoraTokenStore::write(QString token)
{
    auto writing = m_lock.run([this, token] { return writeNow(token); });
    co_await std::move(writing);
}

QCoro::Task<> MelvoraTokenStore::remove()
{
    auto removing = m_lock.run([this] { return removeNow(); });
    co_await std::move(removing);
}

QCoro::Task<std::optional<QString>> MelvoraTokenStore::read()
{
    const QString name = QString::fromLatin1(key);
    auto reading = m_keyring.readSecret(name);
    const auto stored = co_await std::move(reading);
    // An error ends the search at the file and leaves the preferences alone. A keyring that
    // answers but holds nothing goes on to try both.
    if (!stored) {
        m_log.log(u"melvora token: keyring unavailable ("_s + stored.error() + u"), using the private file"_s,
            LogLevel::warning);
        co_return readFallbackFile();
    }
    if (*stored)
        co_return *stored;
    // The file comes before the preferences, so a token saved there by a later write wins over the
    // legacy one.
    if (auto fromFile = readFallbackFile())
        co_return fromFile;

    // An older version kept the token in the preferences: move it once.
    const std::optional<QString> legacy = m_preferences.getString(name);
    if (!legacy)
        co_return std::nullopt;
    auto writing = m_keyring.writeSecret(name, *legacy);
    const auto moved = co_await std::move(writing);
    // The legacy copy goes only once the keyring has taken the token. After a failed move it
    // stays, and the caller still gets the token.
    if (moved) {
        dropLegacy(m_preferences, name);
        m_log.log(u"melvora token: moved from the preferences into the keyring"_s);
    }
    co_return legacy->isEmpty() ? std::nullopt : legacy;
}

QCoro::Task<> MelvoraTokenStore::writeNow(QString token)
{
    auto writing = m_keyring.writeSecret(QString::fromLatin1(key), token);
    const auto written = co_await std::move(writing);
    // With the keyring holding the new token, a file left behind would bring back an older one
    // whenever the keyring cannot be read.
    if (written) {
        (void)FileExt::safeDelete(m_fallbackFilePath);
        co_return;
    }
    const auto saved = FileExt::writePrivate(m_fallbackFilePath, token.toUtf8());
    m_log.log(saved ? QString(u"melvora token: no keyring ("_s + written.error() + u"), kept in a private file"_s)
                    : QString(u"melvora token: no keyring and the private file failed: "_s + saved.error().message),
        LogLevel::warning);
}

// The file and the preferences are dealt with before the first wait, so a slow or failing keyring
// does not delay them.
QCoro::Task<> MelvoraTokenStore::removeNow()
{
    const QString name = QString::fromLatin1(key);
    (void)FileExt::safeDelete(m_fallbackFilePath);
    // Gone from memory at once; the file write is not waited for.
    if (m_preferences.containsKey(name))
        dropLegacy(m_preferences, name);
    auto removing = m_keyring.removeSecret(name);
    const auto removed = co_await std::move(removing);
    if (!removed)
        m_log.log(u"melvora token: removing it from the keyring failed: "_s + removed.error(), LogLevel::warning);
}
