/*
 * Tests how CoreManager turns core events into stored logs, notices, crash recovery and debounced
 * refreshes. Most tests call the handlers directly; the last one calls start and then drives the
 * manager through provider changes and the event bus. Hooks count or record their calls, and two
 * of them also change the container state that the next crash is judged by. Crash recovery depends
 * on both the core status and the run time, so tests set these first. Delays run on the fake
 * clock, while work that goes through the event loop is awaited with TestWait.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>

#include "ActionHarness.h"
#include "Wait.h"
#include "actions/CoreManager.h"
#include "core/CoreEventManager.h"
#include "l10n/AppLocalizations.h"
#include "models/Log.h"
#include "models/TrackerInfo.h"
#include "providers/ConnectionState.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    Log coreLine(LogLevel level, const QString &payload)
    {
        Log log;
        log.logLevel = level;
        log.payload = payload;
        return log;
    }

    class CoreManagerTest : public ::testing::Test
    {
    protected:
        CoreManagerTest() { manager = makeManager(); }

        // Kept apart from the constructor so that a test can build a second manager over the same
        // bus, container and notice memory.
        std::unique_ptr<CoreManager> makeManager()
        {
            return std::make_unique<CoreManager>(CoreManager::Dependencies {
                .global = h.global,
                .bus = bus,
                .core = h.core,
                .clock = h.clock,
                .debouncer = h.debouncer,
                .notices = notices,
                .testHost = u"probe.example"_s,
                .hooks = {
                    .loadIssueLog = [this] { ++issueLogLoads; },
                    .fullSetup = [this] { ++fullSetups; },
                    .recordModeBeforeChange = [this](Mode mode) { recordedModes.push_back(mode); },
                    .updateConfigDebounce = [this] { ++configUpdates; },
                    .delayResult = [this](const Delay &) { ++delayResults; },
                    .updateGroupsDebounce = [this] { ++groupRefreshes; },
                    .getExternalProvider
                    = [this](QString name) -> QCoro::Task<tl::expected<std::optional<ExternalProvider>, QString>> {
                        providerReads.push_back(name);
                        // The flag is read on each call, so a test can make later reads fail after
                        // earlier ones worked.
                        if (providerFails)
                            co_return tl::unexpected(u"no answer"_s);
                        ExternalProvider provider;
                        provider.name = name;
                        // A value the test's own provider does not have, so finding 7 in the list
                        // proves that the entry came from this read.
                        provider.count = 7;
                        co_return std::optional(provider);
                    },
                    .isForeground = [this] { return foreground; },
                    .disconnect = [this]() -> QCoro::Task<> {
                        ++disconnects;
                        // Clears the run time, because a set run time is what marks a running
                        // session to the manager.
                        h.container->notifier(runTimeProvider).setValue(std::nullopt);
                        co_return;
                    },
                    .recoverAfterCoreCrash = [this]() -> QCoro::Task<> {
                        recoveredAt.push_back(h.clock.now());
                        // Without this the next crash would find the core disconnected, and the
                        // manager would only report it instead of restarting.
                        h.container->notifier(coreStatusProvider).setValue(CoreStatus::connected);
                        co_return;
                    },
                },
            });
        }

        // Sets both conditions for a restart after a crash: a connected core and a run time. Tests
        // that expect no restart take one of them away.
        void connect()
        {
            h.container->notifier(coreStatusProvider).setValue(CoreStatus::connected);
            h.container->notifier(runTimeProvider).setValue(qint64(1000));
        }

        int recoverLines() const
        {
            int count = 0;
            // Matches the opening text of the crash line, not just the tag, because the line about
            // giving up has the same tag and must not be counted.
            for (const QString &line : h.warnings)
                count += line.startsWith(u"[CORE-RECOVER] 核心意外退出"_s) ? 1 : 0;
            return count;
        }

        // Declared ahead of the manager together with bus and notices, so these outlive it when
        // the fixture is torn down.
        ActionHarness h;
        CoreEventManager bus;
        CoreNoticeMemory notices;
        std::unique_ptr<CoreManager> manager;
        bool foreground = true;
        bool providerFails = false;
        int issueLogLoads = 0;
        int fullSetups = 0;
        int configUpdates = 0;
        int delayResults = 0;
        int groupRefreshes = 0;
        int disconnects = 0;
        QList<Mode> recordedModes;
        QStringList providerReads;
        QList<QDateTime> recoveredAt;
    };
}

TEST_F(CoreManagerTest, NoiseIsNeitherStoredNorNoticed)
{
    // Each line is noise for a different reason: the generate_204 probe, the second response text,
    // and the configured test host probe.example. Even the error level does not save them.
    manager->onLog(coreLine(LogLevel::error, u"dial tcp: GET http://x/generate_204 failed"_s));
    manager->onLog(coreLine(LogLevel::error, u"failed to get the second response from node-a"_s));
    manager->onLog(coreLine(LogLevel::warning, u"lookup probe.example timeout"_s));
    EXPECT_TRUE(h.container->read(logsProvider).isEmpty());
    EXPECT_TRUE(h.ui.notices.isEmpty());

    // The counterpart: an ordinary line is stored, and at info level it raises no notice.
    manager->onLog(coreLine(LogLevel::info, u"[TCP] 127.0.0.1 --> example.org"_s));
    ASSERT_EQ(h.container->read(logsProvider).size(), 1);
    EXPECT_TRUE(h.ui.notices.isEmpty());
}

TEST_F(CoreManagerTest, OtherVpnDialogOncePerProcessAndNeverTheErrorNotice)
{
    // The three lines vary in case and in wording, "file exists" or "already exists", and all of
    // them must be recognised.
    manager->onLog(coreLine(LogLevel::error, u"add Route: file exists"_s));
    manager->onLog(coreLine(LogLevel::error, u"ROUTE 10.0.0.0/8 already exists"_s));
    // A second manager in the same process remembers it too.
    auto second = makeManager();
    // The memory comes from the notices object that both managers receive, not from the manager
    // itself.
    second->onLog(coreLine(LogLevel::error, u"route: file exists"_s));

    ASSERT_EQ(h.ui.messages.size(), 1);
    EXPECT_FALSE(h.ui.messages.first().cancelable);
    EXPECT_FALSE(h.ui.messages.first().title.isEmpty());
    // These are error lines, yet the dialog takes the place of the usual error notice.
    EXPECT_TRUE(h.ui.notices.isEmpty());
    // The lines themselves are kept.
    EXPECT_EQ(h.container->read(logsProvider).size(), 3);
}

TEST_F(CoreManagerTest, CoreErrorNoticeAtMostEveryFiveMinutes)
{
    manager->onLog(coreLine(LogLevel::error, u"dial failed"_s));
    EXPECT_EQ(h.ui.notices.size(), 1);
    h.clock.advance(200s);
    manager->onLog(coreLine(LogLevel::error, u"dial failed again"_s));
    EXPECT_EQ(h.ui.notices.size(), 1);
    // 200 s plus 101 s make 301 s since the notice that was shown, just over the limit of 300 s.
    // The line dropped at 200 s must not start the wait anew, or only 101 s would have passed.
    h.clock.advance(101s);
    manager->onLog(coreLine(LogLevel::error, u"dial failed a third time"_s));
    EXPECT_EQ(h.ui.notices.size(), 2);
    // Warnings never notify.
    h.clock.advance(400s);
    // After another 400 s the time limit no longer holds anything back, so the level alone keeps
    // this line quiet.
    manager->onLog(coreLine(LogLevel::warning, u"slow"_s));
    EXPECT_EQ(h.ui.notices.size(), 2);
}

TEST_F(CoreManagerTest, FourCrashesWithinFiveMinutesRestartThreeTimesThenDisconnect)
{
    connect();
    // Each round takes 2 s for the restart and 60 s after it, so the crashes fall at 0, 62 and 124
    // s and the fourth at 186 s. All lie well within the 300 s window.
    for (int crash = 1; crash <= 3; ++crash) {
        manager->onCrash(u"core done"_s);
        EXPECT_EQ(h.container->read(coreStatusProvider), CoreStatus::disconnected);
        // 1900 ms and then 100 ms check the 2 s delay from both sides.
        h.clock.advance(1900ms);
        EXPECT_EQ(recoveredAt.size(), crash - 1) << "restart before its 2 s";
        h.clock.advance(100ms);
        ASSERT_EQ(recoveredAt.size(), crash);
        h.clock.advance(60s);
    }
    EXPECT_EQ(recoverLines(), 3);
    // Each crash shuts the core down once and does not wait for it.
    EXPECT_EQ(h.core.shutdownWaits, QList<bool>({ false, false, false }));

    manager->onCrash(u"core done"_s);
    // Longer than the restart delay, so a fourth restart would have shown up by now.
    h.clock.advance(5s);
    EXPECT_EQ(recoveredAt.size(), 3);
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(h.warnings.contains(u"[CORE-RECOVER] 5 分钟内已自动重启 3 次,唔再试;断开"_s));
    EXPECT_TRUE(h.warnings.contains(u"Core crash event: core done (wasConnected=true)"_s));
}

TEST_F(CoreManagerTest, RestartsOutsideTheWindowDoNotCount)
{
    connect();
    // Crashes come at 0, 110, 220, 330 and 440 s. At 330 s the first restart is older than 300 s,
    // so only two count and another is allowed; the same holds at 440 s.
    for (int crash = 1; crash <= 5; ++crash) {
        manager->onCrash(u"core done"_s);
        h.clock.advance(110s);
    }
    EXPECT_EQ(recoveredAt.size(), 5);
    EXPECT_EQ(disconnects, 0);
    // Entries that have left the window are dropped, so the list does not grow with every crash.
    EXPECT_LE(manager->recentRestarts().size(), 3);
}

TEST_F(CoreManagerTest, NoRestartAfterTheUserStopped)
{
    // Crash, then the user disconnects before the 2 s are up.
    connect();
    manager->onCrash(u"core done"_s);
    // The restart is already scheduled at this point, so the session has to be checked again when
    // the delay ends, not only at the crash.
    h.container->notifier(runTimeProvider).setValue(std::nullopt);
    h.clock.advance(3s);
    EXPECT_TRUE(recoveredAt.isEmpty());

    // Crash right after a requested stop: no session, no shutdown, no restart.
    h.container->notifier(coreStatusProvider).setValue(CoreStatus::connected);
    const auto shutdowns = h.core.shutdownWaits.size();
    manager->onCrash(u"core done"_s);
    h.clock.advance(3s);
    EXPECT_TRUE(recoveredAt.isEmpty());
    // The core is still shut down once even though there is no session to recover.
    EXPECT_EQ(h.core.shutdownWaits.size(), shutdowns + 1);
    // The one line stems from the first crash; without a session no further line is written.
    EXPECT_EQ(recoverLines(), 1);

    // A crash while the core was not connected only reports.
    h.container->notifier(runTimeProvider).setValue(qint64(5));
    manager->onCrash(u"core done"_s);
    h.clock.advance(3s);
    EXPECT_TRUE(recoveredAt.isEmpty());
    EXPECT_TRUE(h.warnings.contains(u"Core crash event: core done (wasConnected=false)"_s));
}

TEST_F(CoreManagerTest, CrashNoticeByMessageOnlyInTheForeground)
{
    const AppLocalizations l10n = AppLocalizations::load(Locale(u"en"_s));
    manager->onCrash(u"core-start-timeout"_s);
    manager->onCrash(u"core-process-start-failed"_s);
    manager->onCrash(u"exit status 2"_s);
    // Two messages have their own text and any other, such as an exit status, gets the general
    // one. All three appear without the clock moving, so the five minute limit on error notices
    // does not apply to crashes.
    EXPECT_EQ(h.ui.notices,
        QStringList({ l10n.mvCoreFailedToBindPort(), l10n.mvCoreStartFailed(), l10n.mvCoreStoppedUnexpectedly() }));
    foreground = false;
    manager->onCrash(u"exit status 2"_s);
    EXPECT_EQ(h.ui.notices.size(), 3);
    // Being in the background hides the notice but not the log line: one entry comes from the
    // crash before and one from this one.
    EXPECT_EQ(h.warnings.count(u"Core crash event: exit status 2 (wasConnected=false)"_s), 2);
}

TEST_F(CoreManagerTest, DelayAndLoadedBurstsRefreshGroupsOnceFiveSecondsLater)
{
    for (int i = 0; i < 4; ++i) {
        manager->onDelay(Delay {});
        h.clock.advance(1s);
    }
    EXPECT_EQ(delayResults, 4);
    EXPECT_EQ(groupRefreshes, 0);
    // The delays arrive at 0, 1, 2 and 3 s and the loop ends at 4 s. Four more seconds reach 8 s,
    // exactly five after the last delay.
    h.clock.advance(4s);
    EXPECT_EQ(groupRefreshes, 1);

    ExternalProvider known;
    known.name = u"extra"_s;
    h.container->notifier(providersProvider).setValue(SharedList<ExternalProvider>(QList<ExternalProvider> { known }));
    manager->onLoaded(u"extra"_s);
    manager->onLoaded(u"extra"_s);
    // Both events read the provider, since only the group refresh is merged. The reads are awaited
    // before the clock moves, so the refresh can be due within the 5 s below.
    ASSERT_TRUE(TestWait::until([&] { return providerReads.size() == 2; }));
    EXPECT_EQ(h.container->read(providersProvider)->first().count, 7);
    h.clock.advance(5s);
    EXPECT_EQ(groupRefreshes, 2);

    providerFails = true;
    manager->onLoaded(u"extra"_s);
    ASSERT_TRUE(TestWait::until([&] { return providerReads.size() == 3; }));
    // A failed read must not schedule a refresh; 6 s would be enough for one to fire.
    h.clock.advance(6s);
    EXPECT_EQ(groupRefreshes, 2);
}

TEST_F(CoreManagerTest, RequestsGoToTheList)
{
    TrackerInfo info;
    info.id = u"c1"_s;
    manager->onRequest(info);
    ASSERT_EQ(h.container->read(requestsProvider).size(), 1);
    EXPECT_EQ(h.container->read(requestsProvider).at(0).id, u"c1"_s);
}

TEST_F(CoreManagerTest, StartFollowsTheSettingsAndTheBus)
{
    manager->start();
    EXPECT_EQ(issueLogLoads, 1);
    EXPECT_EQ(h.core.logStarts, 1);
    h.container->notifier(appSettingProvider).update([](AppSettingProps props) {
        // Flips the value instead of setting it, so it is a change whatever the setting was.
        props.openLogs = !props.openLogs;
        return props;
    });
    ASSERT_TRUE(TestWait::until([&] { return h.core.logStarts == 2; }));

    // Only a mode change records the mode it leaves.
    h.container->notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
        config.mode = Mode::global;
        return config;
    });
    ASSERT_TRUE(TestWait::until([&] { return configUpdates == 1; }));
    // The hook gets rule, the mode being left, and not global, the new one.
    EXPECT_EQ(recordedModes, QList<Mode>({ Mode::rule }));
    h.container->notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
        // A change outside the mode still asks for a config update but must leave the recorded
        // modes alone.
        config.allowLan = !config.allowLan;
        return config;
    });
    ASSERT_TRUE(TestWait::until([&] { return configUpdates == 2; }));
    EXPECT_EQ(recordedModes.size(), 1);

    h.container->notifier(currentProfileIdProvider).setValue(ProfileId(42));
    ASSERT_TRUE(TestWait::until([&] { return fullSetups == 1; }));

    // Goes through the bus instead of calling onCrash, which shows that start registered the
    // manager as a listener. Nothing has connected the core in this test, hence
    // wasConnected=false.
    bus.sendEvent(CoreEvent { CoreEventType::crash, Json("core done") });
    ASSERT_TRUE(
        TestWait::until([&] { return h.warnings.contains(u"Core crash event: core done (wasConnected=false)"_s); }));

    // The core that comes back is asked for its logs again.
    const int logStarts = h.core.logStarts;
    h.container->notifier(coreStatusProvider).setValue(CoreStatus::connected);
    ASSERT_TRUE(TestWait::until([&] { return h.core.logStarts == logStarts + 1; }));

    // Gone from the bus once destroyed.
    manager.reset();
    bus.sendEvent(CoreEvent { CoreEventType::crash, Json("late") });
    // Gives a queued delivery the chance to run first; without it the check below could pass
    // merely because nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.warnings.contains(u"Core crash event: late (wasConnected=false)"_s));
}
