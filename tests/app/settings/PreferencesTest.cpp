/*
 * Exercises the preferences store against a real JSON file, with a fake clock deciding when
 * waiting changes are flushed. A setter returns a task, and the write behind it happens when the
 * clock is advanced; `saveConfigNow` and closing the store write without that. Tests usually
 * change values through `settle` and then open another store on the same path, which shows what
 * reached the disk rather than what the first store holds in memory. Damaged files, blocked
 * folders and values of the wrong type cover the failure paths.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "FakeClock.h"
#include "RunTask.h"
#include "TestFiles.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace
{
    class PreferencesTest : public ::testing::Test
    {
    protected:
        // Each call makes a new store that reads the file afresh. Calling it while another store
        // is open shows only what that one has already written.
        std::unique_ptr<Preferences> open(bool failOpen = false)
        {
            return std::make_unique<Preferences>(path(), Preferences::Options { &clock, {}, failOpen });
        }

        QString path() const { return root.filePath(u"shared_preferences.json"_s); }

        /// Starts a write and lets the store flush it.
        template <typename T> std::optional<T> settle(QCoro::Task<T> task)
        {
            TaskProbe<T> probe(std::move(task));
            // An advance by zero is enough, because the flush waits for a turn of the loop and not
            // for time to pass.
            clock.advance({});
            return probe.value();
        }

        void settle(QCoro::Task<> task)
        {
            TaskProbe<void> probe(std::move(task));
            clock.advance({});
            // There is no result to hand back, so completion is checked here; the other overload
            // leaves that to the caller through its optional.
            EXPECT_TRUE(probe.done());
        }

        QTemporaryDir root;
        // Belongs to the fixture because the stores keep a pointer to it and the ones made in a
        // test body must end first.
        FakeClock clock;
    };

    TEST_F(PreferencesTest, FreshStore)
    {
        const auto prefs = open();
        EXPECT_TRUE(prefs->isInit());
        EXPECT_EQ(prefs->getVersion(), 0);
        EXPECT_FALSE(prefs->getConfigMap().has_value());
        EXPECT_FALSE(prefs->getClashConfigMap().has_value());
        // Opening a store does not create its file. A missing file counts as a usable, empty
        // store.
        EXPECT_FALSE(QFileInfo::exists(path()));
    }

    TEST_F(PreferencesTest, SavedConfigComesBackKeyForKeyAfterReopening)
    {
        // Keys out of alphabetical order show whether order is kept, and the id is far above 2^53,
        // where a double would round it. Comparing the dumped text catches both.
        const Json config = Json::parse(R"({"zeta":1,"alpha":{"b":[1,2],"a":"é"},"id":7340032123456789012})");
        {
            const auto prefs = open();
            EXPECT_EQ(settle(prefs->saveConfig(config)), true);
            ASSERT_TRUE(prefs->getConfigMap().has_value());
            EXPECT_EQ(prefs->getConfigMap()->dump(), config.dump());
        }
        // Readable and writable by the owner only.
        EXPECT_EQ(mode(path()), 0600);
        const auto reopened = open();
        ASSERT_TRUE(reopened->getConfigMap().has_value());
        EXPECT_EQ(reopened->getConfigMap()->dump(), config.dump());
        EXPECT_EQ(reopened->getString(u"config"_s), QString::fromStdString(config.dump()));
    }

    TEST_F(PreferencesTest, SetVersionAlwaysWritesTheCurrentVersion)
    {
        const auto prefs = open();
        EXPECT_EQ(settle(prefs->setInt(u"version"_s, 3)), true);
        EXPECT_EQ(prefs->getVersion(), 3);
        settle(prefs->setVersion());
        // The call takes no number: whatever was stored, here 3, becomes 6.
        EXPECT_EQ(prefs->getVersion(), 6);
        EXPECT_EQ(open()->getVersion(), 6);
    }

    TEST_F(PreferencesTest, VersionThatIsNotAnIntegerIsAnErrorNotVersionZero)
    {
        // Near misses of 6. 4294967302 is 2^32 + 6 and would become 6 if cut to 32 bits;
        // 18446744073709551615 is 2^64 - 1 and would turn into -1 as a signed 64-bit number. 6.0
        // counts as a floating-point value even though it is whole.
        for (const QByteArray &stored : { QByteArray("\"6\""), QByteArray("6.0"), QByteArray("true"), QByteArray("[6]"),
                 QByteArray("{\"v\": 6}"), QByteArray("4294967302"), QByteArray("18446744073709551615") }) {
            ASSERT_TRUE(writeFile(path(), "{\"version\": " + stored + "}"));
            const auto version = open()->getVersion();
            ASSERT_FALSE(version.has_value()) << stored.toStdString() << " read as " << *version;
            EXPECT_TRUE(version.error().startsWith(u"the stored \"version\" is not an integer"_s))
                << version.error().toStdString();
        }
        ASSERT_TRUE(writeFile(path(), R"({"version": 6})"));
        EXPECT_EQ(open()->getVersion(), 6);
    }

    TEST_F(PreferencesTest, ConfigThatIsNotAJsonObjectReadsAsNothing)
    {
        const auto prefs = open();
        for (const QString &text : { u"[1, 2, 3]"_s, u"not json {"_s, u"\"text\""_s, u""_s }) {
            settle(prefs->setString(u"config"_s, text));
            EXPECT_FALSE(prefs->getConfigMap().has_value()) << text.toStdString();
        }
        // The key exists but holds a number instead of text, which also reads as no settings.
        settle(prefs->setInt(u"config"_s, 5));
        EXPECT_FALSE(prefs->getConfigMap().has_value());
        settle(prefs->setString(u"clash_config"_s, u"[]"_s));
        EXPECT_FALSE(prefs->getClashConfigMap().has_value());
    }

    class CorruptPreferencesTest : public PreferencesTest, public ::testing::WithParamInterface<QByteArray>
    {
    };

    TEST_P(CorruptPreferencesTest, StoreIsUnavailableAndTheFileStaysAsItIs)
    {
        ASSERT_TRUE(writeFile(path(), GetParam()));
        const auto prefs = open();
        EXPECT_FALSE(prefs->isInit());
        EXPECT_EQ(prefs->getVersion(), 0);
        EXPECT_FALSE(prefs->getConfigMap().has_value());
        // A store that could not be read refuses writes with `false`; accepting one would replace
        // the damaged file.
        EXPECT_EQ(settle(prefs->saveConfig(Json::object())), false);
        EXPECT_EQ(settle(prefs->setString(u"melvora_auth_token"_s, u"t"_s)), false);
        settle(prefs->clearPreferences());
        // Even clearing has to leave the bytes as they were.
        EXPECT_EQ(readFile(path()), GetParam());
    }

    // An unclosed object, an array, a bare string, an empty file and bytes that are not UTF-8. An
    // empty file is damaged, while a missing one is just a fresh store.
    INSTANTIATE_TEST_SUITE_P(Files, CorruptPreferencesTest,
        ::testing::Values(QByteArray("{\"config\": \"{}\""), QByteArray("[1, 2]"), QByteArray("\"config\""),
            QByteArray(""), QByteArray("\xff\xfe{}")));

    TEST_F(PreferencesTest, OpeningCanBeMadeToFail)
    {
        // The file is sound, so only the option can be the reason for the failure.
        ASSERT_TRUE(writeFile(path(), R"({"version": 6})"));
        const auto prefs = open(true);
        EXPECT_FALSE(prefs->isInit());
        EXPECT_EQ(prefs->getVersion(), 0);
    }

    TEST_F(PreferencesTest, BurstOfChangesIsOneWrite)
    {
        const auto prefs = open();
        QSignalSpy written(prefs.get(), &Preferences::written);
        TaskProbe a(prefs->saveConfig(Json { { "a", 1 } }));
        TaskProbe b(prefs->setVersion());
        TaskProbe c(prefs->setString(u"melvora_install_id"_s, u"abc"_s));
        TaskProbe d(prefs->clearClashConfig());
        // Four changes are waiting, and neither the file nor the first task has moved yet.
        EXPECT_EQ(written.count(), 0);
        EXPECT_FALSE(a.done());
        clock.advance({});
        // One flush carries all four changes and completes all four tasks.
        EXPECT_EQ(written.count(), 1);
        EXPECT_EQ(written.first().first().toBool(), true);
        EXPECT_TRUE(a.done() && b.done() && c.done() && d.done());
        EXPECT_EQ(*a.value(), true);
        EXPECT_EQ(*c.value(), true);
        const auto reopened = open();
        EXPECT_EQ(reopened->getVersion(), 6);
        EXPECT_EQ(reopened->getString(u"melvora_install_id"_s), u"abc"_s);
    }

    TEST_F(PreferencesTest, ConfigSavedNowIsOnDiskBeforeTheCallReturnsWithWhatWasWaiting)
    {
        const auto prefs = open();
        TaskProbe waiting(prefs->setString(u"melvora_install_id"_s, u"abc"_s));
        // This writes during the call, without the clock. The whole store goes out, so the install
        // id that was still waiting is written along with it.
        EXPECT_TRUE(prefs->saveConfigNow(Json { { "overrideDns", true } }));
        // Read by another store, as the next start would, before any turn of the loop.
        const auto reopened = open();
        EXPECT_EQ(reopened->getConfigMap(), Json({ { "overrideDns", true } }));
        EXPECT_EQ(reopened->getString(u"melvora_install_id"_s), u"abc"_s);
        clock.advance({});
        EXPECT_EQ(waiting.value(), std::optional(true));

        ASSERT_TRUE(writeFile(root.filePath(u"blocked"_s), "x"));
        // "blocked" is a plain file, so no folder of that name can hold the preferences.
        Preferences blocked(root.filePath(u"blocked/shared_preferences.json"_s), Preferences::Options { &clock });
        EXPECT_FALSE(blocked.saveConfigNow(Json { { "a", 1 } }));
    }

    TEST_F(PreferencesTest, PendingChangesAreWrittenWhenTheStoreCloses)
    {
        {
            const auto prefs = open();
            // The clock is not advanced here, so the value can only reach the disk when the store
            // is destroyed at the end of the scope.
            TaskProbe write(prefs->setBool(u"mw_tour_done"_s, true));
        }
        EXPECT_EQ(open()->getBool(u"mw_tour_done"_s), true);
    }

    TEST_F(PreferencesTest, ClearingRemovesEveryKeyIncludingOtherSubsystems)
    {
        {
            const auto prefs = open();
            settle(prefs->saveConfig(Json { { "a", 1 } }));
            settle(prefs->setString(u"melvora_auth_token"_s, u"secret"_s));
            settle(prefs->setStringList(u"mw_remote_panel_hosts_v1"_s, { u"https://a"_s, u"https://b"_s }));
            settle(prefs->clearPreferences());
        }
        const auto reopened = open();
        // Clearing has to leave something that opens as a working store, unlike the damaged files
        // above.
        EXPECT_TRUE(reopened->isInit());
        EXPECT_FALSE(reopened->containsKey(u"melvora_auth_token"_s));
        EXPECT_FALSE(reopened->containsKey(u"mw_remote_panel_hosts_v1"_s));
        EXPECT_FALSE(reopened->getConfigMap().has_value());
    }

    TEST_F(PreferencesTest, TypedAccessRoundTripsAndWrongTypesReadAsNothing)
    {
        const auto prefs = open();
        settle(prefs->setStringList(u"hosts"_s, { u"https://a"_s, u"https://b"_s }));
        // 2^53 + 1, the first whole number a double cannot hold; a detour through one would give
        // ...992.
        settle(prefs->setInt(u"seen"_s, 9007199254740993LL));
        settle(prefs->setBool(u"flag"_s, false));
        const auto reopened = open();
        EXPECT_EQ(reopened->getStringList(u"hosts"_s), QStringList({ u"https://a"_s, u"https://b"_s }));
        EXPECT_EQ(reopened->getInt(u"seen"_s), 9007199254740993LL);
        EXPECT_EQ(reopened->getBool(u"flag"_s), false);
        EXPECT_FALSE(reopened->getString(u"hosts"_s).has_value());
        // A stored `false` must not pass as the number 0.
        EXPECT_FALSE(reopened->getInt(u"flag"_s).has_value());
        EXPECT_FALSE(reopened->getStringList(u"seen"_s).has_value());
        EXPECT_FALSE(reopened->getBool(u"missing"_s).has_value());
        EXPECT_EQ(settle(reopened->remove(u"hosts"_s)), true);
        EXPECT_FALSE(open()->containsKey(u"hosts"_s));
    }

    TEST_F(PreferencesTest, FailedWriteIsReported)
    {
        // The store's folder is a file, so nothing can be written there.
        ASSERT_TRUE(writeFile(root.filePath(u"blocked"_s), "x"));
        Preferences prefs(root.filePath(u"blocked/shared_preferences.json"_s), Preferences::Options { &clock });
        // The missing file alone is no failure, so the store opens; the trouble shows only with
        // the first write.
        EXPECT_TRUE(prefs.isInit());
        EXPECT_EQ(settle(prefs.setString(u"a"_s, u"b"_s)), false);
    }
}
