#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "FakeClock.h"
#include "FakeFileDialogs.h"
#include "FreshIds.h"
#include "Wait.h"
#include "pickers/Picker.h"
#include "platform/AppPath.h"
#include "providers/ConnectionState.h"
#include "providers/LogExport.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"

namespace
{
    AppPath::Locations logExportLocations(const QTemporaryDir &dir)
    {
        AppPath::Locations locations;
        locations.dataDir = dir.filePath(QStringLiteral("data"));
        locations.downloadsDir = dir.filePath(QStringLiteral("downloads"));
        locations.tempDir = dir.filePath(QStringLiteral("tmp"));
        return locations;
    }

    class LogExportTest : public ::testing::Test
    {
    protected:
        LogExportTest()
        {
            clock.setNow(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
            services.clock = &clock;
            services.paths = &paths;
            services.picker = &picker;
            services.appVersion = QStringLiteral("1.2.0+45");
            services.osVersion = QStringLiteral("14.5");
        }

        void useProfile(const QString &label, const QString &url, Shared<TextMap> selected)
        {
            Profile profile = Profile::normal(ProfileId(freshId()), label, url);
            profile.id = ProfileId(7);
            profile.label = label;
            profile.selectedMap = std::move(selected);
            profile.lastUpdateDate = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 31));
            state.notifier(profilesStreamProvider).setValue(SharedList<Profile>({ profile }));
            state.notifier(currentProfileIdProvider).setValue(ProfileId(7));
        }

        QTemporaryDir dir;
        FakeClock clock;
        AppPath paths { logExportLocations(dir) };
        FakeFileDialogs dialogs;
        Picker picker { dialogs, paths };
        StateServices services;
        StateContainer state { services, buildAppStateOverrides(AppState::initial(Brightness::dark, 14)) };
    };

    TEST_F(LogExportTest, SnapshotWithoutProfile)
    {
        EXPECT_EQ(buildLogSnapshot(state),
            QStringLiteral("==== 环境快照 / Snapshot ====\n"
                           "版本 Version: 1.2.0+45\n"
                           "系统 OS: macos 14.5\n"
                           "TUN: false\n"
                           "已连接 Connected: false\n"
                           "分流模式 Mode: rule\n"
                           "订阅 Profile: - \u00b7 来源 - \u00b7 上次更新 -\n"
                           "=============================\n"));
    }

    TEST_F(LogExportTest, SnapshotWithSelections)
    {
        Group main;
        main.name = QStringLiteral("Main");
        main.type = GroupType::Selector;
        Proxy auto_;
        auto_.name = QStringLiteral("Auto");
        auto_.type = QStringLiteral("URLTest");
        Proxy tokyo;
        tokyo.name = QStringLiteral("Tokyo");
        tokyo.type = QStringLiteral("Vmess");
        main.all = SharedList<Proxy>({ auto_, tokyo });
        Group autoGroup;
        autoGroup.name = QStringLiteral("Auto");
        autoGroup.type = GroupType::URLTest;
        autoGroup.all = SharedList<Proxy>({ tokyo });
        autoGroup.now = QStringLiteral("Tokyo");
        Group other = autoGroup;
        other.name = QStringLiteral("Other");
        other.type = GroupType::Selector;
        other.now = std::nullopt;
        Proxy osaka = tokyo;
        osaka.name = QStringLiteral("Osaka");
        other.all = SharedList<Proxy>({ osaka });
        Group third = other;
        third.name = QStringLiteral("Third");
        Proxy paris = tokyo;
        paris.name = QStringLiteral("Paris");
        third.all = SharedList<Proxy>({ paris });
        state.notifier(groupsProvider).setValue(SharedList<Group>({ main, autoGroup, other, third }));
        state.notifier(delayDataSourceProvider)
            .setDelay(Delay { QStringLiteral("Tokyo"), QStringLiteral("https://t.example/204"), 120 });
        state.notifier(delayDataSourceProvider)
            .setDelay(Delay { QStringLiteral("Osaka"), QStringLiteral("https://t.example/204"), -1 });
        useProfile(QString(), QStringLiteral("https://sub.example.com:8443/api/v1/client?token=abc"),
            Shared<TextMap>(TextMap { { QStringLiteral("Main"), QStringLiteral("Auto") },
                { QStringLiteral("Other"), QStringLiteral("Osaka") },
                { QStringLiteral("Third"), QStringLiteral("Paris") } }));

        const QString snapshot = buildLogSnapshot(state);
        EXPECT_TRUE(snapshot.contains(
            QStringLiteral("订阅 Profile: 7 \u00b7 来源 sub.example.com \u00b7 上次更新 2024-03-05 14:07\n")))
            << snapshot.toStdString();
        EXPECT_TRUE(snapshot.contains(QStringLiteral("节点选择 Selected(组 -> 选择 => 实际节点 · 最近延迟):\n"
                                                     "  Main -> Auto => Tokyo \u00b7 120ms\n"
                                                     "  Other -> Osaka \u00b7 超时\n"
                                                     "  Third -> Paris \u00b7 未测\n")))
            << snapshot.toStdString();
    }

    TEST_F(LogExportTest, ExportMasksSecretsAndFallsBackToDownloads)
    {
        state.notifier(logsProvider)
            .add(Log { LogLevel::info, QStringLiteral("fetch https://user:hunter2@host.example/x"),
                QStringLiteral("2024-03-05 14:07:00") });
        const QString chosen = dir.filePath(QStringLiteral("chosen.log"));
        dialogs.answerNext(chosen);
        std::optional<std::optional<QString>> result;
        auto task = state.notifier(logsProvider).exportLogs();
        auto chained = task.then([&](std::optional<QString> path) { result = path; });
        ASSERT_TRUE(TestWait::until([&] { return result.has_value(); }));
        ASSERT_EQ(*result, chosen);
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.startsWith(buildLogSnapshot(state) + QLatin1Char('\n'))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("hunter2"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("dateTime: 2024-03-05 14:07:00)"))) << text.toStdString();

        // Cancelled: the downloads folder gets the file; no entries gives the
        // snapshot and one empty line.
        state.notifier(logsProvider).setValue(BoundedList<Log>(500));
        result.reset();
        auto cancelled = state.notifier(logsProvider).exportLogs();
        auto chainedCancel = cancelled.then([&](std::optional<QString> path) { result = path; });
        ASSERT_TRUE(TestWait::until([&] { return result.has_value(); }));
        ASSERT_TRUE(result->has_value());
        EXPECT_TRUE((*result)->startsWith(paths.downloadDirPath())) << (*result)->toStdString();
        EXPECT_TRUE((*result)->endsWith(QStringLiteral("_2024-03-05.log")));
        QFile fallback(**result);
        ASSERT_TRUE(fallback.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(fallback.readAll()), buildLogSnapshot(state) + QLatin1Char('\n'));
    }
}
