// What the composition wires for the user: every hook set unless it waits
// for its feature, the network detection answering, the saved theme in
// force from the start, the conflict notice of another proxy program, and
// the keep-alive ending with the connection.

#include <QHash>
#include <QPalette>
#include <QSet>

#include <gtest/gtest.h>

#include "ClientRuntime.h"
#include "JourneyClient.h"
#include "MainWindow.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "l10n/AppLocalizations.h"
#include "models/IpInfo.h"
#include "providers/NetworkDetection.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Signs in and waits for the home shell.
    /// Whether the window is painted from a dark palette.
    bool windowIsDark(const JourneyClient &client)
    {
        // With no window the answer is false, the same as for a light palette. Lightness runs from
        // 0 for black to 255 for white, so 128 splits the range in the middle.
        const MainWindow *window = client.window();
        return window && window->palette().color(QPalette::Window).lightness() < 128;
    }

    /// The theme mode of the settings on disk; empty when there is none.
    std::string storedThemeMode(const JourneyClient &client)
    {
        // The last argument turns parse exceptions off: a missing or incomplete config becomes a
        // discarded value, which the is_object check below turns into an empty answer. Callers can
        // therefore poll this while the settings are still being saved.
        const Json config
            = Json::parse(client.storedPreference(u"config"_s).value_or(QString()).toStdString(), nullptr, false);
        if (!config.is_object() || !config.contains("themeProps"))
            return {};
        return config.at("themeProps").value("themeMode", std::string());
    }

    /// Writes the theme mode as the theme page does.
    void chooseThemeMode(JourneyClient &client, ThemeMode mode)
    {
        // Starts from the current theme settings, because setValue replaces them as a whole and a
        // fresh ThemeProps would reset the other fields.
        ThemeProps theme = client.container().read(themeSettingProvider);
        theme.themeMode = mode;
        client.container().notifier(themeSettingProvider).setValue(theme);
    }

    /// Adds the network detection card to the dashboard's settings, as the
    /// dashboard's editor does.
    void showNetworkDetectionCard(JourneyClient &client)
    {
        AppSettingProps settings = client.container().read(appSettingProvider);
        // Edits a copy of the list and puts a new SharedList in its place, so the change reaches
        // the container only through setValue.
        QList<DashboardWidget> widgets = *settings.dashboardWidgets;
        // Keeps the card from being listed twice when the settings already have it.
        if (!widgets.contains(DashboardWidget::networkDetection))
            widgets << DashboardWidget::networkDetection;
        settings.dashboardWidgets = SharedList<DashboardWidget>(widgets);
        client.container().notifier(appSettingProvider).setValue(settings);
    }

    // Compares two lists in both directions: each hook the runtime reports must be set or pending,
    // and each pending entry must name a hook the runtime reports.
    TEST(WiringJourneys, everyHookIsSetUnlessItWaitsForItsFeature)
    {
        JourneySteps steps("wiring");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        // Hooks are read only after startup has finished, so one that is filled on the way there
        // counts as set.
        ASSERT_TRUE(TestWait::until([&] { return ClientRuntimeProbe::startupDone(client.runtime()); }));

        QHash<QString, QString> pending;
        for (const ClientRuntime::PendingHook &entry : ClientRuntime::pendingHooks())
            pending.insert(entry.hook, entry.filledBy);
        QSet<QString> seen;
        for (const auto &[name, set] : client.runtime().hookStates()) {
            seen.insert(name);
            // A pending hook has to be empty. Filling one fails here until its entry is removed,
            // which keeps the pending list from going stale.
            if (pending.contains(name))
                EXPECT_FALSE(set) << name.toStdString() << " is set now: take it off the pending list ("
                                  << pending.value(name).toStdString() << ")";
            else
                EXPECT_TRUE(set) << name.toStdString() << " is empty and on no pending list";
        }
        // The loop above only visits reported names. A pending entry whose hook was renamed or
        // removed would go unnoticed without this pass.
        for (auto it = pending.cbegin(); it != pending.cend(); ++it)
            EXPECT_TRUE(seen.contains(it.key())) << "the pending hook " << it.key().toStdString() << " is unknown";
    }

    // One address serves both halves: the route first answers 503 and is later replaced by a good
    // answer, so the client needs no new source between the failed check and the successful one.
    TEST(WiringJourneys, networkDetectionEndsWithTheAnsweredAddressOrNone)
    {
        JourneySteps steps("network detection");
        TestHttpServer ipService;
        ipService.route(u"/ip"_s, TestHttpResponse::withStatus(503));
        JourneyMachine machine;
        {
            // The dashboard lays out its cards as it opens: the card is chosen
            // in an earlier run, as the settings keep it.
            JOURNEY_STEP(steps, "the dashboard's settings list the network detection card");
            // This client lives only inside the block. It is gone before the next one starts on
            // the same machine, and what passes between them is what the machine keeps.
            JourneyClient earlier(machine);
            ASSERT_NO_FATAL_FAILURE(earlier.start());
            ASSERT_TRUE(TestWait::until([&] { return ClientRuntimeProbe::startupDone(earlier.runtime()); }));
            showNetworkDetectionCard(earlier);
            // Waits until the card's name is in the stored config. Leaving the block earlier could
            // start the next client from settings without the card.
            ASSERT_TRUE(TestWait::until([&] {
                return earlier.storedPreference(u"config"_s).value_or(QString()).contains(u"networkDetection"_s);
            }));
        }
        JourneyClient client(machine);
        // Set before start, so the checks ask the local test server and the outcome does not hang
        // on an outside service.
        client.ipInfoSources = { { ipService.url(u"/ip"_s), IpInfo::fromIpCountryCodeJson } };
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in");
        ASSERT_NO_FATAL_FAILURE(client.signIn());

        // The dashboard's card comes with the network detection page; until
        // then the journey reads the state that card shows.
        JOURNEY_STEP(steps, "a service that fails ends the loading with no address");
        // Reads the provider again at each call, so the polling below sees new states and not one
        // early snapshot.
        const auto detection = [&] { return client.container().read(networkDetectionProvider); };
        // The log line shows that a check got its result. Waiting for isLoading to be false would
        // not by itself prove that a check had run.
        EXPECT_TRUE(TestWait::until([&] { return client.loggedLineContaining(u"checkIp res"_s); }));
        EXPECT_TRUE(TestWait::until([&] { return !detection().isLoading; })) << "the detection is still loading";
        EXPECT_FALSE(detection().ipInfo.has_value());

        JOURNEY_STEP(steps, "after a connection the check runs again and finds the address");
        // The route has to change before the connect click, or the check that follows the
        // connection could still meet the 503.
        ipService.route(u"/ip"_s, TestHttpResponse::ok(R"({"ip": "203.0.113.7", "country_code": "SG"})"));
        const AppLocalizations texts = AppLocalizations::current();
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        // The same button also disconnects. The address is awaited after this second click, so the
        // test does not say which of the two changes brought it.
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        EXPECT_TRUE(TestWait::until([&] {
            // One snapshot serves all three conditions, so the address and the loading flag belong
            // to the same state. Testing ipInfo first guards the access to its ip.
            const NetworkDetectionState state = detection();
            return !state.isLoading && state.ipInfo && state.ipInfo->ip == u"203.0.113.7"_s;
        })) << "no address found";
        // The expectation above does not stop the test when it fails, so the optional may be empty
        // here and must not be dereferenced unchecked.
        EXPECT_EQ(detection().ipInfo ? detection().ipInfo->countryCode : QString(), u"SG"_s);
    }

    // Three runs follow each other on one machine, each client ending with its block, so a later
    // run can know the mode only from what was stored. The light run carries the proof: a new
    // installation is dark as well, so a dark start alone could be the default.
    TEST(WiringJourneys, theSavedThemeModeIsInForceFromTheStart)
    {
        JourneySteps steps("theme");
        JourneyMachine machine;
        {
            JourneyClient client(machine);
            JOURNEY_STEP(steps, "a new installation starts dark");
            ASSERT_NO_FATAL_FAILURE(client.start());
            ASSERT_TRUE(TestWait::until([&] { return ClientRuntimeProbe::startupDone(client.runtime()); }));
            EXPECT_TRUE(TestWait::until([&] { return windowIsDark(client); }));

            JOURNEY_STEP(steps, "light mode applies at once and is saved");
            chooseThemeMode(client, ThemeMode::light);
            EXPECT_TRUE(TestWait::until([&] { return !windowIsDark(client); }));
            // The mode must be on disk before the block ends, because the next run starts from it.
            // A changed palette shows only that the running window took it.
            EXPECT_TRUE(TestWait::until([&] { return storedThemeMode(client) == "light"; }))
                << "the light mode is not on disk";
        }
        {
            JourneyClient client(machine);
            JOURNEY_STEP(steps, "after a restart the saved light mode is in force");
            ASSERT_NO_FATAL_FAILURE(client.start());
            ASSERT_TRUE(TestWait::until([&] { return ClientRuntimeProbe::startupDone(client.runtime()); }));
            // Checked once, without polling, as soon as startup is done: a window that started
            // dark and turned light later should not pass as correct from the start.
            EXPECT_FALSE(windowIsDark(client));

            JOURNEY_STEP(steps, "dark mode again");
            chooseThemeMode(client, ThemeMode::dark);
            EXPECT_TRUE(TestWait::until([&] { return windowIsDark(client); }));
            EXPECT_TRUE(TestWait::until([&] { return storedThemeMode(client) == "dark"; }))
                << "the dark mode is not on disk";
        }
        {
            JourneyClient client(machine);
            JOURNEY_STEP(steps, "after a restart the saved dark mode is in force");
            ASSERT_NO_FATAL_FAILURE(client.start());
            ASSERT_TRUE(TestWait::until([&] { return ClientRuntimeProbe::startupDone(client.runtime()); }));
            EXPECT_TRUE(windowIsDark(client));
        }
    }

    // Covers one connection from start to end: the notice must not stop the connection, and the
    // keep-alive must run while connected and stop afterwards.
    TEST(WiringJourneys, connectingWithAnotherProxyRunningSaysSoAndDisconnectingEndsTheKeepAlive)
    {
        JourneySteps steps("other proxy");
        JourneyMachine machine;
        // The stand-in's process list shows another proxy program.
        Json mac = Json::parse(TestFiles::readFile(machine.macStatePath()).toStdString());
        // Replaces only the process list; the rest of the machine state that was read goes back
        // unchanged. It is written before the client starts, so the program is there from the
        // beginning.
        mac["processes"] = Json::array({ "/usr/local/bin/sing-box" });
        ASSERT_TRUE(TestFiles::writeFile(machine.macStatePath(), QByteArray::fromStdString(mac.dump())));
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in");
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        const AppLocalizations texts = AppLocalizations::current();
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
            << "the connect button reads " << client.connectTitle().toStdString();

        JOURNEY_STEP(steps, "connect: the notice names the other program");
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        // The process list holds a full path, but the notice is expected to show only its last
        // part, the program's name.
        const QString notice = texts.mvOtherProxyRunningCloseFirst(u"sing-box"_s);
        EXPECT_TRUE(TestWait::until([&] { return client.statusShown(notice); }))
            << "no notice " << notice.toStdString();
        // The notice is a warning and not a refusal: the same click still has to end in a
        // connection.
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        EXPECT_TRUE(ClientRuntimeProbe::keepAliveRunning(client.runtime()));

        JOURNEY_STEP(steps, "disconnect ends the keep-alive");
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        // Polled separately from the title, since the button may change before the keep-alive has
        // stopped.
        EXPECT_TRUE(TestWait::until([&] { return !ClientRuntimeProbe::keepAliveRunning(client.runtime()); }));
    }
}
