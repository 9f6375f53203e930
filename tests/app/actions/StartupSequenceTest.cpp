/*
 * Runs StartupSequence against a temporary data directory and checks the outcome it reports, the
 * state container it hands back and the preferences file it leaves. A test seeds prefs.json, calls
 * start() on the fixture, which rebuilds the objects of one process, runs the sequence and
 * flushes, and then reads the file back from disk. Tests that need records open a Database in the
 * same directory, lend it through the shared services struct and take the pointer back before the
 * database goes away. The nameserver merge and the built-in table are checked directly, without a
 * start.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

#include "ActionFakes.h"
#include "CaseNames.h"
#include "FakeClock.h"
#include "FreshIds.h"
#include "RunTask.h"
#include "actions/BuiltinNameservers.h"
#include "actions/GlobalState.h"
#include "actions/StartupSequence.h"
#include "common/Snowflake.h"
#include "database/Database.h"
#include "database/SqlSession.h"
#include "profile/Migration.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

namespace
{
    class StartupSequenceTest : public ::testing::Test
    {
    protected:
        // The id generator is built on the fake clock, so the clock member has to stay declared
        // before ids.
        StartupSequenceTest()
            : ids(clock)
        {
        }

        QString prefsPath() const { return dir.filePath(u"prefs.json"_s); }

        // Replaces the whole file, since opening with WriteOnly truncates it. A failed open ends
        // only this helper, not the calling test.
        void storePreferences(const Json &stored)
        {
            QFile file(prefsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(stored.dump()));
        }

        // Reads the file itself rather than asking the Preferences object, so a value that lives
        // only in memory is not found here. The open is checked with EXPECT because a gtest ASSERT
        // cannot be used in a function that returns a value.
        Json storedPreferences() const
        {
            QFile file(prefsPath());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            return Json::parse(file.readAll().toStdString());
        }

        /// A start-up of a fresh process; `again` runs it a second time in the
        /// same process instead.
        StartupSequence::Result start(bool lockFree = true, bool again = false)
        {
            // A new GlobalState stands for a new process. It is kept only when the caller asks for
            // a second run and a first one has already made it.
            if (!global || !again)
                global = std::make_unique<GlobalState>(ui, [this](const QString &text, LogLevel level) {
                    // Other log levels are dropped; the list keeps growing over the starts of one
                    // test.
                    if (level == LogLevel::warning)
                        warnings.push_back(text);
                });
            // Built anew for each start, so what a later start knows of earlier ones has to come
            // from disk, not from a leftover object.
            preferences = std::make_unique<Preferences>(prefsPath());
            migration = std::make_unique<Migration>(*preferences, dir.path(), ids, clock);
            // The services struct outlives a single start. The clock and the preferences are set
            // here each time, while the database pointer stays whatever the test has put there.
            services.clock = &clock;
            services.preferences = preferences.get();
            StartupSequence sequence({
                .global = *global,
                .preferences = *preferences,
                .migration = *migration,
                .clock = clock,
                .acquireLock = [lockFree] { return lockFree; },
                .provisionCore = [this]() -> QCoro::Task<> {
                    // Counting the calls lets a test tell whether the sequence got as far as
                    // preparing the core.
                    ++provisions;
                    co_return;
                },
                .preferencesDirectory = dir.path(),
                .services = services,
                .builtinNameserverPolicy = {},
                .packageInfo = { .appName = u"Melvora"_s, .version = u"1.2.0"_s, .buildNumber = u"45"_s },
                .loadSecrets = [this](Config config) -> QCoro::Task<Config> {
                    // The password is added only to a config that already has WebDAV settings; one
                    // without them passes through unchanged.
                    if (config.davProps)
                        config.davProps->password = secret;
                    co_return config;
                },
            });
            // 13 is an arbitrary marker that the first-run test expects to find again in
            // versionProvider.
            auto result = runTask(sequence.run(13));
            // Tests read prefs.json directly afterwards, so writes still pending must reach the
            // disk before this returns.
            preferences->flush();
            return result;
        }

        // The copies are expected in the data directory itself, next to prefs.json; subfolders are
        // not searched.
        QStringList corruptCopies() const { return QDir(dir.path()).entryList({ u"config.corrupt-*"_s }, QDir::Files); }

        // Declared first and therefore destroyed last: the directory is removed only after the
        // objects that work with files in it are gone.
        QTemporaryDir dir;
        RecordingUiHost ui;
        QStringList warnings;
        std::unique_ptr<GlobalState> global;
        // What the loadSecrets hook fills in as the WebDAV password.
        QString secret = u"from the keyring"_s;
        FakeClock clock;
        Snowflake ids;
        StateServices services;
        std::unique_ptr<Preferences> preferences;
        std::unique_ptr<Migration> migration;
        int provisions = 0;
    };

    // The value under "config" is itself JSON text inside a JSON string, so it is parsed a second
    // time. If it does not decode, the failure is recorded and a default Config lets the test run
    // on.
    Config storedConfig(const Json &preferencesFile)
    {
        const auto config = Config::fromJson(Json::parse(preferencesFile.at("config").get<std::string>()));
        EXPECT_TRUE(config.has_value());
        return config.value_or(Config {});
    }
}

TEST_F(StartupSequenceTest, AFreshDataDirectoryStartsAsAFirstRunAndSavesAtOnce)
{
    const auto result = start();
    // Fatal on purpose: the lines below dereference the container, which is null when the start is
    // turned away.
    ASSERT_EQ(result.outcome, StartupSequence::Outcome::started) << result.error.toStdString();
    EXPECT_TRUE(result.firstRun);
    EXPECT_EQ(provisions, 1);
    EXPECT_FALSE(result.container->read(networkSettingProvider).systemProxy);
    EXPECT_TRUE(result.container->read(patchClashConfigProvider).tun.enable);
    EXPECT_EQ(result.container->read(versionProvider), 13);
    EXPECT_EQ(result.container->read(coreStatusProvider), CoreStatus::connecting);

    // The same defaults once more, this time from the file, which did not exist before start().
    const Config saved = storedConfig(storedPreferences());
    EXPECT_FALSE(saved.networkProps.systemProxy);
    EXPECT_TRUE(saved.patchClashConfig.tun.enable);
    EXPECT_TRUE(corruptCopies().isEmpty());
}

TEST_F(StartupSequenceTest, UndecodableSettingsAreKeptAsideBeforeTheDefaultsReplaceThem)
{
    // Two ways to be undecodable: text that is no JSON at all, and valid JSON that is an array
    // where the settings should be an object.
    for (const char *text : { "{not json", "[1, 2]" }) {
        SCOPED_TRACE(text);
        // Clears the copy of the previous round, so that the count of one below speaks for this
        // round alone.
        for (const QString &name : corruptCopies())
            QDir(dir.path()).remove(name);
        // The version entry marks the settings as current, so the sequence meets bad settings and
        // not old ones. Only the legacy test further down leaves it out.
        storePreferences(Json { { "config", text }, { "version", Preferences::currentVersion } });
        const auto result = start();
        ASSERT_EQ(result.outcome, StartupSequence::Outcome::started) << result.error.toStdString();
        EXPECT_TRUE(result.firstRun);

        const QStringList copies = corruptCopies();
        ASSERT_EQ(copies.size(), 1);
        QFile copy(dir.filePath(copies.first()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The copy must match byte for byte; a reformatted or partly parsed version would not do.
        EXPECT_EQ(copy.readAll(), QByteArray(text));
        EXPECT_FALSE(warnings.isEmpty());
        EXPECT_TRUE(storedConfig(storedPreferences()).patchClashConfig.tun.enable);
        // Moves the shared fake clock on, so that the two rounds do not run at the same instant.
        clock.advance(std::chrono::seconds(1));
    }
}

TEST_F(StartupSequenceTest, StoredSettingsAreKeptAndNotSavedAgain)
{
    // Both switches are the reverse of the first-run defaults, proxy on and tun off, so settings
    // replaced by defaults would show at once.
    Config mine;
    mine.networkProps.systemProxy = true;
    mine.patchClashConfig.tun.enable = false;
    mine.patchClashConfig.dns.fallback = { u"8.8.8.8"_s };
    const Json stored { { "config", mine.toJson().dump() }, { "version", Preferences::currentVersion } };
    storePreferences(stored);
    const auto result = start();
    ASSERT_EQ(result.outcome, StartupSequence::Outcome::started) << result.error.toStdString();
    EXPECT_FALSE(result.firstRun);
    EXPECT_TRUE(result.container->read(networkSettingProvider).systemProxy);
    EXPECT_FALSE(result.container->read(patchClashConfigProvider).tun.enable);
    // The fallback servers are dropped in memory only.
    EXPECT_TRUE(result.container->read(patchClashConfigProvider).dns.fallback.isEmpty());
    // The file still lists the server that the container no longer has, which shows that the start
    // did not write its adjusted config back.
    EXPECT_EQ(storedConfig(storedPreferences()).patchClashConfig.dns.fallback, QStringList { u"8.8.8.8"_s });
}

TEST_F(StartupSequenceTest, ASecondInstanceStopsBeforeWritingAnything)
{
    // False makes acquireLock report that the lock is taken.
    const auto result = start(false);
    EXPECT_EQ(result.outcome, StartupSequence::Outcome::otherInstance);
    EXPECT_EQ(result.container, nullptr);
    EXPECT_EQ(provisions, 0);
    // Nothing was stored beforehand, so even an empty preferences file or a corrupt copy would
    // break this. The flush in start() must not create one either.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(StartupSequenceTest, TheBuiltInPolicyOverridesInPlaceAndAppendsNewKeys)
{
    Config config;
    config.patchClashConfig.dns.nameserverPolicy
        = TextMap { { u"+.a.example"_s, u"mine-a"_s }, { u"+.b.example"_s, u"mine-b"_s } };
    // The new key is listed before the shared one on purpose: the result must follow the order of
    // the user's map, not of this one.
    const TextMap builtin { { u"+.c.example"_s, u"https://doh/dns-query"_s },
        { u"+.a.example"_s, u"https://doh/dns-query"_s } };
    const Config merged = StartupSequence::withStartupDns(config, builtin);
    QStringList keys;
    QStringList values;
    for (const auto &[key, value] : merged.patchClashConfig.dns.nameserverPolicy) {
        keys << key;
        values << value;
    }
    // Traced through: a keeps its first place but takes the built-in value, b has no built-in
    // counterpart and stays as it was, and c is new and goes to the end.
    EXPECT_EQ(keys, (QStringList { u"+.a.example"_s, u"+.b.example"_s, u"+.c.example"_s }));
    EXPECT_EQ(values, (QStringList { u"https://doh/dns-query"_s, u"mine-b"_s, u"https://doh/dns-query"_s }));
}

TEST_F(StartupSequenceTest, StartingTwiceInOneProcessFailsAndSecretsAreFilledIn)
{
    Config mine;
    DAVProps dav;
    dav.uri = u"https://dav.example/"_s;
    dav.user = u"me"_s;
    // Stored without a password, so the one read back below can only come from the loadSecrets
    // hook.
    mine.davProps = dav;
    storePreferences(Json { { "config", mine.toJson().dump() }, { "version", Preferences::currentVersion } });
    const auto result = start();
    ASSERT_EQ(result.outcome, StartupSequence::Outcome::started) << result.error.toStdString();
    ASSERT_TRUE(result.container->read(davSettingProvider).has_value());
    EXPECT_EQ(result.container->read(davSettingProvider)->password, u"from the keyring"_s);
    EXPECT_EQ(global->packageInfo().buildNumber, u"45"_s);
    EXPECT_TRUE(global->ua().contains(u"1.2.0"_s));

    // Passing true for again keeps the GlobalState of the first start, and that is what makes this
    // one throw. Without it a new GlobalState is built, and a repeated start works, as the tests
    // that call start() twice show.
    EXPECT_THROW(start(true, true), std::logic_error);
}

TEST_F(StartupSequenceTest, TheBuiltInTableListsItsResolverForEveryPattern)
{
    // This is the real table; start() passes an empty policy instead, so none of the other tests
    // depend on its contents.
    const TextMap &table = builtinNameserverPolicy();
    ASSERT_EQ(table.size(), 25);
    QStringList keys;
    QSet<QString> resolvers;
    for (const auto &[key, value] : table) {
        keys << key;
        resolvers.insert(value);
    }
    EXPECT_TRUE(keys.first().startsWith(u"geosite:"_s));
    // Starts at 1 because the first key is the single geosite pattern; the 24 after it are domain
    // suffixes.
    for (qsizetype i = 1; i < keys.size(); ++i)
        EXPECT_TRUE(keys.at(i).startsWith(u"+."_s)) << keys.at(i).toStdString();
    // The set folds equal values together, so one element means that all 25 patterns share one
    // resolver.
    ASSERT_EQ(resolvers.size(), 1);
    EXPECT_TRUE(resolvers.begin()->startsWith(u"https://"_s));
    EXPECT_TRUE(resolvers.begin()->endsWith(u"/dns-query"_s));
}

TEST_F(StartupSequenceTest, LegacySettingsStayUntilTheirRecordsAreStored)
{
    Database database(dir.filePath(u"database.sqlite"_s));
    services.database = &database;
    // The old layout keeps profiles, rules and scripts inside the settings, under text ids such as
    // old-1.
    const Json legacy
        = Json::parse(R"({"profiles": [{"id": "old-1", "label": "Legacy", "autoUpdateDuration": 86400000000}],
        "currentProfileId": "old-1", "rules": [{"id": "r1", "value": "DOMAIN,a.example,DIRECT"}],
        "scripts": [{"id": "s1", "label": "S", "content": "x"}]})");
    // No version entry here: this is how settings from before the conversion look.
    storePreferences(Json { { "config", legacy.dump() } });
    // The database refuses the converted records this time.
    const auto refusing = awaitTask(database.transaction<bool>({}, [](SqlSession &session) {
        // The trigger is stored in the database and so outlasts this session: inserts into
        // profiles fail until it is dropped below.
        session.exec(u"CREATE TRIGGER refuse BEFORE INSERT ON profiles BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s);
        return true;
    }));
    // Two layers have to hold a value: the one awaitTask returns and, inside it, the result of the
    // transaction.
    ASSERT_TRUE(refusing.has_value() && refusing->has_value());

    const auto failed = start();
    EXPECT_EQ(failed.outcome, StartupSequence::Outcome::failed);
    const Json afterFailure = storedPreferences();
    // Both sides are compared as parsed JSON, so spacing and number formatting play no part.
    EXPECT_EQ(Json::parse(afterFailure.at("config").get<std::string>()), legacy) << "the legacy data is gone";
    // A version written now would mark the settings as converted although their records were never
    // stored.
    EXPECT_FALSE(afterFailure.contains("version"));

    // The next start converts them again.
    const auto dropped = awaitTask(database.transaction<bool>({}, [](SqlSession &session) {
        session.exec(u"DROP TRIGGER refuse"_s);
        return true;
    }));
    ASSERT_TRUE(dropped.has_value() && dropped->has_value());
    const auto started = start();
    ASSERT_EQ(started.outcome, StartupSequence::Outcome::started) << started.error.toStdString();
    const SharedList<Profile> profiles = started.container->read(profilesProvider);
    // Exactly one: the failed attempt must not have left a record that the second conversion then
    // doubles.
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(profiles->front().label, u"Legacy"_s);
    // Compared with the id of the stored record rather than with old-1, because the choice has to
    // follow whatever id the conversion gave the profile.
    EXPECT_EQ(started.container->read(currentProfileIdProvider), std::optional<ProfileId>(profiles->front().id));
    EXPECT_EQ(storedConfig(storedPreferences()).currentProfileId, std::optional<ProfileId>(profiles->front().id));
    EXPECT_EQ(storedPreferences().at("version"), Preferences::currentVersion);
    // The services struct lives in the fixture and outlasts the local database, so the pointer is
    // cleared first.
    services.database = nullptr;
}

namespace
{
    // One start with a set of stored profiles. Both indexes refer to urls, since the profile ids
    // are made fresh in each run.
    struct UnchosenCase
    {
        const char *name;
        QStringList urls;
        /// Index into `urls` of the stored choice; -1 for none.
        int storedChoice;
        /// Index of the profile chosen after the start; -1 for none.
        int chosen;
    };

    class UnchosenProfileTest : public StartupSequenceTest, public ::testing::WithParamInterface<UnchosenCase>
    {
    };
}

TEST_P(UnchosenProfileTest, AServiceProfileLeftUnchosenIsChosenAtStart)
{
    const UnchosenCase &unchosen = GetParam();
    Database database(dir.filePath(u"database.sqlite"_s));
    services.database = &database;
    QList<Profile> profiles;
    // The label takes the list size before the append, giving P0, P1 and so on, and the list keeps
    // the order of urls so that the indexes of the case fit.
    for (const QString &url : unchosen.urls)
        profiles << Profile::normal(ProfileId(freshId()), u"P"_s + QString::number(profiles.size()), url);
    ASSERT_TRUE(awaitTask(database.restore(profiles, {}, {}, {}, {}, true)));
    Config mine;
    // With -1 the config keeps an empty choice, which is the situation the start has to resolve.
    if (unchosen.storedChoice >= 0)
        mine.currentProfileId = profiles.at(unchosen.storedChoice).id;
    storePreferences(Json { { "config", mine.toJson().dump() }, { "version", Preferences::currentVersion } });

    const auto result = start();
    ASSERT_EQ(result.outcome, StartupSequence::Outcome::started) << result.error.toStdString();
    // An index of -1 turns into an empty optional: with only own profiles the start must leave the
    // choice open rather than take the first one.
    const std::optional<ProfileId> expected
        = unchosen.chosen >= 0 ? std::optional<ProfileId>(profiles.at(unchosen.chosen).id) : std::nullopt;
    EXPECT_EQ(result.container->read(currentProfileIdProvider), expected);
    // Saved at once: the next start finds the choice.
    EXPECT_EQ(storedConfig(storedPreferences()).currentProfileId, expected);
    services.database = nullptr;
}

// In AfterAnOwnProfile the service profile is second and still gets chosen, so its address decides
// and not its position. In AChoiceIsKept the stored index 0 wins although a service profile sits
// at index 1.
INSTANTIATE_TEST_SUITE_P(Cases, UnchosenProfileTest,
    ::testing::Values(UnchosenCase { "ServiceProfileOnly", { u"https://sub.melvora.io/s/abc"_s }, -1, 0 },
        UnchosenCase { "AfterAnOwnProfile", { u"https://sub.example/a"_s, u"https://sub.melvora.io/s/abc"_s }, -1, 1 },
        UnchosenCase { "OwnProfilesOnly", { u"https://sub.example/a"_s }, -1, -1 },
        UnchosenCase { "AChoiceIsKept", { u"https://sub.example/a"_s, u"https://sub.melvora.io/s/abc"_s }, 0, 0 }),
    CaseName());
