// Connecting when something goes wrong on the way: a core that does not come
// up at launch or refuses the configuration, a subscription that loads slowly
// or not at all, a missing IPC library, and the toggles of the tray.

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <chrono>

#include "ClientRuntime.h"
#include "DemoPanel.h"
#include "JourneyClient.h"
#include "TestFiles.h"
#include "TestPrinters.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "views/proxies/ProxyCardPainter.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Named apart: the journeys build as one unit, which shares the anonymous namespace.
namespace connection_journeys
{
    // The group that GLOBAL has to point to in global mode; it doubles as the name of the card
    // looked up on the GLOBAL tab.
    const QString lineGroup = u"Melvora"_s;

    /// A switch of the stand-in core, read by every core started while set.
    class CoreSwitch final
    {
    public:
        // The pointer is kept, not the text, so the name must outlive the switch; string literals
        // do.
        CoreSwitch(const char *name, const QByteArray &value)
            : m_name(name)
        {
            // Overwrites a value that was there before without remembering it: off() removes the
            // variable rather than restoring it.
            qputenv(m_name, value);
        }
        // Runs even when a test has already called off(); removing a variable that is not set does
        // no harm.
        ~CoreSwitch() { off(); }
        // With a copy, the first of the two to be destroyed would clear the variable while the
        // other still counts on it.
        CoreSwitch(const CoreSwitch &) = delete;
        CoreSwitch &operator=(const CoreSwitch &) = delete;

        // Lets a test end the fault midway, before the scope closes, so that the next core starts
        // without it.
        void off() { qunsetenv(m_name); }

    private:
        const char *m_name;
    };

    /// Signs in on the sign-in page and waits until the service profile is
    /// on disk and the connect button is ready to connect.
    void connect(JourneySteps &steps, JourneyClient &client)
    {
        // Clicks at once, so the caller must first have brought the button to its ready state. A
        // fatal failure in here just leaves this function, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        JOURNEY_STEP(steps, "connect");
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == AppLocalizations::current().mvConnected(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
    }

    /// Triggers the tray menu's entry `text`; whether it was there.
    bool clickTrayEntry(const JourneyClient &client, const QString &text)
    {
        // Looked up anew at each poll and used right after the wait, so no pointer is kept from an
        // earlier state of the menu.
        QAction *entry = nullptr;
        if (!TestWait::until([&] { return (entry = client.trayEntry(text)) != nullptr; }))
            return false;
        // Acts as if the user had picked the entry, without opening the menu. The result true
        // means the entry was found, not that it had an effect; callers check that separately.
        entry->trigger();
        return true;
    }

    // Polls, because the menu may follow a state change with a delay. A missing entry counts as
    // not there yet, so the result is false for either value of `checked` if it never appears.
    bool trayShowsChecked(const JourneyClient &client, const QString &text, bool checked)
    {
        return TestWait::until([&] {
            const QAction *entry = client.trayEntry(text);
            return entry && entry->isChecked() == checked;
        });
    }

    /// The index of the first logged line containing `text` after `from`; -1 without one.
    qsizetype loggedAfter(const JourneyClient &client, qsizetype from, const QString &text)
    {
        const QStringList &lines = client.logged();
        // The log size taken before an action serves as `from`: with 40 lines logged, 40 skips
        // indexes 0 to 39 and starts at the first new line. A negative start is raised to 0, and
        // one at or past the end finds nothing and gives -1.
        for (qsizetype i = std::max<qsizetype>(from, 0); i < lines.size(); ++i) {
            if (lines.at(i).contains(text))
                return i;
        }
        return -1;
    }

    // Mode changes and the refused switch-off all act on one running connection, so the title
    // check at the end also shows that none of them dropped it.
    TEST(ConnectionJourneys, theTrayGoesThroughTheActionsWhileConnected)
    {
        JourneySteps steps("tray while connected");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and wait for the import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        ASSERT_NO_FATAL_FAILURE(connect(steps, client));
        // The expected labels come from the client's own texts rather than from literals, so the
        // lookups match whatever language is in use.
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "tray: global mode binds GLOBAL to the service's group");
        ASSERT_TRUE(clickTrayEntry(client, melvoraModeLabel(Mode::global)));
        EXPECT_TRUE(trayShowsChecked(client, melvoraModeLabel(Mode::global), true));
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        ASSERT_NO_FATAL_FAILURE(client.openProxiesTab(u"GLOBAL"_s));
        // The tray's check mark tells just that the mode changed. The selected card on the GLOBAL
        // tab shows where the traffic would go, and that may follow later, hence the wait.
        EXPECT_TRUE(TestWait::until([&] { return client.proxyCard(u"GLOBAL"_s, lineGroup).selected; }))
            << "GLOBAL does not go through " << lineGroup.toStdString();
        // Back to rule mode before the transport step, so that step does not run under global
        // mode.
        ASSERT_TRUE(clickTrayEntry(client, melvoraModeLabel(Mode::rule)));
        EXPECT_TRUE(trayShowsChecked(client, melvoraModeLabel(Mode::rule), true));

        // Without the privileged helper TUN is wanted but not in effect: the
        // system proxy is the one transport that carries the traffic.
        JOURNEY_STEP(steps, "tray: the last transport cannot be switched off");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        // The entry has to be on first; otherwise the click below would switch it on and say
        // nothing about refusing to switch it off.
        ASSERT_TRUE(trayShowsChecked(client, texts.systemProxy(), true));
        ASSERT_TRUE(clickTrayEntry(client, texts.systemProxy()));
        EXPECT_TRUE(TestWait::until([&] { return client.statusShown(texts.mvConnModeNeedOne()); }))
            << "no word that one transport must stay on";
        // Triggering a checkable action flips its mark by itself, so a refusal also has to put the
        // mark back. The tray must not show the proxy as off while it still carries traffic.
        EXPECT_TRUE(trayShowsChecked(client, texts.systemProxy(), true));
        EXPECT_EQ(client.connectTitle(), texts.mvConnected());
    }

