/*
 * Loads and saves the settings across two places: the document in Preferences and the WebDAV
 * password in the credential store. Loading decodes the document first and then fills in the
 * password. Saving files the password first and then stores the document, whose outcome alone is
 * returned.
 */
#include "settings/ConfigStore.h"

#include "common/CommonPrint.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

QCoro::Task<tl::expected<std::optional<Config>, QString>> ConfigStore::load(
    Preferences &preferences, DavPasswordStore &passwords)
{
    const std::optional<Json> document = preferences.getConfigMap();
    if (!document)
        co_return std::nullopt;
    auto decoded = Config::fromJson(*document);
    if (!decoded)
        co_return tl::unexpected(decoded.error());
    auto loading = passwords.load(std::move(*decoded));
    Config config = co_await std::move(loading);
    co_return std::optional<Config>(std::move(config));
}

QCoro::Task<bool> ConfigStore::save(
    Preferences &preferences, DavPasswordStore &passwords, Config config, std::optional<Config> previous)
{
    const std::optional<DAVProps> before = previous ? previous->davProps : std::nullopt;
    tl::expected<void, QString> filed;
    // Without `previous`, `before` is empty and a present target always differs from it, so its
    // password is filed on each such save.
    if (config.davProps && config.davProps != before) {
        auto saving = passwords.save(*config.davProps, before);
        filed = co_await std::move(saving);
    } else if (!config.davProps && before) {
        // WebDAV was switched off: its password goes too.
        DAVProps forgotten = *before;
        // An empty password makes DavPasswordStore::save() remove the entry instead of writing
        // one.
        forgotten.password.clear();
        auto removing = passwords.save(forgotten);
        filed = co_await std::move(removing);
    }
    if (!filed)
        appLog(u"WebDAV password could not be stored in the credential store: "_s + filed.error(), LogLevel::warning);
    auto storing = preferences.saveConfig(config.toJson());
    const bool stored = co_await std::move(storing);
    co_return stored;
}
