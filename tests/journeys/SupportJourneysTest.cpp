// Support and first steps: the live chat from the side bar, the plan
// onboarding of an account without a plan, the guided tour, the tickets and
// the dashboard's pushed banner.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QScopeGuard>

#include <chrono>

#include "DemoPanel.h"
#include "JourneyClient.h"
#include "MainWindow.h"
#include "TestPaths.h"
#include "l10n/AppLocalizations.h"
#include "motion/Motion.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraOverlay.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // Drives a client from a fresh start through its support and onboarding pages, finding widgets
    // by object name and reading back what the window, the state container, the stored preferences
    // and the demo panel then hold. A test builds a JourneyMachine, then a JourneyClient on it,
    // calls start() and signs in before it opens a page. Results that arrive later are polled with
    // TestWait::until, whose time limit turns a missing result into a failure. The demo panel
    // comes from JourneyWorld and outlives a single test, so a test that changes it does so before
    // the client starts and puts it back through a scope guard.
    TEST(SupportJourneys, liveChatFromTheSideBarShowsTheDemoChat)
    {
        // Checked before the machine and the client are built, so a run without a display skips
        // without starting either.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "the web view needs an X server (run under xvfb-run)";
        JourneySteps steps("live chat");
        JourneyMachine machine;
        JourneyClient client(machine);
        // A fatal assertion inside a helper only returns from that helper. The wrapper makes this
        // test stop as well, instead of going on with a client that never came up.
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "Live chat in the side bar opens the support page with the chat");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::support));
        ASSERT_NE(client.shown(u"melvoraCsPanel"_s), nullptr);
        EXPECT_EQ(client.container().read(currentPageLabelProvider), PageLabel::support);
        // The web view came from its plugin and loaded the demo's chat page
        // through the panel's gateway, as the client's own requests go.
        EXPECT_TRUE(TestWait::until(
            [&] { return client.webPageTitle(u"csWebView"_s) == u"Melvora support"_s; }, std::chrono::seconds(90)))
            << "the chat page did not load; the page shows " << client.webPageTitle(u"csWebView"_s).toStdString();
        // The page title alone does not prove a whole chat: a part of the page can fail while the
        // title still arrives. The fallback view and the log are therefore checked too, after the
        // wait for the title.
        EXPECT_FALSE(client.isShown(u"csAllFailedView"_s));
        EXPECT_FALSE(client.loggedLineContaining(u"[cs] webview init failed"_s));
        EXPECT_FALSE(client.loggedLineContaining(u"[cs] host#"_s)) << "an entry of the chat failed to load";
        // The panel's own list of tunnelled hosts shows the route: the chat's host has to appear
        // there, which a direct connection from the web view would not bring about.
        EXPECT_TRUE(JourneyWorld::panel().tunnelledHosts().contains(u"cs.melvora.com"_s));

        JOURNEY_STEP(steps, "Contact support on the tools page comes back to the chat");
        // Leaving the support page first gives the check below its meaning. From the support page
        // itself the label and the chat panel would already match before the click.
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsContactSupportCard"_s));
        // Label and panel have to hold in the same poll, because the state can name the page
        // before its widget is on screen.
        EXPECT_TRUE(TestWait::until([&] {
            return client.container().read(currentPageLabelProvider) == PageLabel::support
                && client.isShown(u"melvoraCsPanel"_s);
        }));
    }

    // Follows an account without a plan from the sign-in to a running connection. The title of the
    // connect circle marks the progress: tap to activate, turn on, connected.
    TEST(SupportJourneys, tapToActivateLeadsANewAccountThroughTheTrialToConnected)
    {
        JourneySteps steps("onboarding");
        DemoPanel &panel = JourneyWorld::panel();
        // Set before the client starts, so that the first answers it gets after the sign-in
        // already describe an account with no plan and a trial on offer.
        panel.setHasPlan(false);
        panel.setTrialAvailable(true);
        // Runs on each way out of the test, including the early return of a failed ASSERT. As it
        // is declared before the machine and the client, it runs after both are destroyed, so the
        // running client never sees the plan come back.
        const auto restore = qScopeGuard([&panel] {
            panel.setHasPlan(true);
            panel.setTrialAvailable(true);
        });
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in with an account without a plan");
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        const AppLocalizations texts = AppLocalizations::current();
        // Plain signIn() is used here, since without a plan there is no import to wait for. The
        // title is compared with the localized text, not an English literal, so the check follows
        // the language in use.
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTapToActivate(); }))
            << client.connectTitle().toStdString();

        JOURNEY_STEP(steps, "the onboarding offers the free trial");
        // The guidance after the failed import opens it; otherwise the circle does.
        if (!TestWait::until([&] { return client.isShown(u"melvoraOnboardingSheet"_s); }, std::chrono::seconds(3))) {
            // Reached only when three seconds pass without the sheet. The wait comes first so that
            // a sheet which opens by itself is not met by a needless click on the circle.
            ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        }
        ASSERT_NE(client.shown(u"melvoraOnboardingSheet"_s), nullptr);
        auto *header = client.shown<QLabel>(u"onboardingHeaderLabel"_s);
        ASSERT_NE(header, nullptr);
        // The label can be on screen before its text names the trial, so the text is polled
        // instead of being read once.
        ASSERT_TRUE(TestWait::until([&] { return header->text() == texts.mvTryFreeOrBuyStarter(); }))
            << header->text().toStdString();

        JOURNEY_STEP(steps, "activate the trial: the subscription is imported");
        ASSERT_NO_FATAL_FAILURE(client.click(u"onboardingPrimaryOption"_s));
        // A sheet that stays open is recorded but does not end the test. The title after it is
        // asserted, because the connect step has no meaning until the imported subscription has
        // changed the circle to turn on.
        EXPECT_TRUE(
            TestWait::until([&] { return !client.isShown(u"melvoraOnboardingSheet"_s); }, std::chrono::seconds(60)));
        ASSERT_TRUE(
            TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }, std::chrono::seconds(60)))
            << client.connectTitle().toStdString();
        // Asks the panel whether the trial request arrived, so a change that happened only in the
        // window would not pass. One request or more will do.
        EXPECT_EQ(panel.requestCount(u"/user/trial/apply"_s) > 0, true);

        JOURNEY_STEP(steps, "the circle connects");
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        EXPECT_TRUE(
            TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }, std::chrono::seconds(60)))
            << client.connectTitle().toStdString();
    }

    TEST(SupportJourneys, quickTourReplaysFromTheToolsPage)
    {
        JourneySteps steps("tour replay");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "Quick tour on the tools page starts the tour on the dashboard");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_quickTour"_s));
        // The click was made on the tools page, yet the tour runs on the dashboard. The current
        // page label is checked below for that reason.
        ASSERT_NE(client.shown(u"melvoraTourLayer"_s), nullptr);
        auto *badge = client.shown<QLabel>(u"tourStepBadge"_s);
        ASSERT_NE(badge, nullptr);
        // The connect circle and the navigation entries on screen.
        EXPECT_TRUE(badge->text().startsWith(u"Step 1 of "_s)) << badge->text().toStdString();
        // The number after the last space is the length of the tour: "Step 1 of 5" gives "5" and
        // so 5. Text that is no number gives 0, which the check for at least four steps reports.
        const int count = badge->text().section(u' ', -1).toInt();
        EXPECT_GE(count, 4);
        EXPECT_EQ(client.container().read(currentPageLabelProvider), PageLabel::dashboard);

        JOURNEY_STEP(steps, "walk through to the end");
        // One click for each step, the last one included. With 5 steps the first four clicks lead
        // from step 1 to step 5 and the fifth closes the tour.
        for (int i = 0; i < count; ++i)
            ASSERT_NO_FATAL_FAILURE(client.click(u"tourNextButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"melvoraTourLayer"_s); }));
    }

    TEST(SupportJourneys, ticketsAndTheServicesBanner)
    {
        JourneySteps steps("tickets and banner");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "the pushed banner's Contact support opens the live chat");
        auto *bannerText = client.shown<QLabel>(u"remoteBannerTextLabel"_s);
        ASSERT_NE(bannerText, nullptr);
        // The text comes from the demo panel's configuration and is not localized by the client,
        // so it is compared with a literal.
        EXPECT_EQ(bannerText->text(), u"Welcome to the Melvora demo panel."_s);
        ASSERT_NO_FATAL_FAILURE(client.click(u"remoteBannerActionButton"_s));
        EXPECT_NE(client.shown(u"melvoraCsPanel"_s), nullptr);
        // The banner's action has moved the client to the support page. The banner stands on the
        // dashboard, so the test has to return there before it can press Got it.
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));

        JOURNEY_STEP(steps, "the pushed banner stands on the dashboard until Got it");
        ASSERT_NO_FATAL_FAILURE(client.click(u"remoteBannerGotItButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"melvoraRemoteBanner"_s); }));
        // Hiding the banner is not enough, the choice also has to be stored. The preference holds
        // the banner's id, and value_or covers the time before anything has been written.
        EXPECT_TRUE(TestWait::until([&] {
            return client.storedPreference(u"mw_banner_dismissed_v1"_s).value_or(QString()).contains(u"demo-welcome"_s);
        }));

        JOURNEY_STEP(steps, "My tickets lists the demo tickets and opens one");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_myTickets"_s));
        ASSERT_NE(client.shown(u"melvoraTicketsPage"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"ticketRow"_s));
        ASSERT_NE(client.shown(u"melvoraTicketDetailPage"_s), nullptr);
        EXPECT_NE(client.shown(u"ticketMessageLabel"_s), nullptr);
    }

    // Checks the order of the sign-out: the chat that lives on behind other pages has to end
    // before the profiles are removed. Two listeners write what they see into one list, and that
    // list is compared at the end.
    TEST(SupportJourneys, theSideBarsSignOutEndsTheKeptLiveChatBeforeTheProfilesGo)
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "the web view needs an X server (run under xvfb-run)";
        JourneySteps steps("sign-out with a kept live chat");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "the live chat, then another page: the chat is kept");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::support));
        ASSERT_NE(client.shown(u"melvoraCsPanel"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        EXPECT_TRUE(client.container().read(csAliveProvider));
        // findAll also returns hidden widgets, so this finds the panel although the tools page is
        // the one on screen. The state alone would not show that the widget itself was kept.
        EXPECT_TRUE(TestWait::until([&] { return !client.findAll<QWidget>(u"melvoraCsPanel"_s).isEmpty(); }))
            << "the kept chat is gone";

        JOURNEY_STEP(steps, "Log out in the side bar, confirmed");
        // Both listeners append to this list by reference. It is declared before their
        // subscriptions, so it is destroyed after them.
        QStringList happened;
        // The listeners are set up only now, after the sign-in and the page changes, so that the
        // list holds what the sign-out causes and nothing earlier.
        const StateSubscription keptChat
            = client.container().listen(csAliveProvider, client.window(), [&happened](bool alive) {
                  if (!alive)
                      happened << u"chat ended"_s;
              });
        const StateSubscription profiles
            = client.container().listen(profilesProvider, client.window(), [&happened](const auto &list) {
                  // Other changes to the profiles are passed over; only a list that has become
                  // empty counts as the removal.
                  if (list->isEmpty())
                      happened << u"profiles removed"_s;
              });
        ASSERT_NO_FATAL_FAILURE(client.click(u"logOutLink"_s));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(AppLocalizations::current().mvExit()));
        EXPECT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }));
        // Read once without waiting: when the sign-in page is up, the chat must already have
        // ended. Its widget may go a little later, so the next check polls.
        EXPECT_FALSE(client.container().read(csAliveProvider));
        EXPECT_TRUE(TestWait::until([&] { return client.findAll<QWidget>(u"melvoraCsPanel"_s).isEmpty(); }));
        // The chat ends before the service's profiles are removed.
        EXPECT_EQ(happened.join(u", "_s).toStdString(), "chat ended, profiles removed");
    }
}

