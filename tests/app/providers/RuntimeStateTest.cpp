#include <gtest/gtest.h>

#include <QSignalSpy>

#include "FakeClock.h"
#include "Wait.h"
#include "providers/RuntimeState.h"
#include "providers/StateServices.h"

namespace
{
    class RuntimeStateTest : public ::testing::Test
    {
    protected:
        RuntimeStateTest()
        {
            services.clock = &clock;
            services.issueLog = [this](const Log &log) { issueLog.push_back(log); };
        }

        StateContainer &seeded()
        {
            container = std::make_unique<StateContainer>(
                services, buildAppStateOverrides(AppState::initial(Brightness::light, 14)));
            return *container;
        }

        FakeClock clock;
        StateServices services;
        std::vector<Log> issueLog;
        std::unique_ptr<StateContainer> container;
    };

    Log runtimeTestLog(int n, LogLevel level = LogLevel::info)
    {
        return Log { level, QString::number(n), QStringLiteral("2024-01-01 00:00:00") };
    }

    TEST_F(RuntimeStateTest, SeedsReplaceWhatBuildWouldGive)
    {
        StateContainer &state = seeded();
        EXPECT_EQ(state.read(coreStatusProvider), CoreStatus::connecting);
        EXPECT_EQ(state.read(logsProvider).maxLength(), 1000);
        EXPECT_EQ(state.read(requestsProvider).maxLength(), 1000);
        EXPECT_EQ(state.read(trafficsProvider).maxLength(), 30);
        EXPECT_EQ(state.read(systemBrightnessProvider), Brightness::light);
        EXPECT_EQ(state.read(versionProvider), 14);
        EXPECT_EQ(state.read(currentPageLabelProvider), PageLabel::dashboard);

        StateContainer unseeded(services);
        EXPECT_EQ(unseeded.read(coreStatusProvider), CoreStatus::disconnected);
        EXPECT_EQ(unseeded.read(logsProvider).maxLength(), 0);
        EXPECT_EQ(unseeded.read(systemBrightnessProvider), Brightness::dark);
    }

    TEST_F(RuntimeStateTest, BoundedListsDropTheOldestAndEveryAddNotifies)
    {
        StateContainer &state = seeded();
        int notified = 0;
        auto sub = state.listen(logsProvider, nullptr, [&](const BoundedList<Log> &) { ++notified; });
        auto &logs = state.notifier(logsProvider);
        for (int i = 1; i <= 1001; ++i)
            logs.add(runtimeTestLog(i));
        EXPECT_EQ(notified, 1001);
        const BoundedList<Log> full = state.read(logsProvider);
        EXPECT_EQ(full.size(), 1000);
        EXPECT_EQ(full.at(0).payload, QStringLiteral("2"));
        EXPECT_EQ(full.last().payload, QStringLiteral("1001"));

        // A profile switch replaces the list with an empty one of 500.
        logs.setValue(BoundedList<Log>(500));
        for (int i = 1; i <= 501; ++i)
            logs.add(runtimeTestLog(i));
        EXPECT_EQ(state.read(logsProvider).size(), 500);
        EXPECT_EQ(state.read(logsProvider).at(0).payload, QStringLiteral("2"));
        // The list held before is a value of its own.
        EXPECT_EQ(full.size(), 1000);
        EXPECT_EQ(full.last().payload, QStringLiteral("1001"));

        auto &requests = state.notifier(requestsProvider);
        for (int i = 1; i <= 1001; ++i) {
            TrackerInfo request;
            request.id = QString::number(i);
            requests.addRequest(request);
        }
        EXPECT_EQ(state.read(requestsProvider).at(0).id, QStringLiteral("2"));

        auto &traffics = state.notifier(trafficsProvider);
        for (int i = 1; i <= 31; ++i)
            traffics.addTraffic(Traffic { double(i), 0 });
        EXPECT_EQ(state.read(trafficsProvider).size(), 30);
        EXPECT_EQ(state.read(trafficsProvider).at(0).up, 2);
        traffics.clear();
        traffics.addTraffic(Traffic { 7, 7 });
        EXPECT_EQ(state.read(trafficsProvider).size(), 1);
        EXPECT_EQ(state.read(trafficsProvider).maxLength(), 30);
    }

    TEST_F(RuntimeStateTest, WarningsAndErrorsAlsoReachTheIssueLog)
    {
        StateContainer &state = seeded();
        auto &logs = state.notifier(logsProvider);
        logs.add(runtimeTestLog(1, LogLevel::info));
        logs.add(runtimeTestLog(2, LogLevel::warning));
        logs.add(runtimeTestLog(3, LogLevel::error));
        EXPECT_EQ(state.read(logsProvider).size(), 3);
        ASSERT_EQ(issueLog.size(), 2u);
        EXPECT_EQ(issueLog[0].payload, QStringLiteral("2"));
        EXPECT_EQ(issueLog[1].payload, QStringLiteral("3"));
    }

