#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "ActionHarness.h"
#include "RunTask.h"
#include "actions/StoreActions.h"
#include "common/AppPath.h"
#include "common/FileExt.h"
#include "common/Preferences.h"
#include "common/Snowflake.h"
#include "database/Database.h"
#include "database/ProfilesDao.h"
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
    };
}

TEST_F(StoreActionsTest, HandleClearWipesEverythingAndExitsButNeverFollowsLinks)
{
    ASSERT_TRUE(awaitTask(preferences.saveConfig(Json::parse(R"({"overrideDns": true})"))));
    ASSERT_TRUE(preferences.getConfigMap().has_value());
    const Profile profile = Profile::normal(u"Work"_s);
    ASSERT_TRUE(awaitTask(database->restore({ profile }, {}, {}, {}, {}, true)));
    writeStoreTestFile(paths.getProfilePath(profile.id.value()), "proxies: []\n");
    writeStoreTestFile(paths.profilesPath() + u"/providers/1/p.yaml"_s, "x");
    QTemporaryDir outside;
    writeStoreTestFile(outside.filePath(u"keep.txt"_s), "keep");
    ASSERT_TRUE(QFile::link(outside.path(), paths.profilesPath() + u"/providers/link"_s));

    StoreAction action = storeAction();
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
    EXPECT_TRUE(h.logs.contains(u"clear preferences"_s));
}

TEST_F(StoreActionsTest, RestoreOverrideReplacesCompatibleMergesAndOneRunsAtATime)
{
    const Profile backedUp = Profile::normal(u"Backed up"_s);
    ASSERT_TRUE(awaitTask(database->restore({ backedUp }, {}, {}, {}, {}, true)));
    writeStoreTestFile(paths.getProfilePath(backedUp.id.value()), "proxies: []\n");
    ASSERT_TRUE(awaitTask(preferences.setVersion()));
    BackupAction action = backupAction();
    const auto archive = awaitTask(action.backup(), 60s);
    ASSERT_TRUE(archive.has_value());
    ASSERT_TRUE(archive->has_value()) << archive->error().toStdString();
    ASSERT_TRUE(QFile::copy(**archive, paths.backupFilePath()));

    // A later profile, then restores under both strategies.
    const Profile later = Profile::normal(u"Later"_s);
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
