// The window on a desktop without a tray: closing it must leave a way back,
// and starting the client again brings the running one forward.

#include <gtest/gtest.h>

#include <algorithm>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

using namespace Qt::StringLiterals;

// Named apart: the journeys build as one unit, which shares the anonymous namespace.
namespace window_journeys
{
    // Goes through the notifier's update, which hands in the current settings and takes back the
    // changed copy, so every field but this one keeps its value.
    void setMinimizeOnExit(JourneyClient &client, bool on)
    {
        client.container().notifier(appSettingProvider).update([on](AppSettingProps props) {
            props.minimizeOnExit = on;
            return props;
        });
    }

    // The steps share one running client and depend on their order: each starts from the window
    // state the step before left, and quitting comes last because the others need a live client.
    TEST(WindowJourneys, withoutATrayCloseGoesToTheTaskbarAndASecondLaunchRaisesTheWindow)
    {
        JourneySteps steps("no tray");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }));
        // The log is looked at once, not polled; the wait for the sign-in page above gives startup
        // time to write the line.
        if (!client.loggedLineContaining(u"tray unavailable"_s))
            GTEST_SKIP() << "this desktop shows a tray";
        MainWindow *window = client.window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return window->isVisible(); }));

        JOURNEY_STEP(steps, "close the window: it waits in the taskbar");
        window->close();
        EXPECT_TRUE(TestWait::until([&] { return window->isMinimized(); })) << "the window was not minimised";
        // Qt counts a minimised window as visible, so this tells a window in the taskbar from one
        // that was hidden.
        EXPECT_TRUE(window->isVisible()) << "the window is hidden with nothing to bring it back";

        JOURNEY_STEP(steps, "a second launch brings the running window forward");
        EXPECT_FALSE(client.launchSecondCopy()) << "a second copy kept running";
        // Both halves are needed: the minimised window is already visible, so isVisible alone
        // would pass without any raise.
        EXPECT_TRUE(TestWait::until([&] { return window->isVisible() && !window->isMinimized(); }))
            << "the running window stayed where it was";

        JOURNEY_STEP(steps, "a second launch also brings back a hidden window");
        window->hide();
        EXPECT_FALSE(client.launchSecondCopy());
        EXPECT_TRUE(TestWait::until([&] { return window->isVisible(); }));

        JOURNEY_STEP(steps, "with minimise on exit off, closing quits");
        setMinimizeOnExit(client, false);
        window->close();
        EXPECT_TRUE(TestWait::until([&] {
            // Matching the end of the line keeps out lines that merely mention an exit somewhere
            // in their text.
            return std::any_of(client.logged().cbegin(), client.logged().cend(),
                [](const QString &line) { return line.endsWith(u"] exit"_s); });
        })) << "the client did not run its exit";
        EXPECT_TRUE(TestWait::until([&] { return !window->isVisible(); }));
    }
}
