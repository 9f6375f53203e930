/*
 * Checks how the managers react to changes in the state container. The fixture holds a clock that
 * the tests advance by hand, the timing helpers that run on it, and a container whose providers
 * the tests write to. One manager turns such changes into queued calls to switch the system proxy,
 * and the other into operations that are recorded by name. Work that depends on a delay is driven
 * by advancing the clock, while results that arrive through coroutines or the event loop are
 * awaited with a polling helper.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "FakeClock.h"
#include "RunTask.h"
#include "Wait.h"
#include "async/Completer.h"
#include "common/Debouncer.h"
#include "common/Throttler.h"
#include "manager/appstate/AppStateManager.h"
#include "manager/appstate/ProxyManager.h"
#include "manager/appstate/Render.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    /// A switch whose answers the test releases one at a time.
    class HeldProxySwitch final : public SystemProxySwitch
    {
    public:
        // The call is recorded and its answer queued before the first suspension, so a test sees
        // the call as soon as the manager makes it, long before it is answered.
        QCoro::Task<bool> startProxy(int port, QStringList bypass) override
        {
            calls.append(u"start %1 %2"_s.arg(port).arg(bypass.join(u',')));
            auto answer = next();
            const bool ok = co_await std::move(answer);
            co_return ok;
        }
        QCoro::Task<bool> stopProxy() override
        {
            calls.append(u"stop"_s);
            auto answer = next();
            const bool ok = co_await std::move(answer);
            co_return ok;
        }

        /// Answers the oldest waiting call.
        void release(bool ok = true)
        {
            // On an empty queue the ASSERT returns from this function only; it keeps takeFirst
            // from running, and the calling test goes on with the failure recorded.
            ASSERT_FALSE(waiting.isEmpty());
            waiting.takeFirst().complete(ok);
        }

        QStringList calls;
        QList<Completer<bool>> waiting;

    private:
        // One copy of the completer goes into the queue and the task comes from the other. This
        // relies on copies sharing one pending answer, since release completes the queued copy.
        // Appending here and taking from the front there answers calls in the order they were
        // made.
        QCoro::Task<bool> next()
        {
            Completer<bool> answer;
            waiting.append(answer);
            return answer.task();
        }
    };

    class ManagersTest : public ::testing::Test
    {
    protected:
        ManagersTest()
            : debouncer(clock)
            , throttler(clock)
            , render(throttler, [this](const QString &text, LogLevel) { log.append(text); })
            , container(services)
        {
        }

        // Brings the state to connected in one batch, so that the settings and the running time
        // arrive together. Any running time counts as connected, hence the plain 1; a null value
        // means disconnected.
        void connectCore(bool systemProxy, bool tun = false)
        {
            container.batch([&] {
                container.notifier(networkSettingProvider).update([systemProxy](NetworkProps props) {
                    props.systemProxy = systemProxy;
                    return props;
                });
                container.notifier(realTunEnableProvider).setValue(tun);
                container.notifier(runTimeProvider).setValue(1);
            });
        }

        // Tests create the manager themselves because its construction already records a call, and
        // because some need to look at that call. Held in a local variable, it is destroyed before
        // the fixture members it refers to.
        std::unique_ptr<AppStateManager> makeAppStateManager()
        {
            AppStateManager::Operations operations;
            operations.savePreferences = [this] { calls.append(u"save"_s); };
            operations.updateGroups = [this] { calls.append(u"groups"_s); };
            // The return type has to be written out, as a coroutine cannot deduce it. The body
            // never suspends, so it does not touch its capture after the call has returned.
            operations.eventListener = [this](bool start) -> QCoro::Task<bool> {
                calls.append(start ? u"startListener"_s : u"stopListener"_s);
                co_return true;
            };
            operations.updateDns = [this](bool apply) { calls.append(apply ? u"dns apply"_s : u"dns restore"_s); };
            operations.checkPermissions = [this] { calls.append(u"permissions"_s); };
            operations.tryCheckIp = [this] { calls.append(u"tryCheckIp"_s); };
            operations.refreshUser = [this] { calls.append(u"refreshUser"_s); };
            operations.silentUpdateCheck
                = [this](std::chrono::milliseconds delay) { calls.append(u"update %1"_s.arg(delay.count())); };
            return std::make_unique<AppStateManager>(AppStateManager::Dependencies {
                .container = container,
                .render = render,
                .debouncer = debouncer,
                .operations = operations,
                .log = [this](const QString &text, LogLevel) { log.append(text); },
            });
        }

        // The order of these members matters, as they are constructed from top to bottom: the
        // clock comes before the two helpers built on it, the throttler before the renderer, and
        // the services before the container.
        FakeClock clock;
        Debouncer debouncer;
        Throttler throttler;
        QStringList log;
        QStringList calls;
        Render render;
        StateServices services;
        StateContainer container;
    };

    TEST_F(ManagersTest, ProxyManagerSwitchesOffOnceAtStartUp)
    {
        container.notifier(networkSettingProvider).update([](NetworkProps props) {
            // The setting is on but nothing is connected, so the first call must still be a stop.
            // It is expected without waiting, which places it in the manager's construction.
            props.systemProxy = true;
            return props;
        });
        HeldProxySwitch proxySwitch;
        ProxyManager manager(container, &proxySwitch, [this](const QString &text, LogLevel) { log.append(text); });
        EXPECT_EQ(proxySwitch.calls, QStringList { u"stop"_s });
        proxySwitch.release();
        EXPECT_TRUE(TestWait::until([&] { return !manager.isBusy(); }));
        EXPECT_TRUE(log.isEmpty());
    }

    TEST_F(ManagersTest, ProxyManagerRunsOneSwitchAtATimeInArrivalOrder)
    {
        HeldProxySwitch proxySwitch;
        ProxyManager manager(container, &proxySwitch, [this](const QString &text, LogLevel) { log.append(text); });
        connectCore(true);
        // The first (start-up) switch has not answered: nothing else runs yet.
        EXPECT_EQ(proxySwitch.calls, QStringList { u"stop"_s });
        // A failed answer is logged and does not block the queue: the start requested by
        // connecting runs next.
        proxySwitch.release(false);
        ASSERT_TRUE(TestWait::until([&] { return proxySwitch.calls.size() == 2; }));
        EXPECT_TRUE(proxySwitch.calls.last().startsWith(u"start "_s));
        EXPECT_EQ(log, QStringList { u"update system proxy failed"_s });

        // Disconnecting while the start still runs: the stop waits for it.
        container.notifier(runTimeProvider).setValue(std::nullopt);
        // Still two calls, the start-up stop and the start. The new stop becomes the third only
        // after the start is answered.
        EXPECT_EQ(proxySwitch.calls.size(), 2);
        proxySwitch.release();
        ASSERT_TRUE(TestWait::until([&] { return proxySwitch.calls.size() == 3; }));
        EXPECT_EQ(proxySwitch.calls.last(), u"stop"_s);
        proxySwitch.release();
        EXPECT_TRUE(TestWait::until([&] { return !manager.isBusy(); }));
    }

    TEST_F(ManagersTest, ProxyManagerLeavesTheProxyOffWithTunOnly)
    {
        HeldProxySwitch proxySwitch;
        ProxyManager manager(container, &proxySwitch, {});
        // Answering the start-up stop first frees the queue, so the call caused by connecting can
        // follow.
        proxySwitch.release();
        connectCore(false, true);
        ASSERT_TRUE(TestWait::until([&] { return proxySwitch.calls.size() == 2; }));
        // Being connected is not enough for a start; with the system proxy setting off, the
        // manager asks for a stop again.
        EXPECT_EQ(proxySwitch.calls, (QStringList { u"stop"_s, u"stop"_s }));
        proxySwitch.release();
    }

    TEST_F(ManagersTest, AppStateManagerStartsTheUpdateCheckAndReactsOnlyToChanges)
    {
        auto manager = makeAppStateManager();
        // Construction alone asks for the update check, with a delay of 5000 milliseconds.
        EXPECT_EQ(calls, QStringList { u"update 5000"_s });
        calls.clear();

        container.notifier(networkSettingProvider).update([](NetworkProps props) {
            props.autoSetSystemDns = false;
            return props;
        });
        // The settings record changed and so did the DNS pair.
        EXPECT_TRUE(TestWait::until([&] { return calls.contains(u"save"_s) && calls.contains(u"dns restore"_s); }));
        calls.clear();

        // Connected with TUN and the DNS setting on: the built-in resolver applies.
        connectCore(false, true);
        container.notifier(networkSettingProvider).update([](NetworkProps props) {
            props.autoSetSystemDns = true;
            return props;
        });
        EXPECT_TRUE(TestWait::until([&] { return calls.contains(u"dns apply"_s); }));
        // None of the changes since the last clear concerned groups, so a refresh of them would
        // mean that the manager reacts to unrelated state.
        EXPECT_FALSE(calls.contains(u"groups"_s));
    }

    TEST_F(ManagersTest, ExcludedWifiWhileConnectedStopsTheEventStreamAfterTheDebounce)
    {
        auto manager = makeAppStateManager();
        connectCore(true);
        calls.clear();
        // The counter is compared with its earlier value, so the test does not depend on how often
        // it was raised while connecting.
        const qint64 checksBefore = container.read(checkIpNumProvider);

        container.notifier(excludeSSIDsProvider).setValue(SharedTextList(QStringList { u"Cafe"_s }));
        container.notifier(currentSSIDProvider).setValue(u"Cafe"_s);
        // Suspend is derived from the two values above and is true at once; only the reaction to
        // it is delayed.
        EXPECT_TRUE(container.read(suspendProvider));
        // 599 and then 1 more millisecond bracket the debounce of 600: nothing may happen before
        // the full time has passed.
        clock.advance(599ms);
        EXPECT_FALSE(calls.contains(u"stopListener"_s));
        clock.advance(1ms);
        ASSERT_TRUE(TestWait::until([&] { return container.read(checkIpNumProvider) == checksBefore + 1; }));
        EXPECT_TRUE(calls.contains(u"stopListener"_s));

        // Home is not on the excluded list, so suspend turns false and the listener starts again
        // after another full debounce.
        container.notifier(currentSSIDProvider).setValue(u"Home"_s);
        clock.advance(600ms);
        ASSERT_TRUE(TestWait::until([&] { return calls.contains(u"startListener"_s); }));
    }

    TEST_F(ManagersTest, SuspendChangeWhileDisconnectedDoesNothing)
    {
        auto manager = makeAppStateManager();
        calls.clear();
        container.notifier(excludeSSIDsProvider).setValue(SharedTextList(QStringList { u"Cafe"_s }));
        container.notifier(currentSSIDProvider).setValue(u"Cafe"_s);
        clock.advance(1s);
        EXPECT_FALSE(calls.contains(u"stopListener"_s));
        // Nothing is even scheduled, so the connection is checked before the debounce begins and
        // not when it ends.
        EXPECT_FALSE(debouncer.isPending(FunctionTag::suspend));
    }

    TEST_F(ManagersTest, HiddenAndShownWithinFiveSecondsNeverStopsRendering)
    {
        auto manager = makeAppStateManager();
        calls.clear();
        manager->lifecycleChanged(AppLifecycleState::hidden);
        // Four seconds fall short of the five after which rendering pauses. The ten seconds after
        // the return pass that mark, so a pause timer that was not cancelled would show up here.
        clock.advance(4s);
        manager->lifecycleChanged(AppLifecycleState::resumed);
        clock.advance(10s);
        EXPECT_FALSE(render.isPaused());
        EXPECT_FALSE(log.contains(u"pause"_s));
        EXPECT_TRUE(log.contains(u"AppLifecycleState.hidden"_s));
        EXPECT_TRUE(log.contains(u"AppLifecycleState.resumed"_s));
        // The permission check is the one call made directly on return, so it is already first in
        // the list without any waiting.
        EXPECT_EQ(calls.first(), u"permissions"_s);
        // After the next frame: the IP check, the session refresh, then the update check at once.
        ASSERT_TRUE(TestWait::until([&] { return calls.size() == 4; }));
        EXPECT_EQ(calls.mid(1), (QStringList { u"tryCheckIp"_s, u"refreshUser"_s, u"update 0"_s }));

        manager->lifecycleChanged(AppLifecycleState::paused);
        // The paused state starts the same countdown as hidden, and exactly five seconds are
        // enough. A pointer moving over the window then resumes rendering without any lifecycle
        // change.
        clock.advance(5s);
        EXPECT_TRUE(render.isPaused());
        manager->pointerHovered();
        EXPECT_FALSE(render.isPaused());
        // The log covers the whole test, so a count of one also confirms that the first, shorter
        // absence never paused.
        EXPECT_EQ(log.count(u"pause"_s), 1);
        EXPECT_EQ(log.count(u"resume"_s), 1);
    }

    // Inactive stays separate from hidden, because a window that has lost the focus can still be
    // visible.
    TEST(AppLifecycle, MapsQtApplicationStates)
    {
        EXPECT_EQ(lifecycleStateOf(Qt::ApplicationActive), AppLifecycleState::resumed);
        EXPECT_EQ(lifecycleStateOf(Qt::ApplicationInactive), AppLifecycleState::inactive);
        EXPECT_EQ(lifecycleStateOf(Qt::ApplicationHidden), AppLifecycleState::hidden);
        EXPECT_EQ(lifecycleStateOf(Qt::ApplicationSuspended), AppLifecycleState::paused);
    }
}
