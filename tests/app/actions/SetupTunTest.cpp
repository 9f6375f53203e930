/*
 * Checks how SetupAction moves between TUN and the system proxy when rights are refused, another
 * tunnel is present or transport checks fail. The fixture leads the requestAdmin hook back into
 * the action itself and puts a scripted platform below it, so the real decisions run on chosen
 * answers. The core action's hooks close the circle: a restart asks the action for a new session
 * or a new apply, and both are counted. Calls go through finish(), which moves the event loop and
 * the harness clock together. Outcomes are read from the providers, the platform's counters and
 * the notices shown.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "ActionHarness.h"
#include "NoRouteLoad.h"
#include "RunTask.h"
#include "actions/SetupAction.h"
#include "actions/TunPlatform.h"
#include "async/Completer.h"
#include "l10n/AppLocalizations.h"
#include "providers/ConnectionState.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Gives the answers set in its public fields and counts the calls that matter, so a test can
    // tell a decision made without asking from one that asked and got the same answer.
    class FakeTunPlatform final : public TunPlatform
    {
    public:
        QCoro::Task<AuthorizeCode> authorizeCore() override
        {
            ++authorizations;
            // Copied before code changes: the caller still gets success, while a later request
            // finds that nothing needs to be granted any more.
            AuthorizeCode copy = code;
            // Granted rights stay granted.
            if (code == AuthorizeCode::success)
                code = AuthorizeCode::none;
            co_return copy;
        }

        QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() override
        {
            std::optional<QString> copy = foreignOwner;
            co_return copy;
        }

        // Upper case makes the display name differ from the raw owner, so a test can see which of
        // the two a message used.
        [[nodiscard]] QString thirdPartyDisplayName(const QString &owner) const override { return owner.toUpper(); }

        QCoro::Task<bool> verifyTunTransport() override
        {
            ++tunChecks;
            bool copy = tunOk;
            co_return copy;
        }

        QCoro::Task<bool> verifySystemProxy(int) override
        {
            // Counted before the wait, so a check that is still held already shows up in the
            // number.
            ++proxyChecks;
            // Unlike a one-time gate, holdProxy stays set: each check that reaches the platform
            // waits until a test clears the flag and completes proxyGate.
            if (holdProxy) {
                const Completer<> gate = proxyGate;
                co_await gate;
            }
            bool copy = proxyOk;
            co_return copy;
        }

        [[nodiscard]] bool userWantsSystemProxy() const override { return wantsProxy; }
        void rememberUserSystemProxy(bool on) override { wantsProxy = on; }

        // With none there is nothing left to authorise, and a request for TUN on a connected
        // session succeeds.
        AuthorizeCode code = AuthorizeCode::none;
        int authorizations = 0;
        std::optional<QString> foreignOwner;
        bool tunOk = true;
        int tunChecks = 0;
        bool proxyOk = true;
        int proxyChecks = 0;
        bool holdProxy = false;
        Completer<> proxyGate;
        bool wantsProxy = false;
    };

    // noRouteLoad and platform are declared before setup and so outlive it. The hooks read setup
    // when they are called, not when they are made, which is why they can be built before it
    // exists.
    class SetupTunTest : public ::testing::Test
    {
    protected:
        SetupTunTest()
        {
            h.core.connected = true;
            SetupAction::Dependencies dependencies = h.setupDependencies(noRouteLoad, dir.path());
            dependencies.hooks = {
                .requestAdmin = [this](bool wanted, bool automatic) { return setup->requestAdmin(wanted, automatic); },
            };
            setup = std::make_unique<SetupAction>(std::move(dependencies));
            setup->setTunPlatform(platform, [this] { ++configUpdates; });
            // A core restart comes back through these hooks. connectAfterRestart really starts a
            // session, while reapplyProfile only counts, so tests can tell the two ways of
            // restarting apart.
            h.coreAction.setHooks({
                .isStart = [this] { return setup->isStart(); },
                .connectAfterRestart = [this]() -> QCoro::Task<> {
                    ++newSessions;
                    auto starting = setup->updateStatus(true);
                    co_await std::move(starting);
                },
                .reapplyProfile = [this]() -> QCoro::Task<> {
                    ++reapplies;
                    co_return;
                },
                .updateGroups = {},
            });
            h.container->notifier(initProvider).setValue(true);
            texts = AppLocalizations::load(Locale(u"en"_s));
        }

        // Runs a task to its end with at most 50 rounds of 100 ms, five seconds of harness time.
        // Events are processed first so that a task can reach its timer before the clock moves. A
        // task that is done at once takes no time, which matters to tests that depend on the age
        // of the session.
        template <class T> T finish(QCoro::Task<T> task)
        {
            TaskProbe<T> probe(std::move(task));
            for (int i = 0; i < 50 && !probe.done(); ++i) {
                QCoreApplication::processEvents();
                h.clock.advance(100ms);
            }
            EXPECT_TRUE(probe.done());
            if constexpr (!std::is_void_v<T>)
                return probe.result();
        }

        /// Connected for `age`, TUN wished and real.
        void connectWithTun(std::chrono::seconds age = 30s)
        {
            wishTun(true);
            finish(setup->updateStatus(true));
            ASSERT_TRUE(setup->startTime().has_value());
            // Set by hand after the start, so the tests begin with TUN really on whatever the
            // start itself decided.
            h.container->notifier(realTunEnableProvider).setValue(true);
            // A new session skips TUN checks during a grace period. The default age of 30 seconds
            // puts the session past it.
            h.clock.advance(age);
        }

        // Changes only the wish in the settings. Whether TUN is really on is kept apart in
        // realTunEnableProvider.
        void wishTun(bool on)
        {
            h.container->notifier(patchClashConfigProvider).update([on](PatchClashConfig config) {
                config.tun.enable = on;
                return config;
            });
        }

        bool systemProxy() const { return h.container->read(networkSettingProvider).systemProxy; }
        bool realTun() const { return h.container->read(realTunEnableProvider); }

        QTemporaryDir dir;
        ActionHarness h;
        NoRouteLoad noRouteLoad;
        FakeTunPlatform platform;
        std::unique_ptr<SetupAction> setup;
        AppLocalizations texts = AppLocalizations::load(Locale(u"en"_s));
        int configUpdates = 0;
        int newSessions = 0;
        int reapplies = 0;
    };
}

TEST_F(SetupTunTest, GrantRestartsTheCoreOnceAndTheRestartUsesTunWithoutAsking)
{
    h.container->notifier(runTimeProvider).setValue(qint64(0));
    platform.code = AuthorizeCode::success;
    const Result<bool> first = finish(setup->requestAdmin(true, true));
    // A fresh grant ends the request as an error with no text: the caller must stop because the
    // core is restarting, but there is nothing to show the user.
    EXPECT_EQ(first.type, ResultType::error);
    EXPECT_TRUE(first.message.isEmpty());
    EXPECT_TRUE(realTun());
    EXPECT_EQ(h.core.preloads, 1) << "the core restarts with its new rights";
    EXPECT_EQ(platform.authorizations, 1);

    const Result<bool> again = finish(setup->requestAdmin(true, true));
    EXPECT_TRUE(again.isSuccess());
    EXPECT_EQ(again.data, std::optional(true));
    // Still 1: the second request was answered without asking the platform at all.
    EXPECT_EQ(platform.authorizations, 1);
}

TEST_F(SetupTunTest, RefusalFallsBackOffersReauthorisationAndDoesNotAskAgainAutomatically)
{
    h.container->notifier(runTimeProvider).setValue(qint64(0));
    platform.code = AuthorizeCode::error;
    // The user turns down the offer to authorise again that follows a refusal.
    h.ui.answer = false;
    const Result<bool> refused = finish(setup->requestAdmin(true, true));
    // A refusal is not an error but the answer false, so the session can go on over the system
    // proxy.
    EXPECT_EQ(refused.data, std::optional(false));
    EXPECT_FALSE(realTun());
    EXPECT_TRUE(systemProxy());
    ASSERT_EQ(h.ui.notices.size(), 1);
    EXPECT_TRUE(h.ui.notices.first().startsWith(texts.mvTempEnabledSystemProxy(texts.mvTunNotAuthorized())));
    ASSERT_EQ(h.ui.messages.size(), 1);
    EXPECT_EQ(h.ui.messages.first().title, texts.mvTunAuthFailedTitle());
    EXPECT_TRUE(h.ui.messages.first().cancelable);

    const Result<bool> automatic = finish(setup->requestAdmin(true, true));
    EXPECT_EQ(automatic.data, std::optional(false));
    // The refusal is remembered for the session, so the automatic request returns false without a
    // second prompt.
    EXPECT_EQ(platform.authorizations, 1);

    // Re-authorising clears the session's refusal and restarts the core.
    h.ui.answer = true;
    platform.code = AuthorizeCode::none;
    h.container->notifier(networkSettingProvider).update([](NetworkProps props) {
        props.systemProxy = true;
        return props;
    });
    (void)finish(setup->requestAdmin(false, false));
    // Without this the remembered refusal would answer the next request and the platform would not
    // be asked.
    setup->resetTunSessionFlags();
    platform.code = AuthorizeCode::error;
    const int preloads = h.core.preloads;
    (void)finish(setup->requestAdmin(true, false));
    EXPECT_EQ(platform.authorizations, 2);
    // The system proxy was on already: the notice says it keeps carrying.
    EXPECT_EQ(h.ui.notices.last(), texts.mvKeptSystemProxyCarrying(texts.mvTunNotAuthorized()));
    EXPECT_EQ(h.ui.messages.size(), 2);
    // Accepting the offer starts the restart, but it runs on after requestAdmin() has returned.
    // The test therefore keeps moving the clock until the profile is applied again.
    EXPECT_TRUE(TestWait::until([&] {
        h.clock.advance(100ms);
        return reapplies == 1;
    }));
    EXPECT_EQ(h.core.preloads, preloads + 1);
    // The refusal of this session is forgotten: the next apply asks again.
    platform.code = AuthorizeCode::none;
    const Result<bool> asked = finish(setup->requestAdmin(true, true));
    EXPECT_EQ(asked.data, std::optional(true));
    EXPECT_EQ(platform.authorizations, 3);
}

TEST_F(SetupTunTest, DisconnectedOrForeignTunnelKeepsTunOffWithoutAsking)
{
    // No run time is set, so there is no session and the request is answered with false before the
    // platform is asked for rights.
    const Result<bool> offline = finish(setup->requestAdmin(true, true));
    EXPECT_EQ(offline.data, std::optional(false));
    EXPECT_EQ(platform.authorizations, 0);

    h.container->notifier(runTimeProvider).setValue(qint64(0));
    // Another program's tunnel also stops the request before authorisation, but this time with a
    // message. It only informs, so it has no cancel button.
    platform.foreignOwner = u"vpn:work"_s;
    const Result<bool> foreign = finish(setup->requestAdmin(true, false));
    EXPECT_EQ(foreign.data, std::optional(false));
    EXPECT_EQ(platform.authorizations, 0);
    EXPECT_TRUE(systemProxy());
    ASSERT_EQ(h.ui.messages.size(), 1);
    EXPECT_FALSE(h.ui.messages.first().cancelable);
    EXPECT_TRUE(h.ui.messages.first().message.contains(u"VPN:WORK"_s));
}

TEST_F(SetupTunTest, TenTunRouteFailuresRestartThenFallBackToTheSystemProxy)
{
    connectWithTun();
    platform.tunOk = false;
    // Failures one to four change nothing; the fifth restarts the session.
    for (int i = 0; i < 4; ++i)
        finish(setup->verifyDesktopTunConnected());
    EXPECT_EQ(newSessions, 0);
    finish(setup->verifyDesktopTunConnected());
    EXPECT_EQ(newSessions, 1) << h.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(h.warnings.contains(
        u"[TUN-DIAG] desktop transport failed repeatedly; performing one controlled core/TUN recovery"_s));
    // The first recovery gives TUN another chance, so the system proxy is not switched on yet.
    EXPECT_FALSE(systemProxy());

    // The new session is in its grace period at first.
    ASSERT_TRUE(setup->startTime().has_value());
    // Within the grace period the platform is not even asked, so a tunnel that is still coming up
    // does not add to the failures.
    const int checks = platform.tunChecks;
    finish(setup->verifyDesktopTunConnected());
    EXPECT_EQ(platform.tunChecks, checks);
    h.clock.advance(25s);
    h.container->notifier(realTunEnableProvider).setValue(true);
    // Five more failures make ten. The second recovery starts a session once more, but now with
    // TUN off and the system proxy carrying the traffic.
    for (int i = 0; i < 5; ++i)
        finish(setup->verifyDesktopTunConnected());
    EXPECT_EQ(newSessions, 2);
    EXPECT_FALSE(realTun());
    EXPECT_TRUE(systemProxy());
    EXPECT_TRUE(h.ui.notices.last().startsWith(texts.mvTempEnabledSystemProxy(texts.mvTunTwiceNoTakeover())));
    // The new session keeps TUN off.
    const Result<bool> next = finish(setup->requestAdmin(true, true));
    EXPECT_EQ(next.data, std::optional(false));
}

TEST_F(SetupTunTest, FirstTunSuccessSwitchesTheSystemProxyOffOnceUnlessTheUserWantsIt)
{
    connectWithTun();
    h.container->notifier(networkSettingProvider).update([](NetworkProps props) {
        props.systemProxy = true;
        return props;
    });
    // Once TUN is proven to work, the system proxy is no longer needed and is switched off.
    finish(setup->verifyDesktopTunConnected());
    EXPECT_FALSE(systemProxy());

    // The user turns it back on: later checks keep it.
    EXPECT_TRUE(setup->setSystemProxyByUser(true));
    // This check succeeds as well, but the proxy stays on because the user asked for it.
    finish(setup->verifyDesktopTunConnected());
    EXPECT_TRUE(systemProxy());
}

TEST_F(SetupTunTest, ThreeSystemProxyFailuresNoticeOnceWithTunOrDisconnectWithout)
{
    connectWithTun();
    h.container->notifier(networkSettingProvider).update([](NetworkProps props) {
        props.systemProxy = true;
        return props;
    });
    platform.proxyOk = false;
    // Six failures would be enough for two notices at three each, but while TUN carries the
    // traffic only one is shown for an unbroken run of failures.
    for (int i = 0; i < 6; ++i)
        finish(setup->verifyDesktopSystemProxyConnected());
    EXPECT_EQ(h.ui.notices.size(), 1);
    // One success ends the run, so the next three failures give a second notice.
    platform.proxyOk = true;
    finish(setup->verifyDesktopSystemProxyConnected());
    platform.proxyOk = false;
    for (int i = 0; i < 3; ++i)
        finish(setup->verifyDesktopSystemProxyConnected());
    EXPECT_EQ(h.ui.notices.size(), 2);
    ASSERT_TRUE(setup->startTime().has_value());

    // Without TUN the system proxy is the only way out, so three failures now end the session
    // instead of just giving a notice.
    h.container->notifier(realTunEnableProvider).setValue(false);
    for (int i = 0; i < 3; ++i)
        finish(setup->verifyDesktopSystemProxyConnected());
    EXPECT_FALSE(setup->startTime().has_value());
    EXPECT_FALSE(h.container->read(runTimeProvider).has_value());
    EXPECT_EQ(h.ui.notices.last(), texts.mvSystemProxyOccupied());
}

TEST_F(SetupTunTest, OverlappingSystemProxyChecksCountOnce)
{
    connectWithTun();
    h.container->notifier(realTunEnableProvider).setValue(false);
    h.container->notifier(networkSettingProvider).update([](NetworkProps props) {
        props.systemProxy = true;
        return props;
    });
    platform.proxyOk = false;
    platform.holdProxy = true;
    // Waits inside the platform's check, so the three calls below arrive while it is still
    // running.
    TaskProbe<void> slow(setup->verifyDesktopSystemProxyConnected());
    for (int i = 0; i < 3; ++i)
        finish(setup->verifyDesktopSystemProxyConnected());
    // The overlapping calls returned without reaching the platform. Counted as failures of their
    // own, they would have reached the limit of three and ended the session.
    EXPECT_EQ(platform.proxyChecks, 1);
    platform.holdProxy = false;
    platform.proxyGate.complete();
    ASSERT_TRUE(slow.wait());
    // One failure only: the session goes on.
    EXPECT_TRUE(setup->startTime().has_value());
}

TEST_F(SetupTunTest, TheLastTransportCannotBeSwitchedOff)
{
    // Neither transport is on at this point, so switching either one off is refused with the same
    // notice.
    EXPECT_FALSE(setup->setEnhancedByUser(false));
    EXPECT_FALSE(setup->setSystemProxyByUser(false));
    EXPECT_EQ(h.ui.notices, QStringList({ texts.mvConnModeNeedOne(), texts.mvConnModeNeedOne() }));

    EXPECT_TRUE(setup->setSystemProxyByUser(true));
    EXPECT_TRUE(platform.wantsProxy);
    wishTun(true);
    // The system proxy is on now, so TUN may be switched off.
    EXPECT_TRUE(setup->setEnhancedByUser(false));
    EXPECT_FALSE(h.container->read(patchClashConfigProvider).tun.enable);
    // Changing the wish does not call the callback given to setTunPlatform(). Only the request
    // below, which finds the wish already set, goes through it.
    EXPECT_EQ(configUpdates, 0);
    wishTun(true);
    EXPECT_TRUE(setup->setEnhancedByUser(true));
    EXPECT_EQ(configUpdates, 1) << "an unchanged wish asks directly";
}
