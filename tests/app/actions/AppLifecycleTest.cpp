/*
 * Drives the client's lifecycle object through start-up, timed profile updates, disposal, install
 * and sign-in links, and connectivity changes. The hooks it is given do no work but add a word to
 * one list, so the tests check which steps ran and in what order by comparing lists. Time moves
 * only when a test advances the fake clock, and dialogs get the answer set on the recording user
 * interface. A test makes its preferences first and the lifecycle after them, since the lifecycle
 * is given them by reference.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "ActionHarness.h"
#include "RunTask.h"
#include "Wait.h"
#include "actions/AppLifecycle.h"
#include "async/Completer.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // A session whose state is set by the test. Signing in with a token only notes the token and
    // does not change `email`, so a test that wants a signed-in account sets it itself.
    class FakeWebLoginSession final : public WebLoginSession
    {
    public:
        [[nodiscard]] bool restoring() const override { return stillRestoring; }
        [[nodiscard]] std::optional<QString> signedInEmail() const override { return email; }
        // Follows `email`, so an account here always counts as signed in with a token.
        [[nodiscard]] bool signedInWithToken() const override { return email.has_value(); }
        [[nodiscard]] std::optional<QString> errorText() const override { return error; }
        QCoro::Task<MelvoraWebLoginPeek> peekWebLogin(QString code) override
        {
            peeked << code;
            const Completer<> gate = peekGate;
            if (holdPeek)
                co_await gate;
            MelvoraWebLoginPeek copy = peek;
            co_return copy;
        }
        QCoro::Task<bool> loginWithToken(QString token) override
        {
            logins << token;
            const bool copy = loginOk;
            co_return copy;
        }

        bool stillRestoring = false;
        std::optional<QString> email;
        std::optional<QString> error;
        MelvoraWebLoginPeek peek { .email = u"a@example.com"_s, .error = {}, .token = u"tok"_s };
        bool holdPeek = false;
        Completer<> peekGate;
        bool loginOk = true;
        QStringList peeked;
        QStringList logins;
    };

    class AppLifecycleTest : public ::testing::Test
    {
    protected:
        // The hooks capture the fixture and write to `steps`, so the returned object must not
        // outlive the test. The coroutine hooks never suspend: each has finished by the time its
        // call returns, so its word is in the list in call order.
        std::unique_ptr<AppLifecycle> lifecycle(Preferences &preferences)
        {
            // Makes a hook that adds one word. The name is captured by value, because the
            // parameter is gone when the hook runs.
            const auto step = [this](const QString &name) { return [this, name] { steps << name; }; };
            return std::make_unique<AppLifecycle>(AppLifecycle::Dependencies {
                .global = h.global,
                .clock = h.clock,
                .preferences = preferences,
                .preferencesFile = prefsPath(),
                .session = &session,
                .hooks = {
                    .updateTray = step(u"tray"_s),
                    .autoUpdateProfiles = [this]() -> QCoro::Task<> {
                        steps << u"profiles"_s;
                        co_return;
                    },
                    .cleanupUpdateLeftovers = step(u"leftovers"_s),
                    .updateAutoLaunch = step(u"autolaunch"_s),
                    .showWindow = step(u"show"_s),
                    .hideWindow = step(u"hide"_s),
                    .connectCore = [this]() -> QCoro::Task<bool> {
                        steps << u"connect"_s;
                        const bool connected = coreConnects;
                        co_return connected;
                    },
                    .initCore = [this]() -> QCoro::Task<> {
                        steps << u"init"_s;
                        co_return;
                    },
                    .initStatus = [this]() -> QCoro::Task<> {
                        // Notes a different word if the start-up was already marked as finished,
                        // so the expected lists also pin when that mark is set.
                        steps << (h.container->read(initProvider) ? u"status after init"_s : u"status"_s);
                        co_return;
                    },
                    .checkPermissions = step(u"permissions"_s),
                    .handleExit = step(u"exit"_s),
                    .addProfileFromUrl = [this](QString url) -> QCoro::Task<> {
                        // Keeps the address, so a test can tell which profile was added.
                        steps << u"add "_s + url;
                        co_return;
                    },
                    .updateLocalIp = step(u"local ip"_s),
                    .stopLinks = step(u"links off"_s),
                    .destroyCore = [this]() -> QCoro::Task<> {
                        steps << u"core off"_s;
                        co_return;
                    },
                },
            });
        }

        QString prefsPath() const { return dir.filePath(u"prefs.json"_s); }

        QTemporaryDir dir;
        ActionHarness h;
        FakeWebLoginSession session;
        AppLocalizations texts = AppLocalizations::load(Locale(u"en"_s));
        QStringList steps;
        bool coreConnects = true;
    };
}

// The list is compared whole, so a missing, extra or reordered step fails. Plain `status` in it
// shows that the status step ran before `initProvider` became true, and `hide` stands where a
// launch that is not silent has `show`.
TEST_F(AppLifecycleTest, StartUpRunsAlongsideWorkThenCoreAndConnectionInOrderAndSilentLaunchHides)
{
    Preferences preferences(prefsPath());
    h.container->notifier(appSettingProvider).update([](AppSettingProps props) {
        props.silentLaunch = true;
        return props;
    });
    auto app = lifecycle(preferences);
    EXPECT_EQ(awaitTask(app->postFrameStartup()), std::optional(true));
    EXPECT_EQ(steps,
        QStringList({ u"tray"_s, u"profiles"_s, u"leftovers"_s, u"autolaunch"_s, u"hide"_s, u"connect"_s, u"init"_s,
            u"status"_s, u"permissions"_s }));
    EXPECT_TRUE(h.container->read(initProvider));
}

// Against the list of the test above, `init` and `status` are missing while `permissions` still
// runs. The window is shown because silent launch is not set here.
TEST_F(AppLifecycleTest, ACoreThatDoesNotConnectLeavesItOutButTheStartUpEnds)
{
    // A later connect starts the core again; it needs the start-up finished.
    Preferences preferences(prefsPath());
    coreConnects = false;
    auto app = lifecycle(preferences);
    EXPECT_EQ(awaitTask(app->postFrameStartup()), std::optional(true));
    EXPECT_EQ(steps,
        QStringList(
            { u"tray"_s, u"profiles"_s, u"leftovers"_s, u"autolaunch"_s, u"show"_s, u"connect"_s, u"permissions"_s }));
    EXPECT_TRUE(h.container->read(initProvider));
}

// Either answer must lead to the exit step and a false result; only the file differs, kept on a
// refusal and deleted on a confirmation.
TEST_F(AppLifecycleTest, AnUnusablePreferencesStoreOffersToDeleteItAndExitsEitherWay)
{
    for (const bool confirm : { false, true }) {
        SCOPED_TRACE(confirm);
        // Written anew in each pass and before the store is made, so that the store finds text
        // that is not JSON.
        QFile file(prefsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not json");
        file.close();
        Preferences preferences(prefsPath(), Preferences::Options { .clock = nullptr, .failOpen = true });
        h.ui.answer = confirm;
        h.ui.messages.clear();
        steps.clear();
        auto app = lifecycle(preferences);
        EXPECT_EQ(awaitTask(app->postFrameStartup()), std::optional(false));
        // An assertion, not an expectation: the next line takes the first message, which must
        // exist.
        ASSERT_EQ(h.ui.messages.size(), 1);
        EXPECT_EQ(h.ui.messages.first().message, texts.cacheCorrupt());
        EXPECT_EQ(QFile::exists(prefsPath()), !confirm);
        EXPECT_TRUE(steps.contains(u"exit"_s));
        EXPECT_FALSE(steps.contains(u"connect"_s)) << "start-up does not go on";
    }
}

TEST_F(AppLifecycleTest, ProfileUpdatesComeTwentyMinutesAfterThePreviousPassUntilDisposed)
{
    Preferences preferences(prefsPath());
    auto app = lifecycle(preferences);
    app->armAutoUpdate();
    // One minute short of the interval. Events are processed before the check, so an update that
    // came too early would show.
    h.clock.advance(19min);
    QCoreApplication::processEvents();
    EXPECT_FALSE(steps.contains(u"profiles"_s));
    h.clock.advance(1min);
    ASSERT_TRUE(TestWait::until([&] { return steps.count(u"profiles"_s) == 1; }));
    // The next wait has to be armed before the clock moves again: it counts from the moment it is
    // armed, so an earlier advance would not reach it.
    EXPECT_TRUE(TestWait::until([&] { return app->autoUpdateArmed(); }));
    h.clock.advance(20min);
    ASSERT_TRUE(TestWait::until([&] { return steps.count(u"profiles"_s) == 2; }));

    steps.clear();
    EXPECT_TRUE(awaitTask(app->dispose()));
    // The order matters: links stop first, so none comes in while the core is shut down, and the
    // exit step is last.
    EXPECT_EQ(steps, QStringList({ u"links off"_s, u"core off"_s, u"exit"_s }));
    // Three intervals, so a timer left over from before would have fired.
    h.clock.advance(1h);
    QCoreApplication::processEvents();
    EXPECT_FALSE(steps.contains(u"profiles"_s)) << "the timer went with the disposal";
}

// The same link is sent twice, refused and then confirmed. The refusal leaves no step at all, and
// the question must carry the full address so that the user sees what would be added.
TEST_F(AppLifecycleTest, InstallConfigAddsOnlyWhenConfirmedAndShowsTheAddress)
{
    Preferences preferences(prefsPath());
    auto app = lifecycle(preferences);
    h.ui.answer = false;
    EXPECT_TRUE(awaitTask(app->onInstallConfig(u"https://example.com/sub"_s)));
    EXPECT_TRUE(steps.isEmpty());
    ASSERT_EQ(h.ui.messages.size(), 1);
    EXPECT_EQ(h.ui.messages.first().title, texts.addProfile());
    EXPECT_EQ(h.ui.messages.first().message,
        texts.doYouWantToPass() + u" https://example.com/sub "_s + texts.createProfile());
    h.ui.answer = true;
    EXPECT_TRUE(awaitTask(app->onInstallConfig(u"https://example.com/sub"_s)));
    EXPECT_EQ(steps, QStringList { u"add https://example.com/sub"_s });
}

// Follows one lifecycle through five codes. `code-1` signs in, `code-2` is dropped, `code-3` meets
// the account already signed in, `code-4` switches the account and `code-5` has expired.
TEST_F(AppLifecycleTest, WebSignInWaitsForTheRestoreHandlesOneLinkAtATimeAndKnowsTheSignedInAccount)
{
    Preferences preferences(prefsPath());
    auto app = lifecycle(preferences);

    // Still restoring after 5 s: the link goes on anyway.
    session.stillRestoring = true;
    // Held in a probe and not awaited: the task cannot end until the clock moves, and it has to be
    // under way when the second link comes.
    TaskProbe<void> first(app->onWebLogin(u"code-1"_s));
    EXPECT_TRUE(awaitTask(app->onWebLogin(u"code-2"_s))) << "a second link is dropped";
    // 4.8 s is still inside the 5 s limit, so the code must not have been looked up; the 200 ms
    // below complete the 5 s.
    h.clock.advance(4800ms);
    EXPECT_TRUE(session.peeked.isEmpty());
    h.clock.advance(200ms);
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(session.peeked, QStringList { u"code-1"_s });
    ASSERT_EQ(h.ui.messages.size(), 1);
    EXPECT_EQ(h.ui.messages.first().message, texts.mvWebLoginConfirm(u"a@example.com"_s));
    EXPECT_EQ(h.ui.messages.first().confirmText, texts.mvWebLoginAction());
    // The token comes from the answer to the lookup, not from the link's code.
    EXPECT_EQ(session.logins, QStringList { u"tok"_s });
    EXPECT_EQ(h.ui.notices, QStringList { texts.mvWebLoginDone(u"a@example.com"_s) });

    // The same account again: told, nothing asked.
    session.stillRestoring = false;
    // Set by hand, since the fake's sign-in leaves the account as it was.
    session.email = u"a@example.com"_s;
    h.ui.messages.clear();
    EXPECT_TRUE(awaitTask(app->onWebLogin(u"code-3"_s)));
    EXPECT_TRUE(h.ui.messages.isEmpty());
    EXPECT_EQ(h.ui.notices.last(), texts.mvWebLoginAlready(u"a@example.com"_s));

    // Another account switches after confirmation; an expired code says so.
    session.peek.email = u"b@example.com"_s;
    EXPECT_TRUE(awaitTask(app->onWebLogin(u"code-4"_s)));
    EXPECT_EQ(h.ui.messages.last().message, texts.mvWebLoginConfirmSwitch(u"b@example.com"_s));
    // No address and no token: the form an expired code takes here.
    session.peek = MelvoraWebLoginPeek {};
    EXPECT_TRUE(awaitTask(app->onWebLogin(u"code-5"_s)));
    EXPECT_EQ(h.ui.notices.last(), texts.mvWebLoginExpired());
    // One sign-in for `code-1` and one for `code-4`; the known account and the expired code added
    // none.
    EXPECT_EQ(session.logins.size(), 2);
}

// A check is asked by raising `checkIpNumProvider` by one. The VPN appears in the first change, so
// the number stays; it is present before and after the second, so the number goes up. The local
// address is refreshed both times.
TEST_F(AppLifecycleTest, APublicAddressCheckIsAskedOnlyWhenTheVpnStaysAsItWas)
{
    Preferences preferences(prefsPath());
    auto app = lifecycle(preferences);
    const qint64 before = h.container->read(checkIpNumProvider);
    app->onConnectivityChanged({ u"wifi"_s, u"vpn"_s });
    EXPECT_EQ(h.container->read(checkIpNumProvider), before) << "the VPN came: no check";
    app->onConnectivityChanged({ u"ethernet"_s, u"vpn"_s });
    EXPECT_EQ(h.container->read(checkIpNumProvider), before + 1);
    EXPECT_EQ(steps.count(u"local ip"_s), 2);
    EXPECT_TRUE(h.logs.contains(u"connectivityChanged [ethernet, vpn]"_s));
}
