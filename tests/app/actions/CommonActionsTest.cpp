/*
 * Tests SystemAction and CommonAction with their outward effects replaced by lambdas that only
 * record the call. In the exit tests the hooks append to one ordered list, so a test checks which
 * steps ran and in which sequence, while exit codes are collected instead of ending the process.
 * Time moves only when a test advances the harness clock, which makes the timeout and run time
 * checks exact. State that the actions read or write goes through the providers of the harness
 * container, and dialogs end up in its recorded messages.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ActionHarness.h"
#include "RunTask.h"
#include "actions/CommonActions.h"
#include "async/Completer.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "json/Json.h"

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
                        // The step is recorded before the wait, so the list shows that the restore
                        // began even when it never finishes.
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

        // Members are initialised in declaration order, and action is built from references into
        // h, so h has to stay above it.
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
    // The empty destroyTray hook leaves no trace here. Flush comes last because the process ends
    // right after it.
    EXPECT_EQ(steps, QStringList({ u"dns"_s, u"proxy"_s, u"window"_s, u"core"_s, u"flush"_s }));
    EXPECT_EQ(exitCodes, QList<int> { 0 });
    EXPECT_TRUE(h.logs.contains(u"exit"_s));

    // A repeated call and a leftover timer are both ruled out: 5 s is past the three second limit,
    // yet the list still holds one exit code.
    ASSERT_TRUE(awaitTask(action.handleExit()));
    h.clock.advance(5s);
    EXPECT_EQ(exitCodes, QList<int> { 0 });
}

TEST_F(SystemActionTest, AHangingDnsRestoreExitsThreeSecondsLater)
{
    // Has to be set before handleExit, since the hook reads the flag when it runs.
    hangDns = true;
    TaskProbe<void> first(action.handleExit());
    // Overlaps the first call while that one is still stuck. The single flush and single exit code
    // below show that both share one exit.
    TaskProbe<void> second(action.handleExit());
    // 2900 ms plus the 100 ms below make exactly 3000 ms, so the limit is checked from both sides.
    h.clock.advance(2900ms);
    EXPECT_TRUE(exitCodes.isEmpty());
    h.clock.advance(100ms);
    EXPECT_EQ(exitCodes, QList<int> { 0 });
    EXPECT_EQ(steps.count(u"flush"_s), 1) << "settings reach the disk before the exit";
    // The core step comes after the DNS step that hangs, so the timeout exits without reaching it.
    EXPECT_FALSE(steps.contains(u"core"_s));
    // Lets the stuck restore go on after the process has already been told to end; this must not
    // add a second exit code.
    dnsGate.complete();
    h.clock.advance(5s);
    EXPECT_EQ(exitCodes, QList<int> { 0 });
}

TEST_F(SystemActionTest, BackOrExitHidesWhenMinimisingAndDoesNothingWhenBlocked)
{
    // The block wins over both minimising and exiting, so not even the save step may run.
    h.container->notifier(backBlockProvider).setValue(true);
    ASSERT_TRUE(awaitTask(action.handleBackOrExit()));
    EXPECT_TRUE(steps.isEmpty());

    h.container->notifier(backBlockProvider).setValue(false);
    ASSERT_TRUE(awaitTask(action.handleBackOrExit()));
    EXPECT_EQ(steps, QStringList({ u"save"_s, u"hide"_s }));
    EXPECT_TRUE(exitCodes.isEmpty());

    // With minimising off, the same call takes the exit path and yields a code instead of hiding
    // the window.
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
    // Captured by reference, so the start time can appear after the action has been built.
    std::optional<QDateTime> start;
    CommonAction action(
        { .global = h.global, .clock = h.clock, .startTime = [&] { return start; }, .updateStatus = {} });
    QList<Mode> seen;
    for (int i = 0; i < 3; ++i) {
        action.updateMode();
        seen << h.container->read(patchClashConfigProvider).mode;
    }
    // Three calls close the cycle: the mode leaves rule, passes global and direct, and is back at
    // rule.
    EXPECT_EQ(seen, QList<Mode>({ Mode::global, Mode::direct, Mode::rule }));

    // A stale value has to be cleared when there is no start time, not kept or turned into zero.
    h.container->notifier(runTimeProvider).setValue(qint64(5));
    action.updateRunTime();
    EXPECT_FALSE(h.container->read(runTimeProvider).has_value());
    start = h.clock.now();
    h.clock.advance(1500ms);
    action.updateRunTime();
    // The run time is the clock's now minus the start, in milliseconds: 1.5 s gives 1500.
    EXPECT_EQ(h.container->read(runTimeProvider), std::optional<qint64>(1500));
}

TEST(CommonActionTest, UpdateCheckTellsFailuresAndOffersTheSheetOrTheDownloadPage)
{
    ActionHarness h;
    const AppLocalizations texts = AppLocalizations::load(Locale(u"en"_s));
    QStringList opened;
    std::optional<Json> manifest;
    CommonAction action({
        .global = h.global,
        .clock = h.clock,
        .startTime = {},
        .updateStatus = {},
        .checkForUpdate = [&]() -> QCoro::Task<std::optional<Json>> {
            // Returns a copy, so the same manifest can serve several checks in a row, as the last
            // two below do.
            std::optional<Json> copy = manifest;
            co_return copy;
        },
        .openUpdateSheet =
            [&](const QString &url, const QString &version, const std::optional<QString> &sha256) {
                opened << u"sheet "_s + url + u' ' + version + u' ' + sha256.value_or(u"-"_s);
            },
        .openDownloadPage = [&] { opened << u"page"_s; },
    });

    // A manifest carrying this marker gives the network message, while no manifest at all gives
    // the general error.
    manifest = Json::parse(R"({"__net_error__": true})");
    ASSERT_TRUE(awaitTask(action.manualCheckUpdate()));
    manifest.reset();
    ASSERT_TRUE(awaitTask(action.manualCheckUpdate()));
    ASSERT_EQ(h.ui.messages.size(), 2);
    EXPECT_EQ(h.ui.messages[0].message, texts.mvUpdateCheckNetworkError());
    EXPECT_EQ(h.ui.messages[1].message, texts.checkUpdateError());

    // The sha256 is a number, not a string, so it counts as absent and shows up as "-" below. The
    // dialog keeps the tag as v2.1.0, but the sheet gets 2.1.0 without the v.
    manifest = Json::parse(
        R"({"tag_name": "v2.1.0", "body": "- Faster\n- Fixed", "download_url": "https://dl.example/m.dmg", "sha256": 5})");
    ASSERT_TRUE(awaitTask(action.manualCheckUpdate()));
    EXPECT_EQ(h.ui.messages.last().title, texts.discoverNewVersion());
    EXPECT_EQ(h.ui.messages.last().message, u"v2.1.0 \n\n- Faster \n- Fixed \n"_s);
    EXPECT_EQ(h.ui.messages.last().confirmText, texts.goDownload());
    // Without a download_url there is nothing to hand to the sheet, so confirming opens the
    // download page instead.
    manifest = Json::parse(R"({"tag_name": "v2.1.0", "body": ""})");
    ASSERT_TRUE(awaitTask(action.manualCheckUpdate()));
    EXPECT_EQ(opened, QStringList({ u"sheet https://dl.example/m.dmg 2.1.0 -"_s, u"page"_s }));

    h.ui.answer = false;
    ASSERT_TRUE(awaitTask(action.manualCheckUpdate()));
    EXPECT_EQ(opened.size(), 2) << "nothing opens unless confirmed";
}