    TEST(ConnectionJourneys, aCoreThatIsNotThereAtLaunchOrRefusesStartsOnALaterConnect)
    {
        JourneySteps steps("core late");
        // Outlives the three clients of this test, so the later ones start from the sign-in and
        // the profile that the first one left behind.
        JourneyMachine machine;
        {
            // This client is gone at the end of the block, before the switches are set, so sign-in
            // and import run with a core that behaves normally.
            JourneyClient client(machine);
            JOURNEY_STEP(steps, "first start");
            ASSERT_NO_FATAL_FAILURE(client.start());
            JOURNEY_STEP(steps, "sign in and wait for the import");
            ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        }
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "start again with a core that never connects");
        // Both faults are set before the client starts and are lifted one at a time. At launch the
        // core does not connect; at the first tap it connects but refuses setupConfig; for the
        // last client neither fault is left.
        CoreSwitch neverConnect("TORVANE_STANDIN_NEVER_CONNECT", "1");
        CoreSwitch refuse("TORVANE_STANDIN_FAIL_METHODS", "setupConfig");
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        // The stored sign-in leads to Home even though the core is not up.
        EXPECT_TRUE(TestWait::until([&] { return client.gatePage() == u"homeShell"_s; }));
        // The core gets twenty seconds to connect.
        ASSERT_TRUE(TestWait::until([&] { return ClientRuntimeProbe::startupDone(client.runtime()); }, 60s))
            << "the start-up stopped with the core";
        EXPECT_TRUE(client.loggedLineContaining(u"start-up goes on without it"_s));
        // With no core the button must offer to connect rather than claim a connection, since the
        // next tap is what starts the core again.
        EXPECT_EQ(client.connectTitle(), texts.mvTurnOnMelvora());

        JOURNEY_STEP(steps, "connect: the core starts and refuses the configuration");
        neverConnect.off();
        // Marks the end of the log before the tap, so that a setup failure logged during the
        // launch cannot stand in for the one expected now.
        const qsizetype before = client.logged().size();
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        ASSERT_TRUE(
            TestWait::until([&] { return loggedAfter(client, before, u"setup failed at apply config"_s) >= 0; }, 60s))
            << "the core was not started again, or took the configuration";
        // After the refusal the button has to return to its off text, not hang in between, or the
        // user could not try again.
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
            << "the connect button reads " << client.connectTitle().toStdString();

