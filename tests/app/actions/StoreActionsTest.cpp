#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include <quazip/quazip.h>

#include "ActionHarness.h"
#include "FreshIds.h"
#include "RunTask.h"
#include "Wait.h"
#include "actions/StoreActions.h"
#include "actions/ThemeAction.h"
#include "common/AppPath.h"
#include "common/FileExt.h"
#include "common/Preferences.h"
#include "common/Snowflake.h"
#include "database/Database.h"
#include "database/ProfilesDao.h"
#include "models/Script.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    void writeStoreTestFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    class StoreActionsTest : public ::testing::Test
    {
    protected:
        StoreActionsTest()
            : paths(AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s),
                root.filePath(u"tmp"_s), root.filePath(u"bin"_s) })
            , preferences(root.filePath(u"home/shared_preferences.json"_s))
            , database(std::make_unique<Database>(paths.databasePath()))
            , h(database.get())
            , ids(Clock::system())
        {
            QDir().mkpath(root.filePath(u"tmp"_s));
            QDir().mkpath(paths.profilesPath());
        }

        StoreAction storeAction()
        {
            return StoreAction({
                .global = h.global,
                .preferences = preferences,
                .database = *database,
                .debouncer = h.debouncer,
                .paths = paths,
                // The core deletes what it is asked to, links as links.
                .coreDeleteFile = [this](QString path) -> QCoro::Task<QString> {
                    coreDeletes << path;
                    (void)FileExt::safeDelete(path, true);
                    co_return QString();
                },
                .exit = [this] { ++exits; },
                .saveNow = {},
                .dropPendingSaves = [this] { ++drops; },
            });
        }

        BackupAction backupAction()
        {
            return BackupAction({
                .global = h.global,
                .preferences = preferences,
                .database = *database,
                .paths = paths,
                .ids = ids,
                .clock = h.clock,
            });
        }

        QStringList storedLabels()
        {
            const auto rows = awaitTask(database->profilesDao().query().get());
            QStringList labels;
            if (rows && *rows)
                for (const Profile &profile : **rows)
                    labels << profile.label;
            labels.sort();
            return labels;
        }

        QTemporaryDir root;
        AppPath paths;
        Preferences preferences;
        std::unique_ptr<Database> database;
        ActionHarness h;
        Snowflake ids;
        QStringList coreDeletes;
        int exits = 0;
        int drops = 0;
    };

    /// The entries of a zip archive, sorted.
    QStringList storeTestArchiveEntries(const QString &path)
    {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdUnzip))
            return { u"<unreadable>"_s };
        QStringList names = zip.getFileNameList();
        zip.close();
        names.sort();
        return names;
    }
}

TEST_F(StoreActionsTest, HandleClearWipesEverythingAndExitsButNeverFollowsLinks)
{
    ASSERT_TRUE(awaitTask(preferences.saveConfig(Json::parse(R"({"overrideDns": true})"))));
    ASSERT_TRUE(preferences.getConfigMap().has_value());
    const Profile profile = Profile::normal(ProfileId(freshId()), u"Work"_s);
    ASSERT_TRUE(awaitTask(database->restore({ profile }, {}, {}, {}, {}, true)));
    writeStoreTestFile(paths.getProfilePath(profile.id.value()), "proxies: []\n");
    writeStoreTestFile(paths.profilesPath() + u"/providers/1/p.yaml"_s, "x");
    QTemporaryDir outside;
    writeStoreTestFile(outside.filePath(u"keep.txt"_s), "keep");
    ASSERT_TRUE(QFile::link(outside.path(), paths.profilesPath() + u"/providers/link"_s));

    StoreAction action = storeAction();
    // A settings change just before the wipe must not be written back after it.
    action.savePreferencesDebounce();
    const auto cleared = awaitTask(action.handleClear());
    ASSERT_TRUE(cleared.has_value());
    ASSERT_TRUE(cleared->has_value()) << cleared->error().toStdString();

    EXPECT_FALSE(preferences.getConfigMap().has_value());
    EXPECT_FALSE(preferences.containsKey(u"config"_s));
    EXPECT_FALSE(QFileInfo::exists(paths.databasePath()));
    EXPECT_TRUE(QDir(paths.profilesPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(u"keep.txt"_s)));
    for (const QString &path : coreDeletes)
        EXPECT_TRUE(path.startsWith(QFileInfo(paths.homeDirPath()).canonicalFilePath())) << path.toStdString();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(drops, 1);
    EXPECT_TRUE(h.logs.contains(u"clear preferences"_s));

    action.savePreferencesDebounce();
    h.clock.advance(2s);
    ASSERT_TRUE(preferences.flush());
    // The next start reads the file afresh and finds no settings: a first run.
    const Preferences nextStart(root.filePath(u"home/shared_preferences.json"_s));
    EXPECT_FALSE(nextStart.containsKey(u"config"_s));
    EXPECT_FALSE(nextStart.getConfigMap().has_value());
}

