/*
 * Tests how CoreAction connects, initialises and restarts the core, using a fake core port, a fake
 * clock and hooks that only count their calls. Results are read from three places: the status in
 * the state container, the calls recorded by the fake core and the notices recorded by the UI
 * host. Tasks that wait on the clock are either driven to their end by finish or held in a
 * TaskProbe when a test must look at them midway. Setting holdStart keeps a start open until
 * startGate completes, which is how overlapping restarts are produced.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ActionFakes.h"
#include "FakeClock.h"
#include "RunTask.h"
#include "actions/CoreAction.h"
#include "actions/GlobalState.h"
#include "models/AppState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class CoreActionTest : public ::testing::Test
    {
    protected:
        CoreActionTest()
            : global(ui, {})
            , action(global, core, clock)
        {
            // The clock goes into the services before the container is built from them, and the
            // container is handed to global before a test runs an action.
            services.clock = &clock;
            AppState state;
            // An arbitrary but recognisable value: the init test expects to find this 14 in what
            // the core receives.
            state.version = 14;
            container = std::make_unique<StateContainer>(services, buildAppStateOverrides(state));
            global.setContainer(*container);
            action.setHooks({
                .isStart = [this] { return started; },
                .connectAfterRestart = [this]() -> QCoro::Task<> {
                    ++reconnects;
                    co_return;
                },
                .reapplyProfile = [this]() -> QCoro::Task<> {
                    ++reapplies;
                    co_return;
                },
                .updateGroups = [this]() -> QCoro::Task<> {
                    ++groupUpdates;
                    co_return;
                },
            });
        }

        CoreStatus status() const { return container->read(coreStatusProvider); }

        /// Runs a task that waits on the fake clock to its end.
        template <class T> T finish(QCoro::Task<T> task)
        {
            TaskProbe<T> probe(std::move(task));
            // At most ten steps of 300 ms, so a task gets 3 s of fake time. The bound turns a task
            // that never ends into a failed expectation instead of an endless loop.
            for (int i = 0; i < 10 && !probe.done(); ++i)
                clock.advance(300ms);
            EXPECT_TRUE(probe.done());
            if constexpr (!std::is_void_v<T>)
                return probe.result();
        }

        // global takes ui, and action takes global, core and clock, so these must be declared, and
        // thus built, in this order.
        RecordingUiHost ui;
        FakeCorePort core;
        FakeClock clock;
        StateServices services;
        std::unique_ptr<StateContainer> container;
        GlobalState global;
        CoreAction action;
        bool started = false;
        int reconnects = 0;
        int reapplies = 0;
        int groupUpdates = 0;
    };
}

TEST_F(CoreActionTest, ConnectingLastsAtLeast300Milliseconds)
{
    // Uses a probe rather than finish, because finish would jump over the 299 ms mark in its first
    // step.
    TaskProbe<void> connecting(action.connectCore());
    EXPECT_EQ(status(), CoreStatus::connecting);
    clock.advance(299ms);
    EXPECT_FALSE(connecting.done());
    EXPECT_EQ(status(), CoreStatus::connecting);
    clock.advance(1ms);
    ASSERT_TRUE(connecting.done());
    EXPECT_EQ(status(), CoreStatus::connected);
}

TEST_F(CoreActionTest, AFailedStartEndsDisconnectedWithItsMessage)
{
    core.startMessage = u"core exited"_s;
    finish(action.connectCore());
    EXPECT_EQ(status(), CoreStatus::disconnected);
    EXPECT_EQ(ui.notices, QStringList { u"core exited"_s });

    // A start that reports nothing but never connected is no success either.
    core.startMessage.clear();
    // With the message cleared, the missing connection is the only sign of failure, and the status
    // must still end as disconnected.
    core.startConnects = false;
    finish(action.connectCore());
    EXPECT_EQ(status(), CoreStatus::disconnected);
}

TEST_F(CoreActionTest, InitCoreInitialisesOnceThenRefreshesGroups)
{
    finish(action.initCore());
    EXPECT_EQ(core.initVersions, QList<int> { 14 });
    finish(action.initCore());
    EXPECT_EQ(core.initVersions.size(), 1);
    // One refresh over two calls: the call that initialises the core does not also refresh the
    // groups.
    EXPECT_EQ(groupUpdates, 1);
}

TEST_F(CoreActionTest, TryStartCoreWhileConnectedDoesNothing)
{
    // Both views have to agree here: the port's own flag and the status kept in the container.
    core.connected = true;
    container->notifier(coreStatusProvider).setValue(CoreStatus::connected);
    EXPECT_FALSE(finish(action.tryStartCore()));
    EXPECT_EQ(core.preloads, 0);
    EXPECT_EQ(status(), CoreStatus::connected);
}

TEST_F(CoreActionTest, OverlappingRestartsShareTheFirstRun)
{
    // Holds the first restart at its start, so that the second call surely arrives while it is
    // running.
    core.holdStart = true;
    container->notifier(coreStatusProvider).setValue(CoreStatus::connected);
    TaskProbe<void> first(action.restartCore(false));
    TaskProbe<void> second(action.restartCore(true));
    // Two calls but one shutdown. It waits because the status was connected; a restart from the
    // disconnected state records false instead.
    EXPECT_EQ(core.shutdownWaits, QList<bool> { true });
    clock.advance(300ms);
    core.startGate.complete();
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(core.preloads, 1);
    // The first caller's argument holds: the profile is applied again, no connect.
    EXPECT_EQ(reapplies, 1);
    EXPECT_EQ(reconnects, 0);
    EXPECT_FALSE(action.restartInFlight());
}

TEST_F(CoreActionTest, RestartWhileDisconnectedStopsWithoutWaiting)
{
    container->notifier(coreStatusProvider).setValue(CoreStatus::disconnected);
    finish(action.restartCore(true));
    EXPECT_EQ(core.shutdownWaits, QList<bool> { false });
    // The argument true chooses the connect hook after the restart, where false applies the
    // profile again.
    EXPECT_EQ(reconnects, 1);
}

TEST_F(CoreActionTest, RouteLoadRestartHonoursItsConditionAfterTheRunningRestart)
{
    core.holdStart = true;
    TaskProbe<void> running(action.restartCore(false));
    // Captured by reference and switched off while the first restart is held. The guarded call
    // must ask only once that restart is over, so it sees false and does not preload again.
    bool stillWanted = true;
    TaskProbe<std::optional<QString>> guarded(action.restartForRouteLoad([&stillWanted] { return stillWanted; }));
    stillWanted = false;
    clock.advance(300ms);
    core.startGate.complete();
    ASSERT_TRUE(running.wait());
    ASSERT_TRUE(guarded.wait());
    EXPECT_EQ(core.preloads, 1);
    // An empty result stands for no failure, which also covers a restart that was no longer
    // wanted.
    EXPECT_EQ(guarded.result(), std::nullopt);
}

TEST_F(CoreActionTest, RouteLoadRestartTellsWhyTheCoreDidNotComeBack)
{
    // The restart logs and notifies as any start does; the route load also
    // learns that it failed instead of taking it for done.
    core.startMessage = u"socket refused"_s;
    EXPECT_EQ(finish(action.restartForRouteLoad([] { return true; })), std::optional<QString>(u"socket refused"_s));
    EXPECT_EQ(status(), CoreStatus::disconnected);
    // The same action must recover: a failure from one restart may not leak into the result of the
    // next.
    core.startMessage.clear();
    EXPECT_EQ(finish(action.restartForRouteLoad([] { return true; })), std::nullopt);
    EXPECT_EQ(status(), CoreStatus::connected);
}

TEST_F(CoreActionTest, ARestartedCoreStreamsLogsAgainWhileTheyAreOpen)
{
    auto follower = container->listen(appSettingProvider, container.get(), [](const AppSettingProps &) {});
    finish(action.connectCore());
    // Connecting alone starts no log stream while openLogs is off.
    EXPECT_EQ(core.logStarts, 0);

    AppSettingProps settings = container->read(appSettingProvider);
    settings.openLogs = true;
    container->notifier(appSettingProvider).setValue(settings);
    finish(action.restartCore());
    EXPECT_EQ(status(), CoreStatus::connected);
    // The restart has to ask again by itself, since the setting does not change between the
    // restart and this check.
    EXPECT_EQ(core.logStarts, 1);
}