        JOURNEY_STEP(steps, "the core takes the configuration: connect again");
        refuse.off();
        // Only a new core reads the switches.
        client.quit();
        // A new client on the same machine, which needs no second sign-in because the profile is
        // already there.
        JourneyClient again(machine);
        ASSERT_NO_FATAL_FAILURE(again.start());
        // connect() taps without waiting, so the button has to be ready before it is called.
        ASSERT_TRUE(TestWait::until([&] { return again.connectTitle() == texts.mvTurnOnMelvora(); }));
        ASSERT_NO_FATAL_FAILURE(connect(steps, again));
    }

    TEST(ConnectionJourneys, theConnectButtonFollowsTheSubscriptionImport)
    {
        JourneySteps steps("subscription import");
        DemoPanel &panel = JourneyWorld::panel();
        // The panel is shared with other journeys, so both settings are put back even when an
        // assertion ends the test early. The guard is declared before the client and therefore
        // runs after the client is gone.
        const auto restore = qScopeGuard([&panel] {
            panel.setSubscriptionFailing(false);
            panel.setSubscriptionDelay(0ms);
        });
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "sign in while the subscription cannot be loaded");
        // Set before signing in, because the sign-in is what sets off the import that has to fail.
        panel.setSubscriptionFailing(true);
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvLoadFailedTapRetry(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        // A failed import must leave no profile file behind.
        EXPECT_TRUE(client.profileFiles().isEmpty());

        JOURNEY_STEP(steps, "tap to retry: loading, then ready");
        panel.setSubscriptionFailing(false);
        // The delay keeps the loading text up long enough for a poll to see it; with an instant
        // answer the button could go straight to ready.
        panel.setSubscriptionDelay(1500ms);
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvLoadingSubscription(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        // Exactly one file: the retry must not add a second profile next to the first.
        EXPECT_TRUE(TestWait::until([&] { return client.profileFiles().size() == 1; }));
    }

    TEST(ConnectionJourneys, aConnectTapCountsWhenTheUserLeavesHomeAtOnce)
    {
        JourneySteps steps("tap and leave");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and wait for the import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "tap connect and open the proxies page straight away");
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        // No wait between the tap and the page change, so the connection is still under way when
        // Home is left. The start must not depend on Home staying open.
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        // The connect button belongs to Home, so while the proxies page is open the tray's stop
        // entry serves as the sign of a connection.
        EXPECT_TRUE(TestWait::until([&] { return client.trayEntry(texts.stop()) != nullptr; }))
            << "the tray does not offer to stop: no connection";

        JOURNEY_STEP(steps, "back home: connected");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
    }

    TEST(ConnectionJourneys, signingOutWhileConnectedAsksNothingAboutTun)
    {
        JourneySteps steps("sign out connected");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and wait for the import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        ASSERT_NO_FATAL_FAILURE(connect(steps, client));
        const AppLocalizations texts = AppLocalizations::current();
        // Connecting without the privileged helper may already have said
        // that TUN is not authorised; that is the connect's own business.
        if (TestWait::until([&] { return client.dialogTitle() == texts.mvTunAuthFailedTitle(); }, 2s)) {
            ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.cancel()));
        }
        // From here on no dialog is open, so one that shows up later belongs to the sign-out.
        ASSERT_TRUE(TestWait::until([&] { return client.dialogTitle().isEmpty(); }));

        JOURNEY_STEP(steps, "sign out");
        // Connecting has logged setup lines of its own; searching from this mark keeps them out.
        const qsizetype before = client.logged().size();
        ASSERT_NO_FATAL_FAILURE(client.click(u"logOutLink"_s));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.mvExit()));
        EXPECT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }))
            << "the gate shows " << client.gatePage().toStdString();

        JOURNEY_STEP(steps, "the configuration without a profile is applied: no TUN dialog");
        qsizetype applied = -1;
        ASSERT_TRUE(TestWait::until([&] {
            // Two searches in a row enforce the order: first the setup without a profile, then an
            // apply at or after it. With the mark at 100, the null line at 130 and applies at 120
            // and 135, the result is 135; the one at 120 came too early.
            const qsizetype empty = loggedAfter(client, before, u"setup ===> null"_s);
            applied = empty < 0 ? -1 : loggedAfter(client, empty, u"_setupConfig"_s);
            return applied >= 0;
        })) << "no apply after signing out";
        // Looked at only after the apply was logged. Before that point the dialog would be missing
        // simply because nothing had been applied yet.
        EXPECT_NE(client.dialogTitle(), texts.mvTunAuthFailedTitle());
        EXPECT_TRUE(client.isShown(u"signInPage"_s));
    }

    TEST(ConnectionJourneys, aMissingOrBrokenIpcLibraryShowsTheStartUpErrorScreen)
    {
        JourneySteps steps("no IPC library");
        JourneyMachine machine;
        // This file exists but holds plain text, so loading it fails for another reason than a
        // path that leads nowhere. Both cases have to end on the same screen.
        const QString broken = machine.path(u"libbroken-ipc.so"_s);
        ASSERT_TRUE(TestFiles::writeFile(broken, "not a library"));
        struct Case
        {
            const char *name;
            QString library;
        };
        const QList<Case> cases = {
            { "missing", machine.path(u"nowhere/libmelvora-ipc.so"_s) },
            { "unloadable", broken },
        };
        for (const Case &c : cases) {
            JOURNEY_STEP(steps, c.name);
            JourneyClient client(machine);
            // Has to be set before start(), which is when the library is looked for.
            client.setIpcLibraryPath(c.library);
            ASSERT_NO_FATAL_FAILURE(client.start());
            // Asked of the runtime, because the client's own window stays null in this case, as
            // the last check of the loop confirms.
            QWidget *shown = client.runtime().window();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->objectName(), u"initErrorScreen"_s);
            EXPECT_TRUE(TestWait::until([&] { return shown->isVisible(); }));
            auto *details = shown->findChild<QLabel *>(u"initErrorDetailsLabel"_s);
            ASSERT_NE(details, nullptr);
            // The details must name the library, so the user learns which part failed and not just
            // that the start did.
            EXPECT_TRUE(details->text().contains(u"Native IPC library"_s)) << details->text().toStdString();
            EXPECT_EQ(client.window(), nullptr) << "the client's window came up anyway";
        }
    }
}
