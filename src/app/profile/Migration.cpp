/*
 * Decides at start whether stored settings can be used as they are or must first be brought up to
 * the current version. migrationIfNeeded() reads the version from the preferences, decodes current
 * settings directly, and sends older ones through the static steps and, for version 0, through the
 * legacy conversion. The result goes to the caller's `sync`, and the new version is stored last,
 * so a failure on the way leaves the old version and the next run starts over.
 */
#include "profile/Migration.h"

#include <utility>

#include "models/AppSettingProps.h"
#include "profile/LegacyData.h"
#include "settings/Preferences.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr qint64 oldDefaultMixedPort = 7890;
    constexpr qint64 newDefaultMixedPort = 27890;

    /// The map under `key`, or an empty one when it is missing or no map.
    Json migrationSubMap(const Json &configMap, const char *key)
    {
        // Returns a copy, so the caller has to write a changed map back under its key.
        const auto it = configMap.find(key);
        return it != configMap.end() && it->is_object() ? *it : Json::object();
    }

    bool isMigrationMap(const Json &configMap, const char *key)
    {
        const auto it = configMap.find(key);
        return it != configMap.end() && it->is_object();
    }

    /// Earlier defaults of the latency test address.
    const QStringList &oldDefaultTestUrls()
    {
        static const QStringList urls { u"https://www.google.com/generate_204"_s,
            u"http://www.gstatic.com/generate_204"_s };
        return urls;
    }

    /// Puts `replacement` in place of the value under `section`'s `key` when
    /// `isOld` holds for it; a missing section or value stays as it is.
    template <typename IsOld>
    void replaceOldDefault(Json &configMap, const char *section, const char *key, IsOld isOld, Json replacement)
    {
        // No section is created here, unlike in enableTunByDefault(): settings without the value
        // have no old default to replace.
        if (!isMigrationMap(configMap, section))
            return;
        Json map = configMap[section];
        const auto value = map.find(key);
        if (value == map.end() || !isOld(*value))
            return;
        map[key] = std::move(replacement);
        configMap[section] = std::move(map);
    }
}

Migration::Migration(Preferences &preferences, QString home, Snowflake &ids, const Clock &clock)
    : m_preferences(preferences)
    , m_home(std::move(home))
    , m_ids(ids)
    , m_clock(clock)
{
}

QString Migration::damagedDataMessage()
{
    return u"Local data is damaged. A reset is required to fix this issue."_s;
}

// Sets the flag even where `false` is stored, and keeps the other keys of both maps. Missing
// levels are created: an empty map becomes {"patchClashConfig": {"tun": {"enable": true}}}.
void Migration::enableTunByDefault(Json &configMap)
{
    Json patch = migrationSubMap(configMap, "patchClashConfig");
    Json tun = migrationSubMap(patch, "tun");
    tun["enable"] = true;
    patch["tun"] = std::move(tun);
    configMap["patchClashConfig"] = std::move(patch);
}

// 7890 becomes 27890, while 7891 or a text stays. A 7890 the user typed in looks the same as the
// old default and is moved too.
void Migration::moveOldDefaultPort(Json &configMap)
{
    replaceOldDefault(
        configMap, "patchClashConfig", "mixed-port",
        [](const Json &port) { return port.is_number() && port == oldDefaultMixedPort; }, newDefaultMixedPort);
}

void Migration::replaceOldDefaultTestUrl(Json &configMap)
{
    replaceOldDefault(
        configMap, "appSettingProps", "testUrl",
        [](const Json &url) {
            return url.is_string() && oldDefaultTestUrls().contains(QString::fromStdString(url.get<std::string>()));
        },
        Json(AppSettingProps::defaultTestUrl()));
}

// A coroutine that keeps using this object after each suspension, so the object and its references
// must outlive the task.
QCoro::Task<tl::expected<Config, QString>> Migration::migrationIfNeeded(std::optional<Json> configMap, Sync sync)
{
    // Cleared first, so that warnings() does not report entries of an earlier run.
    m_warnings.clear();
    if (configMap && configMap->is_null())
        configMap.reset();
    const tl::expected<int, QString> stored = m_preferences.getVersion();
    if (!stored)
        co_return tl::unexpected(stored.error());
    m_foundVersion = *stored;

    if (m_foundVersion == currentVersion) {
        // Settings that decode are returned without calling `sync` or writing the version again.
        tl::expected<Config, QString> config = Config::realFromJson(configMap);
        if (config)
            co_return config;
        // Settings of the legacy layout carry "proxiesStyle".
        const bool legacyLayout = configMap && configMap->is_object() && configMap->contains("proxiesStyle")
            && !(*configMap)["proxiesStyle"].is_null();
        if (!legacyLayout)
            co_return tl::unexpected(damagedDataMessage());
        // The stored version is overruled by the layout: from here on the settings are treated as
        // version 0 and reach the legacy conversion.
        m_foundVersion = 0;
    }

    // Each step runs for versions below its number: 3 takes all three, 4 the last two, 5 the last
    // one.
    if (configMap) {
        if (m_foundVersion < 4)
            enableTunByDefault(*configMap);
        if (m_foundVersion < 5)
            moveOldDefaultPort(*configMap);
        if (m_foundVersion < 6)
            replaceOldDefaultTestUrl(*configMap);
    }

    // Without stored settings `sync` still runs, with default data, and the version is stored
    // afterwards.
    MigrationData data;
    if (configMap)
        data.configMap = Shared<Json>(*configMap);
    bool hadClashConfig = false;
    if (m_foundVersion == 0 && configMap) {
        // Legacy core settings have their own entry in the preferences; they are put into the map
        // before it is converted.
        if (std::optional<Json> clashConfig = m_preferences.getClashConfigMap()) {
            (*configMap)["patchClashConfig"] = std::move(*clashConfig);
            hadClashConfig = true;
        }
        auto converting = LegacyData::oldToNowTask(*configMap, m_home, m_ids, m_clock);
        auto converted = co_await std::move(converting);
        if (!converted)
            co_return tl::unexpected(converted.error());
        data = std::move(converted->data);
        m_warnings = converted->warnings;
    }

    auto syncing = sync(std::move(data));
    tl::expected<Config, QString> config = co_await std::move(syncing);
    if (!config)
        co_return config;
    // The legacy core settings go only once they are applied, so a failed
    // migration can run again with them.
    if (hadClashConfig) {
        auto clearing = m_preferences.clearClashConfig();
        co_await std::move(clearing);
    }
    // Stored after everything else succeeded. If this write fails, the caller gets an error
    // although `sync` has already applied the data.
    auto stamping = m_preferences.setInt(u"version"_s, currentVersion);
    const bool stamped = co_await std::move(stamping);
    if (!stamped)
        co_return tl::unexpected(u"The preferences could not be written"_s);
    co_return config;
}
