/*
 * Checks how stored settings of different ages are brought to version 6, and how legacy data is
 * converted into profiles, scripts, rules and links. Most tests write a preferences file, open a
 * store on it and run the migration with a sync callback that records the data it is given.
 * Whether that callback ran shows if the migration had anything to hand over. The version in the
 * file moves on only after sync succeeds, so the tests flush the store and read the file again.
 * LegacyData::convert is also called directly, with files on disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "RunTask.h"
#include "common/Clock.h"
#include "common/Snowflake.h"
#include "profile/LegacyData.h"
#include "profile/Migration.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

namespace
{
    class MigrationTest : public ::testing::Test
    {
    protected:
        MigrationTest()
            : m_ids(Clock::system())
        {
        }

        /// A store holding `stored` (keys and values as the file has them).
        Preferences &preferences(const Json &stored)
        {
            const QString path = m_dir.filePath(u"prefs.json"_s);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(stored.dump()));
            // The content has to reach the disk before Preferences opens the same path. A later
            // call replaces the store, so references from earlier calls end there.
            file.close();
            m_preferences = std::make_unique<Preferences>(path);
            return *m_preferences;
        }

        // Reads the disk and not the store, so pending changes have to be flushed first; migrate()
        // does that.
        Json storedFile() const
        {
            QFile file(m_dir.filePath(u"prefs.json"_s));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            return Json::parse(file.readAll().toStdString());
        }

        /// Runs the migration; `synced` receives what reached sync.
        tl::expected<Config, QString> migrate(
            Preferences &store, std::optional<Json> configMap, std::optional<MigrationData> &synced)
        {
            Migration migration(store, m_dir.path(), m_ids, Clock::system());
            // The callback is a coroutine, and its capture lives in the lambda object, not in the
            // coroutine's frame. The named `sync` therefore has to outlive the wait below.
            Migration::Sync sync = [&synced](MigrationData data) -> QCoro::Task<tl::expected<Config, QString>> {
                // Stays untouched when the migration does not call sync, so an empty optional
                // passed in is still empty afterwards.
                synced = data;
                co_return data.config();
            };
            auto result = awaitTask(migration.migrationIfNeeded(std::move(configMap), sync));
            EXPECT_TRUE(result.has_value()) << "the migration did not end";
            if (m_preferences)
                m_preferences->flush();
            return result ? *result : tl::unexpected(u"no result"_s);
        }

        QTemporaryDir m_dir;
        Snowflake m_ids;
        // Declared after m_dir, so the store is destroyed while the folder of its file still
        // exists.
        std::unique_ptr<Preferences> m_preferences;
    };

    Json migrationSettings(const char *json)
    {
        return Json::parse(json);
    }
}

TEST_F(MigrationTest, StepsByStoredVersion)
{
    struct VersionCase
    {
        const char *name;
        // Without a value, the file holds no version key at all.
        std::optional<int> version;
        std::optional<Json> settings;
        bool synced;
        // Null stands for a map without this key; the same goes for the test address.
        Json expectedPatch;
        Json expectedTestUrl;
    };
    // The steps build on each other from the stored version. Version 3 turns `tun` on, version 4
    // replaces port 7890 with 27890 and keeps 7891, and version 5 replaces the two old test
    // addresses but keeps a user's own. Port 7890 stored at version 5 stays, since the port step
    // is already behind it. A version above 6 changes no settings but still goes through sync, as
    // does a fresh installation without a map. At version 6 sync is not called.
    const std::vector<VersionCase> cases {
        { "version 3 without core settings", 3, migrationSettings(R"({"appSettingProps": {}})"), true,
            Json::parse(R"({"tun": {"enable": true}})"), nullptr },
        { "version 4, old port", 4, migrationSettings(R"({"patchClashConfig": {"mixed-port": 7890}})"), true,
            Json::parse(R"({"mixed-port": 27890})"), nullptr },
        { "version 4, own port", 4, migrationSettings(R"({"patchClashConfig": {"mixed-port": 7891}})"), true,
            Json::parse(R"({"mixed-port": 7891})"), nullptr },
        { "version 5, plain-HTTP test address", 5,
            migrationSettings(R"({"appSettingProps": {"testUrl": "http://www.gstatic.com/generate_204"}})"), true,
            nullptr, "https://www.gstatic.com/generate_204" },
        { "version 5, other old test address", 5,
            migrationSettings(R"({"appSettingProps": {"testUrl": "https://www.google.com/generate_204"}})"), true,
            nullptr, "https://www.gstatic.com/generate_204" },
        { "version 5, own test address", 5,
            migrationSettings(R"({"appSettingProps": {"testUrl": "https://probe.example/204"}})"), true, nullptr,
            "https://probe.example/204" },
        { "version 5 keeps port 7890", 5, migrationSettings(R"({"patchClashConfig": {"mixed-port": 7890}})"), true,
            Json::parse(R"({"mixed-port": 7890})"), nullptr },
        { "version above current", 9, migrationSettings(R"({"patchClashConfig": {"mixed-port": 7890}})"), true,
            Json::parse(R"({"mixed-port": 7890})"), nullptr },
        { "fresh installation", std::nullopt, std::nullopt, true, nullptr, nullptr },
        { "current version", 6, migrationSettings(R"({"patchClashConfig": {"mixed-port": 7890}})"), false, nullptr,
            nullptr },
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Json stored = Json::object();
        if (c.version)
            stored["version"] = *c.version;
        Preferences &store = preferences(stored);
        std::optional<MigrationData> synced;
        const auto config = migrate(store, c.settings, synced);
        ASSERT_TRUE(config.has_value()) << config.error().toStdString();
        EXPECT_EQ(synced.has_value(), c.synced);
        if (!synced)
            continue;
        // The version steps change settings only, so no rows may reach sync.
        EXPECT_TRUE(synced->profiles.isEmpty() && synced->rules.isEmpty() && synced->links.isEmpty());
        if (!c.settings) {
            EXPECT_FALSE(synced->configMap.has_value());
        } else {
            ASSERT_TRUE(synced->configMap.has_value());
            const Json &map = synced->configMap->get();
            EXPECT_EQ(map.contains("patchClashConfig") ? map["patchClashConfig"] : Json(nullptr), c.expectedPatch);
            const Json testUrl = map.contains("appSettingProps") && map["appSettingProps"].contains("testUrl")
                ? map["appSettingProps"]["testUrl"]
                : Json(nullptr);
            EXPECT_EQ(testUrl, c.expectedTestUrl);
        }
        // Holds for the fresh installation too, and version 9 is set back to 6.
        EXPECT_EQ(storedFile()["version"], 6);
    }
}

TEST_F(MigrationTest, CurrentSettingsThatCannotBeReadAreDamaged)
{
    Preferences &store = preferences(Json::parse(R"({"version": 6})"));
    std::optional<MigrationData> synced;
    // The version is current, so no step runs, but a number cannot stand where the core settings
    // map belongs. The error comes before sync.
    const auto damaged = migrate(store, migrationSettings(R"({"patchClashConfig": 3})"), synced);
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error(), u"Local data is damaged. A reset is required to fix this issue."_s);
    EXPECT_FALSE(synced.has_value());

    // With the legacy marker it is legacy data instead.
    const auto legacy = migrate(
        store, migrationSettings(R"({"patchClashConfig": 3, "proxiesStyle": {"cardType": "expand"}})"), synced);
    // The stored version is still 6, so the marker decides here and not the version. `synced` was
    // empty before this call, which makes the check meaningful.
    ASSERT_TRUE(synced.has_value());
    ASSERT_TRUE(synced->configMap.has_value());
    EXPECT_EQ(synced->configMap->get()["proxiesStyleProps"], Json::parse(R"({"cardType": "expand"})"));
}

TEST_F(MigrationTest, LegacyDataTakesTheStoredCoreSettings)
{
    // The core settings are JSON text inside a JSON string and hold port 7899. They win over the
    // 7890 in the settings map, and the key is removed once the migration succeeds.
    Preferences &store = preferences(Json::parse(R"({"clash_config": "{\"mixed-port\": 7899}"})"));
    std::optional<MigrationData> synced;
    const auto config = migrate(store,
        migrationSettings(
            R"({"patchClashConfig": {"mixed-port": 7890}, "rules": [{"id": "r", "value": "MATCH,DIRECT"}]})"),
        synced);
    ASSERT_TRUE(synced.has_value());
    EXPECT_EQ(synced->configMap->get()["patchClashConfig"], Json::parse(R"({"mixed-port": 7899})"));
    EXPECT_EQ(synced->rules.size(), 1);
    const Json file = storedFile();
    EXPECT_FALSE(file.contains("clash_config"));
    EXPECT_EQ(file["version"], 6);
}

TEST_F(MigrationTest, AFailedSyncLeavesTheVersionAndLegacySettings)
{
    Preferences &store = preferences(Json::parse(R"({"version": 4, "clash_config": "{\"mixed-port\": 1}"})"));
    Migration migration(store, m_dir.path(), m_ids, Clock::system());
    // Stands in for a save that fails; migrate() cannot be used because its own sync stores the
    // data and succeeds.
    Migration::Sync failing
        = [](MigrationData) -> QCoro::Task<tl::expected<Config, QString>> { co_return tl::unexpected(u"disk full"_s); };
    const auto result = awaitTask(migration.migrationIfNeeded(migrationSettings(R"({})"), failing));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error(), u"disk full"_s);
    // Without the flush, a version changed only in memory would not show in the file.
    store.flush();
    EXPECT_EQ(storedFile()["version"], 4);
}

TEST_F(MigrationTest, LegacyConversion)
{
    const QString root = m_dir.path();
    ASSERT_TRUE(QDir().mkpath(root + u"/profiles"_s));
    for (const char *name : { "p1", "p2" }) {
        QFile file(root + u"/profiles/"_s + QString::fromLatin1(name) + u".yaml"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("file of ") + name);
    }
    // The top-level script list is empty, so the scripts come from `scriptProps`. The script
    // without a label is dropped, as are the profile without an id and the one whose id would
    // climb out of the folder. The id `shared` names both a script and a rule, and `unknown`
    // matches no rule.
    const Json legacy = Json::parse(R"({
        "isAccessControl": true, "accessControl": {"mode": "rejectSelected"}, "vpnProps": {"enable": true},
        "dav": {"uri": "https://dav.example"}, "appSetting": {"recoveryStrategy": "override", "locale": "en"},
        "proxiesStyle": {"cardType": "shrink"},
        "scripts": [], "scriptProps": {"scripts": [{"id": "shared", "label": "S", "content": "function main(c) { return c; }"},
                                                  {"id": "nolabel", "content": "x"}]},
        "rules": [{"id": "shared", "value": "DOMAIN,a.com,DIRECT"}, {"id": "g2", "value": "MATCH,DIRECT"}],
        "profiles": [
            {"id": "p1", "label": "One", "autoUpdateDuration": 86400000000,
             "overwrite": {"type": "script", "scriptOverwrite": {"scriptId": "shared"},
                           "standardOverwrite": {"addedRules": [{"id": "a1", "value": "DOMAIN,b.com,REJECT"}],
                                                 "disabledRuleIds": ["g2", "unknown"]}}},
            {"id": "p2", "label": "Two", "autoUpdateDuration": 1, "overwriteType": "standard"},
            {"label": "no id", "autoUpdateDuration": 1},
            {"id": "../escape", "label": "bad", "autoUpdateDuration": 1}],
        "currentProfileId": "p1"})");
    QStringList warnings;
    const auto converted = LegacyData::convert(legacy, root, root, m_ids, Clock::system(), warnings);
    ASSERT_TRUE(converted.has_value()) << converted.error().toStdString();
    EXPECT_EQ(warnings.size(), 1);
    const Json &map = converted->configMap->get();
    EXPECT_EQ(map["accessControl"]["enable"], true);
    // The access settings are copied into the VPN settings as well, with the old `isAccessControl`
    // flag merged in as `enable`.
    EXPECT_EQ(map["vpnProps"]["accessControlProps"], Json::parse(R"({"mode": "rejectSelected", "enable": true})"));
    EXPECT_EQ(map["davProps"]["uri"], "https://dav.example");
    EXPECT_EQ(map["appSettingProps"]["restoreStrategy"], "override");
    EXPECT_EQ(map["proxiesStyleProps"]["cardType"], "shrink");

    // One id map for every kind: the script and the rule named "shared" share it.
    ASSERT_EQ(converted->scripts.size(), 1);
    const qint64 sharedId = converted->scripts->front().id.value();
    // Two global rules in their old order, then the rule that profile `p1` adds.
    ASSERT_EQ(converted->rules.size(), 3);
    EXPECT_EQ(converted->rules->at(0).id, RuleId(sharedId));
    EXPECT_EQ(converted->rules->at(2).rawValue(), u"DOMAIN,b.com,REJECT"_s);
    EXPECT_EQ(map["rules"][0]["id"], sharedId);

    ASSERT_EQ(converted->profiles.size(), 2);
    const Profile &one = converted->profiles->at(0);
    const Profile &two = converted->profiles->at(1);
    EXPECT_EQ(one.scriptId, ScriptId(sharedId));
    EXPECT_EQ(one.overwriteType, OverwriteType::script);
    EXPECT_EQ(two.scriptId, std::nullopt);
    EXPECT_EQ(map["currentProfileId"], one.id.value());

    // Global links first, then per profile its added and then its disabled links.
    ASSERT_EQ(converted->links.size(), 4);
    // Two global links, one added and one disabled make four; the disabled id `unknown` gives
    // none. A global link has no profile id.
    EXPECT_EQ(converted->links->at(0).profileId, std::nullopt);
    EXPECT_EQ(converted->links->at(2).scene, RuleScene::added);
    EXPECT_EQ(converted->links->at(3).scene, RuleScene::disabled);
    EXPECT_EQ(converted->links->at(3).ruleId, converted->rules->at(1).id);

    // Profile files copied to their new names; the old ones stay.
    for (const Profile &profile : { one, two }) {
        QFile file(root + u"/profiles/"_s + profile.id.toString() + u".yaml"_s);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("file of p"));
    }
    EXPECT_TRUE(QFileInfo::exists(root + u"/profiles/p1.yaml"_s));
    // The script's inline code becomes a file named after its new id.
    QFile script(root + u"/scripts/"_s + QString::number(sharedId) + u".js"_s);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_EQ(script.readAll(), "function main(c) { return c; }");
}

TEST_F(MigrationTest, LegacyValuesOfTheWrongKindFail)
{
    // A value of the wrong kind fails the whole conversion, while some gaps are only dropped: a
    // script without a label is left out in the test above, but a label that is a number fails
    // here. A rule without an id fails too, unlike a profile without one.
    const std::vector<const char *> broken { R"({"appSetting": 3})", R"({"rules": [{"value": "MATCH,DIRECT"}]})",
        R"({"rules": [{"id": 5}]})", R"({"profiles": [{"id": 7}]})", R"({"profiles": [{"id": "x"}]})",
        R"({"scripts": [{"id": "s", "label": 1, "content": "x"}]})" };
    for (const char *json : broken) {
        SCOPED_TRACE(json);
        QStringList warnings;
        EXPECT_FALSE(
            LegacyData::convert(Json::parse(json), m_dir.path(), m_dir.path(), m_ids, Clock::system(), warnings)
                .has_value());
    }
}
