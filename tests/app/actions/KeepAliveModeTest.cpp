/*
 * Exercises keep-alive probing and mode switching without a real core. The keep-alive tests run
 * ticks or the timer on a hand-advanced clock, with the session times, the probe's answer and the
 * VPN list supplied by the fixture, then check probes, commands, logs and messages. The mode tests
 * fill the group and config providers, run a mode change or the repair of the GLOBAL group, and
 * read back what reached the fake core. Results that can arrive late are polled with
 * TestWait::until.
 */
#include <gtest/gtest.h>

#include <QTcpServer>

#include <chrono>
#include <memory>

#include "ActionHarness.h"
#include "FakeCommandRunner.h"
#include "Loopback.h"
#include "RunTask.h"
#include "actions/KeepAlive.h"
#include "actions/ModeAction.h"
#include "providers/ConnectionState.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // One service is connected and one is not, so a test can tell that the state decides: the
    // warning must name "Corp VPN" and leave out "Home VPN", although both lines start with an
    // asterisk.
    const QString keepAliveVpnList = uR"(Available network connection services in the current set (*=enabled):
* (Connected)      6C1E0A0-4F2B  IPSec              "Corp VPN"                       [IPSec]
* (Disconnected)   6C1E1A0-4F2B  VPN                "Home VPN"                       [VPN/x]
)"_s;

    // The callbacks given to keepAlive read members declared after it, so they are usable only
    // once those members exist. Tests steer keepAlive by changing these members between ticks.
    // Since connectedAt starts at the current time, a fresh fixture is inside the grace period.
    class KeepAliveTest : public ::testing::Test
    {
    protected:
        KeepAliveTest()
            : commands(CommandResult { 0, keepAliveVpnList, {}, false })
            , keepAlive({
                  .global = h.global,
                  .clock = h.clock,
                  .commands = commands,
                  .startTime = [this] { return startTime; },
                  .connectedAt = [this] { return connectedAt; },
                  .probe = [this](int port) -> QCoro::Task<bool> {
                      probedPorts << port;
                      bool copy = probeOk;
                      co_return copy;
                  },
              })
        {
            startTime = h.clock.now();
            connectedAt = h.clock.now();
        }

        // A fatal assertion leaves just this helper, not the calling test, so the test goes on
        // after a tick that did not finish.
        void tick() { ASSERT_TRUE(awaitTask(keepAlive.tick())); }

        ActionHarness h;
        FakeCommandRunner commands;
        KeepAlive keepAlive;
        std::optional<QDateTime> startTime;
        std::optional<QDateTime> connectedAt;
        bool probeOk = true;
        QList<int> probedPorts;
    };

    // An empty now leaves group.now as a new Group has it. The value is not checked against
    // members, so a test can build a group that selects itself or something it does not list.
    Group modeGroup(const QString &name, GroupType type, const QStringList &members, const QString &now)
    {
        Group group;
        group.name = name;
        group.type = type;
        QList<Proxy> all;
        for (const QString &member : members)
            all << Proxy { .name = member };
        group.all = SharedList<Proxy>(all);
        if (!now.isEmpty())
            group.now = now;
        return group;
    }
}

TEST_F(KeepAliveTest, GraceThenFailuresAreOnlyLoggedOnceAndRecoveryOnce)
{
    tick();
    EXPECT_TRUE(probedPorts.isEmpty()) << "still in the grace period";
    EXPECT_TRUE(commands.calls().isEmpty());

    h.clock.advance(21s);
    probeOk = false;
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(probedPorts.size(), 5);
    // The count rises to 5 with the failed probes while the warning stays at one, and the failures
    // must not make the core preload again.
    EXPECT_EQ(h.warnings.count(u"[KEEPALIVE] 探活连续失败(只记录,唔会重启核心)"_s), 1);
    EXPECT_EQ(keepAlive.failCount(), 5);
    EXPECT_EQ(h.core.preloads, 0);

    probeOk = true;
    tick();
    tick();
    EXPECT_EQ(h.logs.count(u"[KEEPALIVE] 隧道探活恢复正常"_s), 1);
    EXPECT_EQ(keepAlive.failCount(), 0);

    // Without a session nothing runs; without connectedAt there is no grace.
    connectedAt.reset();
    startTime.reset();
    tick();
    // Five failed and two good probes make 7, so the tick without a startTime added none; the next
    // one probes at once and makes 8.
    EXPECT_EQ(probedPorts.size(), 7);
    startTime = h.clock.now();
    tick();
    EXPECT_EQ(probedPorts.size(), 8);
}