TEST_F(StoreActionsTest, BackupHoldsTheFixedEntriesAndExactlyTheStoredFiles)
{
    BackupAction action = backupAction();
    ASSERT_TRUE(awaitTask(preferences.setVersion()));
    // An empty client still gets the database copy and the settings.
    const auto empty = awaitTask(action.backup(), 60s);
    ASSERT_TRUE(empty.has_value());
    ASSERT_TRUE(empty->has_value()) << empty->error().toStdString();
    EXPECT_EQ(storeTestArchiveEntries(**empty), QStringList({ u"config.json"_s, u"database.sqlite"_s }));

    const Profile profile = Profile::normal(ProfileId(freshId()), u"Stored"_s);
    const Script script = Script::create(ScriptId(freshId()), u"Stored script"_s, h.clock);
    ASSERT_TRUE(awaitTask(database->restore({ profile }, { script }, {}, {}, {}, true)));
    writeStoreTestFile(paths.getProfilePath(profile.id.value()), "proxies: []\n");
    writeStoreTestFile(paths.getScriptPath(script.id.value()), "function main(c) { return c; }");
    // Files no record names stay out: an orphan profile and a provider file.
    writeStoreTestFile(paths.getProfilePath(freshId()), "proxies: []\n");
    writeStoreTestFile(paths.getProvidersDirPath(profile.id.value()) + u"/rules.yaml"_s, "payload: []\n");

    const auto archive = awaitTask(action.backup(), 60s);
    ASSERT_TRUE(archive.has_value());
    ASSERT_TRUE(archive->has_value()) << archive->error().toStdString();
    const QString profileEntry
        = QDir(paths.profilesPath()).dirName() + u'/' + QFileInfo(paths.getProfilePath(profile.id.value())).fileName();
    const QString scriptEntry
        = QDir(paths.scriptsDirPath()).dirName() + u'/' + QFileInfo(paths.getScriptPath(script.id.value())).fileName();
    QStringList expected { u"config.json"_s, u"database.sqlite"_s, profileEntry, scriptEntry };
    expected.sort();
    EXPECT_EQ(storeTestArchiveEntries(**archive), expected);
}

TEST_F(StoreActionsTest, RestoreOverrideReplacesCompatibleMergesAndOneRunsAtATime)
{
    const Profile backedUp = Profile::normal(ProfileId(freshId()), u"Backed up"_s);
    ASSERT_TRUE(awaitTask(database->restore({ backedUp }, {}, {}, {}, {}, true)));
    writeStoreTestFile(paths.getProfilePath(backedUp.id.value()), "proxies: []\n");
    ASSERT_TRUE(awaitTask(preferences.setVersion()));
    BackupAction action = backupAction();
    const auto archive = awaitTask(action.backup(), 60s);
    ASSERT_TRUE(archive.has_value());
    ASSERT_TRUE(archive->has_value()) << archive->error().toStdString();
    ASSERT_TRUE(QFile::copy(**archive, paths.backupFilePath()));

    // A later profile, then restores under both strategies.
    const Profile later = Profile::normal(ProfileId(freshId()), u"Later"_s);
    ASSERT_TRUE(awaitTask(database->restore({ later }, {}, {}, {}, {}, false)));
    ASSERT_EQ(storedLabels(), QStringList({ u"Backed up"_s, u"Later"_s }));

    // Leftovers of an earlier failed restore are cleaned first.
    writeStoreTestFile(paths.restoreDirPath() + u"/stale.txt"_s, "stale");
    TaskProbe<tl::expected<void, QString>> first(action.restore(RestoreOption::onlyProfiles));
    const auto second = awaitTask(action.restore(RestoreOption::onlyProfiles));
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value()) << "a second restore waits for none";
    ASSERT_TRUE(first.wait(60s));
    ASSERT_TRUE(first.result().has_value()) << first.result().error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(paths.restoreDirPath()));
    EXPECT_EQ(storedLabels(), QStringList({ u"Backed up"_s, u"Later"_s })) << "compatible merges";

    h.container->notifier(appSettingProvider).update([](AppSettingProps props) {
        props.restoreStrategy = RestoreStrategy::override;
        return props;
    });
    const auto replaced = awaitTask(action.restore(RestoreOption::onlyProfiles), 60s);
    ASSERT_TRUE(replaced.has_value());
    ASSERT_TRUE(replaced->has_value()) << replaced->error().toStdString();
    EXPECT_EQ(storedLabels(), QStringList({ u"Backed up"_s })) << "override replaces";
    EXPECT_EQ(h.container->read(appSettingProvider).restoreStrategy, RestoreStrategy::override)
        << "only profiles leaves the settings";
}

TEST(ThemeActionTest, SizeAndBrightnessChangeOnlyAfterTheCurrentFrame)
{
    ActionHarness h;
    Brightness platform = Brightness::light;
    ThemeAction action({ .global = h.global, .platformBrightness = [&platform] { return platform; } });
    h.container->notifier(systemBrightnessProvider).setValue(Brightness::dark);

    action.updateViewSize(QSizeF(1200, 800));
    action.updateBrightness();
    EXPECT_NE(h.container->read(viewSizeProvider), QSizeF(1200, 800)) << "not while the frame is built";
    EXPECT_EQ(h.container->read(systemBrightnessProvider), Brightness::dark);
    // The platform's value is read when the write happens.
    platform = Brightness::light;
    EXPECT_TRUE(TestWait::until([&] { return h.container->read(viewSizeProvider) == QSizeF(1200, 800); }));
    EXPECT_EQ(h.container->read(systemBrightnessProvider), Brightness::light);
}
