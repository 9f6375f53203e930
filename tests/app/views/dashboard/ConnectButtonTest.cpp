/*
 * Drives a ConnectButton with a hand-advanced clock and checks what it shows, what it sends and
 * when. The tests write connection state into the provider container, tap the button, step the
 * clock, and then read the button's title, colours and countdown or the calls recorded in the
 * fixture. Services are copied into the button when it is made, so a test that replaces one has to
 * call build() first, change it, and only then call make(). Animations and brightness are
 * process-wide settings, so tests that change them put them back at the end.
 */
#include <QScopeGuard>

#include <gtest/gtest.h>

#include "DashboardTestSupport.h"
#include "Wait.h"
#include "color/ColorUtils.h"
#include "color/Contrast.h"
#include "motion/Motion.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "theme/Theme.h"
#include "views/dashboard/ConnectButton.h"
#include "views/dashboard/DashboardPlaceholders.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Keeps a pointer to the button under test, because some tests delete it half-way and make
    // another one in the same fixture.
    class ConnectButtonTest : public DashboardFixture
    {
    protected:
        // Builds the container only when the test has none yet, so state and services prepared
        // after an explicit build() survive. It follows that `withProfile` matters only when this
        // call does the building.
        ConnectButton &make(bool withProfile = true)
        {
            if (!container)
                build({}, withProfile);
            // The button receives its own constant copy of the services. Replacing a service
            // afterwards does not reach it, but a lambda that captured a local by reference still
            // reads the current value of that local.
            button = new ConnectButton(std::make_shared<const DashboardServices>(services), window.get());
            button->show();
            return *button;
        }

        /// The connection comes up (or goes down) as the setup action reports it.
        void setConnected(bool up)
        {
            // Both values change inside one batch because they describe a single event. A run time
            // of 0 already counts as connected; it is the empty optional that means disconnected,
            // so the test is on presence and not on the number.
            container->batch([&] {
                container->notifier(runTimeProvider).setValue(up ? std::optional<qint64>(0) : std::nullopt);
                container->notifier(realTunEnableProvider).setValue(up);
            });
        }

        ConnectButton *button = nullptr;
    };

    TEST_F(ConnectButtonTest, CountsDownThreeTwoOneAtSixHundredMilliseconds)
    {
        // Each digit lasts 600 ms, so the countdown ends 1800 ms after the tap. The steps stop 1
        // ms short of the first change and then on it, which pins the boundary: 599 ms still shows
        // 3, 600 ms shows 2, 1200 ms shows 1.
        ConnectButton &b = make();
        EXPECT_EQ(b.title(), u"Turn on Melvora"_s);
        b.tap();
        EXPECT_TRUE(b.isCountingDown());
        EXPECT_EQ(b.countdownValue(), 3);
        EXPECT_EQ(b.title(), u"Starting"_s);
        clock.advance(599ms);
        EXPECT_EQ(b.countdownValue(), 3);
        clock.advance(1ms);
        EXPECT_EQ(b.countdownValue(), 2);
        clock.advance(600ms);
        EXPECT_EQ(b.countdownValue(), 1);
        clock.advance(600ms);
        EXPECT_FALSE(b.isCountingDown());
        // Still waiting for the connection: the starting look stays off, the
        // title falls back to the idle text.
        EXPECT_EQ(b.title(), u"Turn on Melvora"_s);
    }

    TEST_F(ConnectButtonTest, ATapBurstWithinTheDebounceSendsOneStatusUpdateWithTheLastValue)
    {
        // The second tap restarts the 300 ms wait. Taps fall at 0 and 100 ms, so at 399 ms nothing
        // has been sent, though a wait counted from the first tap would have ended at 300 ms. The
        // single update goes out at 400 ms and carries the disconnect of the later tap, seen as
        // the leading 0.
        ConnectButton &b = make();
        b.tap();
        clock.advance(100ms);
        // The connection came up meanwhile, so the next tap disconnects.
        setConnected(true);
        b.tap();
        clock.advance(299ms);
        EXPECT_TRUE(statusCalls.isEmpty());
        clock.advance(1ms);
        EXPECT_EQ(statusCalls, QStringList { u"0 1"_s });

        // Now both taps are made while disconnected, 200 ms apart, so both ask for a connection.
        // They still collapse into one update, sent 300 ms after the second.
        statusCalls.clear();
        setConnected(false);
        b.tap();
        clock.advance(200ms);
        b.tap();
        clock.advance(300ms);
        EXPECT_EQ(statusCalls, QStringList { u"1 1"_s });
    }

    TEST_F(ConnectButtonTest, ConnectSwitchesTunOnOnlyWhenBothTransportsAreOff)
    {
        ConnectButton &b = make();
        // A precondition: were TUN already on, the check after the tap would pass without the tap
        // having done anything.
        ASSERT_FALSE(container->read(patchClashConfigProvider).tun.enable);
        b.tap();
        EXPECT_TRUE(container->read(patchClashConfigProvider).tun.enable);

        // The button follows state held in the container, so it is deleted before the container is
        // dropped. The explicit build() lets the system proxy be switched on before the second
        // button exists; make() then finds a container and leaves that setting alone.
        delete button;
        container.reset();
        build();
        container->notifier(networkSettingProvider).update([](NetworkProps props) {
            props.systemProxy = true;
            return props;
        });
        ConnectButton &withProxy = make();
        withProxy.tap();
        EXPECT_FALSE(container->read(patchClashConfigProvider).tun.enable);
    }

    TEST_F(ConnectButtonTest, TimeoutNoticeOnceAndNotWithinTwentySecondsOfAConflict)
    {
        // `conflictAgo` counts back from the moment of the time-out check, not from the tap; empty
        // means no conflict was recorded.
        struct Case
        {
            const char *name;
            std::optional<std::chrono::seconds> conflictAgo;
            bool notice;
        };
        const Case cases[] {
            { "no conflict", std::nullopt, true },
            { "conflict 5 s before the check", 5s, false },
            { "conflict 19 s before the check", 19s, false },
            { "conflict 25 s before the check", 25s, true },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            container.reset();
            notices.clear();
            build();
            ConnectButton &b = make();
            b.tap();
            // Stops 1 ms before the check, so that the conflict can be placed relative to it and
            // an early notice would be noticed.
            clock.advance(ConnectButton::timeoutDelay - 1ms);
            EXPECT_TRUE(notices.isEmpty());
            // The check runs 1 ms from now, hence the added 1. For 5 s the offset is 1 - 5000 =
            // -4999 ms, which is exactly 5000 ms old once the clock makes its last step.
            if (c.conflictAgo)
                conflictAt = clock.now().addMSecs(1 - std::chrono::milliseconds(*c.conflictAgo).count());
            else
                conflictAt.reset();
            clock.advance(1ms);
            EXPECT_EQ(notices.size(), c.notice ? 1 : 0);
            // Another 30 s must change nothing in either direction. A shown notice is not
            // repeated, and a suppressed one is not made up for later, although a conflict that
            // was 5 s old is by then 35 s old.
            clock.advance(30s);
            EXPECT_EQ(notices.size(), c.notice ? 1 : 0);
            EXPECT_FALSE(b.isCountingDown());
            EXPECT_EQ(b.title(), u"Turn on Melvora"_s);
            delete button;
        }
        // The list is cleared at the start of each case, so this text comes from the last one, the
        // conflict 25 s before the check.
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_EQ(notices.first(),
            u"Connection timed out. Check your network, or pick another route under \"Current route\"."_s);
    }

    TEST_F(ConnectButtonTest, AStartThatFailedForAReasonAlreadyToldIsNoTimeout)
    {
        // `failedAt` is relative to the tap: a negative value lies before it and belongs to an
        // earlier attempt, while zero or more falls within this attempt.
        struct Case
        {
            const char *name;
            /// When the setup action told why the start failed, from the tap.
            std::optional<std::chrono::milliseconds> failedAt;
            bool notice;
        };
        const Case cases[] {
            { "no failure told", std::nullopt, true },
            { "the mixed port was taken, told 1 s after the tap", 1s, false },
            { "told just before the time-out", ConnectButton::timeoutDelay - 1ms, false },
            { "an earlier attempt's failure", -5s, true },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            container.reset();
            notices.clear();
            // The failure time lives in the fixture and would otherwise carry over from the
            // previous case.
            startFailureAt.reset();
            build();
            ConnectButton &b = make();
            // An old failure has to be in place before the tap, since the point is that the new
            // attempt is not excused by it: at -5 s the time-out notice still appears.
            if (c.failedAt && c.failedAt->count() < 0)
                startFailureAt = clock.now().addMSecs(c.failedAt->count());
            b.tap();
            // A failure during this attempt is recorded by first moving the clock to it, so its
            // time stamp is later than the tap.
            if (c.failedAt && c.failedAt->count() >= 0) {
                clock.advance(*c.failedAt);
                startFailureAt = clock.now();
            }
            // A full delay plus 1 s passes the time-out whatever time the failure already used up.
            // With a failure at 1 s the clock ends at the delay plus 2 s.
            clock.advance(ConnectButton::timeoutDelay + 1s);
            EXPECT_EQ(notices.size(), c.notice ? 1 : 0);
            EXPECT_FALSE(b.isCountingDown());
            EXPECT_EQ(b.title(), u"Turn on Melvora"_s);
            delete button;
        }
    }

    TEST_F(ConnectButtonTest, NoTimeoutNoticeOnceConnected)
    {
        // The connection arrives 5 s after the tap, and the wait then runs on to 25 s to show that
        // connecting ended the attempt.
        ConnectButton &b = make();
        b.tap();
        clock.advance(5s);
        setConnected(true);
        clock.advance(20s);
        EXPECT_TRUE(notices.isEmpty());
        EXPECT_EQ(b.title(), u"Connected"_s);
    }

    TEST_F(ConnectButtonTest, AnEarlyConnectionShowsConnectedWhileTheDigitsRunOut)
    {
        int tours = 0;
        bool tipSeen = false;
        // Built by hand so that the three services below are in place before make() copies them.
        // The lambdas share `tipSeen`, so marking the tip as seen is visible to the next question
        // about it.
        build();
        services.tipSeen = [&] { return tipSeen; };
        services.markTipSeen = [&] { tipSeen = true; };
        services.maybeStartTour = [&](QWidget *) { ++tours; };
        ConnectButton &b = make();
        // Shown from the first layout: a tip that came a frame later would
        // grow the block only after its tile was laid out again.
        EXPECT_TRUE(b.isTipShown());
        EXPECT_TRUE(b.tipBubble()->isVisible());
        b.tap();
        EXPECT_FALSE(b.isTipShown());
        // One digit has passed, so the countdown stands at 2 when the connection arrives. Title,
        // subtitle and colour switch at once, while the digits keep running for their remaining
        // 1200 ms.
        clock.advance(600ms);
        setConnected(true);
        EXPECT_EQ(b.title(), u"Connected"_s);
        EXPECT_EQ(b.subtitle(), u"Enhanced mode"_s);
        EXPECT_EQ(b.background(), QColor::fromRgba(0xFF22C55E));
        EXPECT_TRUE(b.isCountingDown());
        EXPECT_EQ(b.countdownValue(), 2);
        EXPECT_TRUE(tipSeen);
        clock.advance(1200ms);
        EXPECT_FALSE(b.isCountingDown());
        EXPECT_EQ(tours, 1);
        // Going back to disconnected would be the moment for the tip to return; it stays away
        // because it is now marked as seen.
        setConnected(false);
        EXPECT_FALSE(b.isTipShown());
    }

    TEST_F(ConnectButtonTest, TextsAndColoursFollowTheConnection)
    {
        ConnectButton &b = make();
        EXPECT_TRUE(TestWait::until([&] { return b.isPulsing(); }));
        EXPECT_EQ(b.background(), QColor(Qt::white));
        EXPECT_TRUE(b.statusLine().isEmpty());

        // With the system proxy on as well as TUN, the subtitle names both. Switching TUN off
        // further down leaves the run time set, so the button still counts as connected and names
        // the proxy alone.
        container->notifier(networkSettingProvider).update([](NetworkProps props) {
            props.systemProxy = true;
            return props;
        });
        setConnected(true);
        EXPECT_EQ(b.subtitle(), u"Enhanced + System proxy"_s);
        EXPECT_FALSE(b.isPulsing());
        // Rates are scaled by 1024 and written without a space: 1536 / 1024 gives 1.5KB/s, and
        // zero stays 0B/s.
        Traffic sample;
        sample.up = 1536;
        sample.down = 0;
        container->notifier(trafficsProvider).addTraffic(sample);
        EXPECT_EQ(b.statusLine(), u"Tap to disconnect  ·  ↑ 1.5KB/s   ↓ 0B/s"_s);

        container->notifier(realTunEnableProvider).setValue(false);
        EXPECT_EQ(b.subtitle(), u"System proxy"_s);

        // Suspended on this network: amber, and the line says so.
        container->notifier(excludeSSIDsProvider).setValue(SharedTextList(QStringList { u"Cafe"_s }));
        // The exclusion takes effect once the current network is found in the list, and it
        // outranks the connected look even though the run time is still set.
        container->notifier(currentSSIDProvider).setValue(u"Cafe"_s);
        EXPECT_EQ(b.title(), u"Acceleration skipped"_s);
        EXPECT_EQ(b.background(), QColor::fromRgba(0xFFF59E0B));
        EXPECT_EQ(b.statusLine(), u"Acceleration skipped on this network · going direct"_s);
    }

    TEST_F(ConnectButtonTest, WithoutAProfileTheButtonFollowsTheSubscriptionAsTheImportReportsIt)
    {
        // The services read these flags by reference, so a test step can change the state without
        // the button being told. That separates the state itself from the signal announcing it.
        bool importing = false;
        bool failed = false;
        QStringList calls;
        // The import's own signal; the button must listen to it.
        QObject import;
        std::function<void()> announce;
        build({}, false);
        services.importing = [&] { return importing; };
        services.importFailed = [&] { return failed; };
        // Passing `context` as the receiver ties the connection to its lifetime: Qt drops it when
        // that object is destroyed, so the callback cannot run for a button that is gone.
        services.watchImport = [&](QObject *context, std::function<void()> changed) {
            QObject::connect(&import, &QObject::objectNameChanged, context, [changed] { changed(); });
        };
        // Qt emits objectNameChanged only when the name really differs, so each announcement makes
        // the name one character longer.
        announce = [&] { import.setObjectName(import.objectName() + u'x'); };
        services.importSubscription = [&] { calls.append(u"import"_s); };
        services.showOnboarding = [&](QWidget *) { calls.append(u"onboarding"_s); };
        // The container already exists, so it is the earlier build({}, false) that leaves out the
        // profile, not this argument.
        ConnectButton &b = make(false);

        EXPECT_EQ(b.title(), u"Tap to activate"_s);
        b.tap();
        importing = true;
        // Nothing told the button yet: it still paints what it painted.
        EXPECT_EQ(b.title(), u"Tap to activate"_s);
        announce();
        EXPECT_EQ(b.title(), u"Loading subscription…"_s);
        // A tap while loading is ignored, as the final list shows: three taps leave two calls,
        // onboarding from the first and the retry from the third.
        b.tap();
        importing = false;
        failed = true;
        announce();
        EXPECT_EQ(b.title(), u"Loading failed · tap to retry"_s);
        EXPECT_TRUE(TestWait::until([&] { return !b.isPulsing(); }));
        b.tap();
        // One second is well past the 300 ms debounce, so a status update wrongly caused by one of
        // the taps would have been recorded by now.
        clock.advance(1s);
        EXPECT_EQ(calls, (QStringList { u"onboarding"_s, u"import"_s }));
        EXPECT_TRUE(statusCalls.isEmpty());
        EXPECT_FALSE(b.isTipShown());
    }

    TEST_F(ConnectButtonTest, ATapIsSentEvenWhenTheButtonGoesWithinTheDebounce)
    {
        // Leaving Home right after the tap takes the button with the page.
        ConnectButton &b = make();
        // The debounce must outlive the button: 100 ms pass before it is deleted and 200 ms after,
        // which makes the full 300 ms, and the update still goes out.
        b.tap();
        clock.advance(100ms);
        delete &b;
        button = nullptr;
        clock.advance(200ms);
        EXPECT_EQ(statusCalls, QStringList { u"1 1"_s });
    }

    // The idle pulse repaints the halo only: the button's face is drawn once
    // and reused by every frame; the ring pauses while the page is hidden.
    TEST_F(ConnectButtonTest, PulseFramesReuseTheFaceAndPauseWhileHidden)
    {
        // Durations are switched to full length because the pulse has to be running for this test.
        // The scale is shared by the whole process and is set back to 0 at the end.
        material::Motion::setDurationScale(1.0);
        ConnectButton &b = make();
        ASSERT_TRUE(TestWait::until([&] { return b.isPulseAnimating(); }));
        ASSERT_TRUE(TestWait::until([&] { return b.faceRenders() > 0; }));
        // The baseline is taken after the first rendering. The five repaint() calls paint
        // synchronously, so each really is a frame, and the count must not move.
        const int faces = b.faceRenders();
        auto *circle = b.findChild<QWidget *>(u"connectCircle"_s);
        ASSERT_NE(circle, nullptr);
        for (int frame = 0; frame < 5; ++frame)
            circle->repaint();
        EXPECT_EQ(b.faceRenders(), faces);

        window->hide();
        EXPECT_FALSE(b.isPulseAnimating());
        window->show();
        EXPECT_TRUE(b.isPulseAnimating());

        // A new look draws a new face once.
        b.tap();
        EXPECT_TRUE(TestWait::until([&] { return b.faceRenders() > faces; }));
        EXPECT_FALSE(b.isPulsing());
        material::Motion::setDurationScale(0.0);
    }

    // Compares two colours by their L* tones, so only lightness counts and hue plays no part.
    // Black on white, tones 0 and 100, gives the highest ratio, 21.
    double contrast(const QColor &a, const QColor &b)
    {
        return material::Contrast::ratioOfTones(
            material::ColorUtils::lstarFromArgb(a.rgba()), material::ColorUtils::lstarFromArgb(b.rgba()));
    }

    // The idle and starting faces take their colours from the scheme, so the
    // title stays readable whichever brightness is shown, also after a switch.
    TEST_F(ConnectButtonTest, ThemedFacesStayReadableInBothBrightnesses)
    {
        // One button goes through all four cases, so each must leave it idle for the next. Within
        // each brightness the idle face is checked first, then the starting one.
        ConnectButton &b = make();
        struct Case
        {
            material::Brightness brightness;
            bool tapped;
        };
        for (const Case &c : { Case { material::Brightness::dark, false }, Case { material::Brightness::dark, true },
                 Case { material::Brightness::light, false }, Case { material::Brightness::light, true } }) {
            material::Theme::instance().setBrightness(c.brightness);
            if (c.tapped) {
                b.tap();
                ASSERT_TRUE(b.isCountingDown());
            }
            const bool dark = c.brightness == material::Brightness::dark;
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (c.tapped ? ", starting" : ", idle"));
            // 4.5 to 1 is the usual WCAG minimum for normal-sized text.
            EXPECT_GE(contrast(b.foreground(), b.background()), 4.5);
            if (!c.tapped) {
                // Comparing two booleans checks both directions at once: white in the light
                // scheme, and anything but white in the dark one.
                EXPECT_EQ(b.background() == QColor(Qt::white), !dark);
            } else {
                // The countdown needs 1.8 s, so 2 s ends it and the next case begins from the idle
                // face.
                clock.advance(2s);
                ASSERT_FALSE(b.isCountingDown());
            }
        }
        material::Theme::instance().setBrightness(material::Brightness::light);
    }

    // A theme switch shows the new face at once: crossfading a dark surface
    // into a white one would set the new title on a grey it cannot be read
    // on. A change of state still crossfades.
    TEST_F(ConnectButtonTest, ATitleStaysReadableThroughAThemeSwitch)
    {
        // With a scale of 0 there would be no crossfade to observe. The guard restores both shared
        // settings even when an ASSERT leaves the test early.
        material::Motion::setDurationScale(1.0);
        const auto restore = qScopeGuard([] {
            material::Motion::setDurationScale(0.0);
            material::Theme::instance().setBrightness(material::Brightness::light);
        });
        ConnectButton &b = make();
        window->show();
        ASSERT_TRUE(TestWait::until([&] { return b.isVisible(); }));
        // Dark, light, dark covers a switch in each direction. The checks follow the switch
        // directly, with no event processing between, so the new face has to be there at once.
        for (const material::Brightness brightness :
            { material::Brightness::dark, material::Brightness::light, material::Brightness::dark }) {
            const bool dark = brightness == material::Brightness::dark;
            SCOPED_TRACE(dark ? "to dark" : "to light");
            material::Theme::instance().setBrightness(brightness);
            EXPECT_EQ(b.shownBackground(), b.background());
            EXPECT_GE(contrast(b.foreground(), b.shownBackground()), 4.5);
        }

        // Here the opposite is expected: right after the tap the painted background still lags
        // behind the target, and it reaches it only as the animation runs in real time.
        b.tap();
        EXPECT_NE(b.shownBackground(), b.background()) << "a tap crossfades to the starting face";
        EXPECT_TRUE(TestWait::until([&] { return b.shownBackground() == b.background(); }));
    }
}