namespace
{
    TEST(SupportJourneys, theBannersUpdateButtonsDoWhatTheySay)
    {
        JourneySteps steps("banner updates");
        DemoPanel &panel = JourneyWorld::panel();
        // Kept unchanged for the guard below; the edits go into a copy.
        const Json published = panel.appConfig();
        Json updateSubscription = published;
        // A dismissal is stored under the banner's id, so the changed banner gets an id of its
        // own. Its action decides what the button says and does.
        updateSubscription["banner"]["id"] = "demo-lines-changed";
        updateSubscription["banner"]["action"] = "update_sub";
        panel.setAppConfig(updateSubscription);
        panel.setOfferedVersion(u"99.0.0"_s);
        // The published configuration is captured by value, so the guard holds its own copy. An
        // offered version of nullopt takes the offer away again for later tests.
        const auto restore = qScopeGuard([&panel, published] {
            panel.setAppConfig(published);
            panel.setOfferedVersion(std::nullopt);
        });
        JourneyMachine machine;
        JourneyClient client(machine);
        // Set before start(), so that the check for a new version does not hold up the journey.
        client.updateCheckDelay = std::chrono::milliseconds(0);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "the pushed banner's Update updates the subscription");
        auto *action = client.shown<QAbstractButton>(u"remoteBannerActionButton"_s);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), texts.mvUpdateSubShort());
        ASSERT_NO_FATAL_FAILURE(client.click(u"remoteBannerActionButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.statusShown(texts.mvSubscriptionUpdated()); }));
        // Updating the subscription does not dismiss the banner, unlike Got it in the tickets
        // test.
        EXPECT_TRUE(client.isShown(u"melvoraRemoteBanner"_s));

        JOURNEY_STEP(steps, "the version notice's Update now offers the new version");
        ASSERT_NE(client.shown(u"updateBannerNowButton"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"updateBannerNowButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.dialogTitle() == texts.discoverNewVersion(); }))
            << "the dialog shown is " << client.dialogTitle().toStdString();
        // Cancel closes the offer, so the journey ends without taking the update.
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.cancel()));
    }

    // Keeps the pictures of these tests under one group name, so a caller passes only the name of
    // the single picture.
    void supportSaveShot(const JourneyClient &client, const QString &name)
    {
        client.saveShot(u"support-pages"_s, name);
    }

    TEST(SupportJourneys, supportPagesLookRightAtBothSizesLightAndDark)
    {
        JourneySteps steps("support pages look");
        DemoPanel &panel = JourneyWorld::panel();
        panel.setHasPlan(false);
        panel.setTrialAvailable(true);
        const auto restore = qScopeGuard([&panel] {
            panel.setHasPlan(true);
            panel.setTrialAvailable(true);
        });
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        const AppLocalizations texts = AppLocalizations::current();
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTapToActivate(); }));
        // Theme settings and motion scale belong to the process, not to the client. The settings
        // are kept here so they can be put back after the last picture.
        const material::ThemeSettings original = material::Theme::instance().settings();
        // With a scale of zero the animations take no time, so a picture does not catch a page
        // halfway through a transition.
        material::Motion::setDurationScale(0.0);
        // Starts from the original settings each time and changes only the brightness, so nothing
        // adds up from one round to the next.
        const auto themed = [&](bool dark) {
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
        };
        // A window system may apply a resize later or not at all, so the size is polled. The
        // result is returned for the caller to assert, because ASSERT macros cannot be used in a
        // function that returns a value.
        const auto sized = [&](const QSize &size) {
            client.window()->resize(size);
            return TestWait::until([&] { return client.window()->size() == size; });
        };

        JOURNEY_STEP(steps, "the onboarding sheet");
        ASSERT_TRUE(TestWait::until([&] { return client.isShown(u"melvoraOnboardingSheet"_s); }));
        // The sheet is pictured before the trial is activated, since activating it closes the
        // sheet. Two themes at two sizes give four pictures, such as "onboarding-900x660-light".
        for (const bool dark : { false, true }) {
            themed(dark);
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                ASSERT_TRUE(sized(size));
                ASSERT_TRUE(TestWait::until([&] { return client.isShown(u"onboardingPrimaryOption"_s); }));
                supportSaveShot(client,
                    u"onboarding-%1x%2-%3"_s.arg(size.width()).arg(size.height()).arg(dark ? u"dark"_s : u"light"_s));
            }
        }
        ASSERT_NO_FATAL_FAILURE(client.click(u"onboardingPrimaryOption"_s));
        ASSERT_TRUE(TestWait::until(
            [&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }, std::chrono::seconds(60)));

        // Each of the four rounds takes six pictures: dashboard, tickets, one ticket, live chat
        // and two steps of the tour. The trial is active by now, so the pages show an account with
        // a subscription.
        for (const bool dark : { false, true }) {
            themed(dark);
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                const QString tag
                    = u"%1x%2-%3"_s.arg(size.width()).arg(size.height()).arg(dark ? u"dark"_s : u"light"_s);
                JOURNEY_STEP(steps, QString(u"pages at "_s + tag).toStdString());
                ASSERT_TRUE(sized(size));
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
                // Nothing in this test presses Got it, so the banner has to be there in each round
                // and belongs in the dashboard's picture.
                ASSERT_NE(client.shown(u"melvoraRemoteBanner"_s), nullptr);
                supportSaveShot(client, u"dashboard-"_s + tag);

                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
                ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_myTickets"_s));
                // The page can appear before its tickets do. Waiting for a row keeps an empty list
                // out of the picture.
                ASSERT_TRUE(TestWait::until([&] { return client.isShown(u"ticketRow"_s); }));
                supportSaveShot(client, u"tickets-"_s + tag);
                ASSERT_NO_FATAL_FAILURE(client.click(u"ticketRow"_s));
                ASSERT_NE(client.shown(u"ticketMessageLabel"_s), nullptr);
                supportSaveShot(client, u"ticket-"_s + tag);

                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::support));
                ASSERT_NE(client.shown(u"melvoraCsPanel"_s), nullptr);
                supportSaveShot(client, u"livechat-"_s + tag);

                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
                ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_quickTour"_s));
                ASSERT_NE(client.shown(u"tourBubble"_s), nullptr);
                supportSaveShot(client, u"tour-"_s + tag);
                ASSERT_NO_FATAL_FAILURE(client.click(u"tourNextButton"_s));
                supportSaveShot(client, u"tour2-"_s + tag);
                // The tour is ended and its layer awaited, so that it does not lie over the
                // dashboard of the next round.
                ASSERT_NO_FATAL_FAILURE(client.click(u"tourSkipButton"_s));
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"melvoraTourLayer"_s); }));
            }
        }
        material::Theme::instance().setSettings(original);
        material::Motion::setDurationScale(1.0);
    }
}