TEST_F(KeepAliveTest, AVpnServiceIsWarnedAboutOnceAndPortZeroSkipsOnlyTheProbe)
{
    connectedAt.reset();
    h.container->notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
        config.mixedPort = 0;
        return config;
    });
    tick();
    ASSERT_TRUE(TestWait::until([&] { return h.ui.messages.size() == 1; }));
    EXPECT_TRUE(probedPorts.isEmpty());
    EXPECT_EQ(commands.calls().first(), QStringList({ u"/usr/sbin/scutil"_s, u"--nc"_s, u"list"_s }));
    EXPECT_TRUE(h.ui.messages.first().message.contains(u"Corp VPN"_s));
    EXPECT_FALSE(h.ui.messages.first().message.contains(u"Home VPN"_s));
    EXPECT_FALSE(h.ui.messages.first().cancelable);

    for (int i = 0; i < 3; ++i)
        tick();
    // One call from the first tick and three from the loop make 4: the list is read on each tick,
    // yet a service already warned about brings no second message.
    ASSERT_TRUE(TestWait::until([&] { return commands.calls().size() == 4; }));
    EXPECT_EQ(h.ui.messages.size(), 1);
}

TEST_F(KeepAliveTest, TimerRunsEvery45Seconds)
{
    connectedAt.reset();
    keepAlive.start();
    // Starting must not probe by itself; the first tick comes with the 45th second. The 90 seconds
    // after stop() would hold two more periods, so an unchanged count shows that the timer is off.
    h.clock.advance(44s);
    EXPECT_TRUE(probedPorts.isEmpty());
    h.clock.advance(1s);
    ASSERT_TRUE(TestWait::until([&] { return probedPorts.size() == 1; }));
    keepAlive.stop();
    h.clock.advance(90s);
    EXPECT_EQ(probedPorts.size(), 1);
}

TEST(KeepAliveProbeTest, AClosedPortFails)
{
    // The outer optional says whether the probe ended within 20 seconds, the inner bool what it
    // found. A closed port has to give false, not a task that hangs.
    const auto ok = awaitTask(KeepAlive::probeThroughProxy(Loopback::freePort()), 20s);
    ASSERT_TRUE(ok.has_value());
    EXPECT_FALSE(*ok);
}

class ModeActionTest : public ::testing::Test
{
protected:
    ModeActionTest()
        : mode({ .global = h.global,
            .proxies = h.proxies,
            .rememberSelection
            = [this](const QString &group, const QString &proxy) { remembered << group + u'=' + proxy; } })
    {
    }

    void setGroups(const QList<Group> &groups)
    {
        h.container->notifier(groupsProvider).setValue(SharedList<Group>(groups));
    }

    // Writes the mode straight into the config without going through changeMode, so the test
    // itself decides when the repair runs.
    void setMode(Mode value)
    {
        h.container->notifier(patchClashConfigProvider).update([value](PatchClashConfig config) {
            config.mode = value;
            return config;
        });
    }

    ActionHarness h;
    ModeAction mode;
    QStringList remembered;
};

TEST_F(ModeActionTest, ConcreteProxyFollowsSelectionsAndStopsAtLoopsAndReservedNames)
{
    // P leads to Auto and Auto to n1, which names no group and so is the answer. Loop1 and Loop2
    // select each other and Self selects itself, so merely following selections would not end.
    const QList<Group> groups {
        modeGroup(u"P"_s, GroupType::Selector, { u"Auto"_s, u"n1"_s }, u"Auto"_s),
        modeGroup(u"Auto"_s, GroupType::URLTest, { u"n1"_s }, u"n1"_s),
        modeGroup(u"Loop1"_s, GroupType::Selector, { u"Loop2"_s }, u"Loop2"_s),
        modeGroup(u"Loop2"_s, GroupType::Selector, { u"Loop1"_s }, u"Loop1"_s),
        modeGroup(u"Self"_s, GroupType::Selector, {}, u"Self"_s),
        modeGroup(u"Direct"_s, GroupType::Selector, { u"DIRECT"_s }, u"DIRECT"_s),
    };
    EXPECT_EQ(ModeAction::resolveConcreteProxy(groups, u"P"_s), std::optional(u"n1"_s));
    EXPECT_EQ(ModeAction::resolveConcreteProxy(groups, u"n9"_s), std::optional(u"n9"_s));
    for (const QString &dead : { u"Loop1"_s, u"Self"_s, u"Direct"_s, u"REJECT"_s, QString() })
        EXPECT_FALSE(ModeAction::resolveConcreteProxy(groups, dead).has_value()) << dead.toStdString();
    EXPECT_FALSE(ModeAction::resolveConcreteProxy(groups, std::nullopt).has_value());
}

