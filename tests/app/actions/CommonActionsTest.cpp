#include <gtest/gtest.h>

#include <chrono>

#include "ActionHarness.h"
#include "RunTask.h"
#include "actions/CommonActions.h"
#include "async/Completer.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class SystemActionTest : public ::testing::Test
    {
    protected:
        SystemActionTest()
            : action({
                .global = h.global,
                .clock = h.clock,
                .setup = nullptr,
                .hooks = {
                    .restoreDns = [this]() -> QCoro::Task<> {
                        steps << u"dns"_s;
                        if (hangDns) {
                            const Completer<> never = dnsGate;
                            co_await never;
                        }
                    },
                    .restoreSystemProxy = [this]() -> QCoro::Task<> {
                        steps << u"proxy"_s;
                        co_return;
                    },
                    .destroyTray = {},
                    .closeWindow = [this]() -> QCoro::Task<> {
                        steps << u"window"_s;
                        co_return;
                    },
                    .destroyCore = [this]() -> QCoro::Task<> {
                        steps << u"core"_s;
                        co_return;
                    },
                    .flushSettings = [this] { steps << u"flush"_s; },
                    .saveSettings = [this] { steps << u"save"_s; },
                    .endProcess = [this](int code) { exitCodes << code; },
                    .hideWindow = [this] { steps << u"hide"_s; },
                },
            })
        {
        }

        ActionHarness h;
        bool hangDns = false;
        Completer<> dnsGate;
        QStringList steps;
        QList<int> exitCodes;
        SystemAction action;
    };
}

TEST_F(SystemActionTest, ExitRunsTheStepsInOrderFlushesAndExitsOnceWithZero)
{
    ASSERT_TRUE(awaitTask(action.handleExit()));
    EXPECT_EQ(steps, QStringList({ u"dns"_s, u"proxy"_s, u"window"_s, u"core"_s, u"flush"_s }));
    EXPECT_EQ(exitCodes, QList<int> { 0 });
    EXPECT_TRUE(h.logs.contains(u"exit"_s));

    ASSERT_TRUE(awaitTask(action.handleExit()));
    h.clock.advance(5s);
    EXPECT_EQ(exitCodes, QList<int> { 0 });
}

TEST_F(SystemActionTest, AHangingDnsRestoreExitsThreeSecondsLater)
{
    hangDns = true;
    TaskProbe<void> first(action.handleExit());
    TaskProbe<void> second(action.handleExit());
    h.clock.advance(2900ms);
    EXPECT_TRUE(exitCodes.isEmpty());
    h.clock.advance(100ms);
    EXPECT_EQ(exitCodes, QList<int> { 0 });
    EXPECT_EQ(steps.count(u"flush"_s), 1) << "settings reach the disk before the exit";
    EXPECT_FALSE(steps.contains(u"core"_s));
    dnsGate.complete();
    h.clock.advance(5s);
    EXPECT_EQ(exitCodes, QList<int> { 0 });
}

TEST_F(SystemActionTest, BackOrExitHidesWhenMinimisingAndDoesNothingWhenBlocked)
{
    h.container->notifier(backBlockProvider).setValue(true);
    ASSERT_TRUE(awaitTask(action.handleBackOrExit()));
    EXPECT_TRUE(steps.isEmpty());

    h.container->notifier(backBlockProvider).setValue(false);
    ASSERT_TRUE(awaitTask(action.handleBackOrExit()));
    EXPECT_EQ(steps, QStringList({ u"save"_s, u"hide"_s }));
    EXPECT_TRUE(exitCodes.isEmpty());

    h.container->notifier(appSettingProvider).update([](AppSettingProps props) {
        props.minimizeOnExit = false;
        return props;
    });
    ASSERT_TRUE(awaitTask(action.handleBackOrExit()));
    EXPECT_EQ(exitCodes, QList<int> { 0 });
}

TEST(CommonActionTest, ModeCyclesAndRunTimeFollowsTheStart)
{
    ActionHarness h;
    std::optional<QDateTime> start;
    CommonAction action(
        { .global = h.global, .clock = h.clock, .startTime = [&] { return start; }, .updateStatus = {} });
    QList<Mode> seen;
    for (int i = 0; i < 3; ++i) {
        action.updateMode();
        seen << h.container->read(patchClashConfigProvider).mode;
    }
    EXPECT_EQ(seen, QList<Mode>({ Mode::global, Mode::direct, Mode::rule }));

    h.container->notifier(runTimeProvider).setValue(qint64(5));
    action.updateRunTime();
    EXPECT_FALSE(h.container->read(runTimeProvider).has_value());
    start = h.clock.now();
    h.clock.advance(1500ms);
    action.updateRunTime();
    EXPECT_EQ(h.container->read(runTimeProvider), std::optional<qint64>(1500));
}