    TEST_F(RuntimeStateTest, DelayTableChangesOnlyForANewValue)
    {
        StateContainer &state = seeded();
        int notified = 0;
        auto sub = state.listen(delayDataSourceProvider, nullptr, [&](const DelayMap &) { ++notified; });
        auto &delays = state.notifier(delayDataSourceProvider);
        const QString url = QStringLiteral("https://test.example/204");
        delays.setDelay(Delay { QStringLiteral("a"), url, std::nullopt }); // missing equals absent
        EXPECT_EQ(notified, 0);
        delays.setDelay(Delay { QStringLiteral("a"), url, 120 });
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(state.read(delayDataSourceProvider)->value(url)->value(QStringLiteral("a")), 120);
        delays.setDelay(Delay { QStringLiteral("a"), url, 120 });
        EXPECT_EQ(notified, 1);
        delays.setDelay(Delay { QStringLiteral("a"), url, std::nullopt }); // kept as an absent entry
        EXPECT_EQ(notified, 2);
        EXPECT_TRUE(state.read(delayDataSourceProvider)->value(url)->contains(QStringLiteral("a")));
    }

    TEST_F(RuntimeStateTest, ProviderListReplacesKnownNamesOnly)
    {
        StateContainer &state = seeded();
        auto &providers = state.notifier(providersProvider);
        ExternalProvider known;
        known.name = QStringLiteral("p");
        providers.setValue(SharedList<ExternalProvider>({ known }));
        const auto before = state.read(providersProvider);
        providers.setProvider(std::nullopt);
        ExternalProvider unknown;
        unknown.name = QStringLiteral("unknown");
        providers.setProvider(unknown);
        EXPECT_TRUE(state.read(providersProvider).isSameAs(before));
        ExternalProvider updated = known;
        updated.count = 3;
        providers.setProvider(updated);
        EXPECT_EQ(state.read(providersProvider)->at(0).count, 3);
    }

    TEST_F(RuntimeStateTest, CountersReturnTheValueBeforeTheIncrement)
    {
        StateContainer &state = seeded();
        state.notifier(checkIpNumProvider).setValue(4);
        EXPECT_EQ(state.notifier(checkIpNumProvider).add(), 4);
        EXPECT_EQ(state.read(checkIpNumProvider), 5);
    }

    TEST_F(RuntimeStateTest, LoadingStaysShownAtLeastASecond)
    {
        StateContainer &state = seeded();
        auto sub = state.listen(loadingProvider(LoadingTag::profiles), nullptr, [](bool) {});
        auto &loading = state.notifier(loadingProvider(LoadingTag::profiles));
        loading.stop(); // never started: off at once
        EXPECT_FALSE(state.read(loadingProvider(LoadingTag::profiles)));

        loading.start();
        clock.advance(std::chrono::milliseconds(200));
        loading.stop();
        EXPECT_TRUE(state.read(loadingProvider(LoadingTag::profiles)));
        clock.advance(std::chrono::milliseconds(700)); // 900 ms after the start
        loading.start();
        clock.advance(std::chrono::milliseconds(500)); // past the first stop's deadline
        EXPECT_TRUE(state.read(loadingProvider(LoadingTag::profiles)));
        clock.advance(std::chrono::milliseconds(1000));
        loading.stop();
        EXPECT_FALSE(state.read(loadingProvider(LoadingTag::profiles)));
    }

    TEST_F(RuntimeStateTest, ViewModeBoundaries)
    {
        StateContainer &state = seeded();
        const struct
        {
            double width;
            ViewMode mode;
        } cases[] = {
            { 0, ViewMode::mobile },
            { 600, ViewMode::mobile },
            { 600.5, ViewMode::laptop },
            { 840, ViewMode::laptop },
            { 840.5, ViewMode::desktop },
        };
        for (const auto &entry : cases) {
            state.notifier(viewSizeProvider).setValue(QSizeF(entry.width, 400));
            EXPECT_EQ(state.read(viewModeProvider), entry.mode) << entry.width;
            EXPECT_EQ(state.read(isMobileViewProvider), entry.mode == ViewMode::mobile) << entry.width;
        }
    }

    TEST_F(RuntimeStateTest, RealTunStateIsKeptWhileNothingWatches)
    {
        StateContainer &state = seeded();
        state.notifier(realTunEnableProvider).setValue(true);
        EXPECT_TRUE(TestWait::until([&] { return state.read(realTunEnableProvider); }));
        state.notifier(isUpdatingProvider(QStringLiteral("profile_1"))).setValue(true);
        EXPECT_TRUE(TestWait::until([&] { return !state.exists(isUpdatingProvider(QStringLiteral("profile_1"))); }));
        EXPECT_TRUE(state.read(realTunEnableProvider));
    }
}