TEST_F(ModeActionTest, GlobalIsBoundToTheMasterWhenListedElseToTheProxyBehindIt)
{
    setMode(Mode::global);
    setGroups({
        modeGroup(u"GLOBAL"_s, GroupType::Selector, { u"DIRECT"_s, u"P"_s, u"n1"_s }, u"DIRECT"_s),
        modeGroup(u"P"_s, GroupType::Selector, { u"n1"_s }, u"n1"_s),
    });
    ASSERT_TRUE(awaitTask(mode.repairGlobalBinding()));
    EXPECT_EQ(h.core.proxyChanges, QStringList { u"GLOBAL/P"_s });
    EXPECT_EQ(remembered, QStringList { u"GLOBAL=P"_s });

    setGroups({
        modeGroup(u"GLOBAL"_s, GroupType::Selector, { u"DIRECT"_s, u"n1"_s }, u"DIRECT"_s),
        modeGroup(u"P"_s, GroupType::Selector, { u"n1"_s }, u"n1"_s),
    });
    ASSERT_TRUE(awaitTask(mode.repairGlobalBinding()));
    // GLOBAL no longer lists P, so P is resolved to its selection n1, which GLOBAL does list.
    // Before, P itself was preferred although n1 was listed too.
    EXPECT_EQ(h.core.proxyChanges.last(), u"GLOBAL/n1"_s);

    // Already bound: nothing is sent.
    setGroups({
        modeGroup(u"GLOBAL"_s, GroupType::Selector, { u"n1"_s }, u"n1"_s),
        modeGroup(u"P"_s, GroupType::Selector, { u"n1"_s }, u"n1"_s),
    });
    ASSERT_TRUE(awaitTask(mode.repairGlobalBinding()));
    EXPECT_EQ(h.core.proxyChanges.size(), 2);
    EXPECT_TRUE(h.logs.contains(u"[MODE-DIAG] global now=n1 (already bound)"_s));

    // No usable target.
    setGroups({ modeGroup(u"GLOBAL"_s, GroupType::Selector, { u"DIRECT"_s }, u"DIRECT"_s) });
    ASSERT_TRUE(awaitTask(mode.repairGlobalBinding()));
    EXPECT_TRUE(h.logs.contains(u"[MODE-DIAG] global repair failed reason=no-available-proxy"_s));
}

TEST_F(ModeActionTest, OnlyGlobalModeTouchesTheGlobalGroup)
{
    // GLOBAL stands on DIRECT although it could select P, so a repair would have work to do; if
    // nothing is sent, that is due to the direct mode.
    setGroups({
        modeGroup(u"GLOBAL"_s, GroupType::Selector, { u"P"_s }, u"DIRECT"_s),
        modeGroup(u"P"_s, GroupType::Selector, { u"n1"_s }, u"n1"_s),
    });
    const qint64 ipChecks = h.container->read(checkIpNumProvider);
    mode.changeMode(Mode::direct);
    EXPECT_EQ(h.container->read(patchClashConfigProvider).mode, Mode::direct);
    ASSERT_TRUE(awaitTask(mode.repairGlobalBinding()));
    EXPECT_TRUE(h.core.proxyChanges.isEmpty());
    EXPECT_FALSE(std::any_of(
        h.logs.cbegin(), h.logs.cend(), [](const QString &line) { return line.startsWith(u"[MODE-DIAG]"_s); }));
    EXPECT_EQ(h.container->read(checkIpNumProvider), ipChecks + 1);

    mode.changeMode(Mode::global);
    ASSERT_TRUE(TestWait::until([&] { return h.core.proxyChanges == QStringList { u"GLOBAL/P"_s }; }));
}
