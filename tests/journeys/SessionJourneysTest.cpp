// A user's session from the first start to signing out and in again, and
// what a restart keeps of it.

#include <QAbstractButton>
#include <QAction>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include "DemoPanel.h"
#include "JourneyClient.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "views/dashboard/TrafficCards.h"
#include "views/proxies/ProxyCardPainter.h"
#include "views/proxies/ProxyGridView.h"
#include "widgets/ListItem.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // Drives a complete client through a first run, a restart and a restart the service refuses,
    // against the panel shared through JourneyWorld. A test builds a JourneyMachine first and then
    // its JourneyClients on it, so what one client stored is there for the next. The free
    // functions read results from outside the pages, such as the written YAML, the proxy record
    // and the tray, and signInAndWaitForImport is the common way to a signed-in client with one
    // profile. Results that arrive later are polled for with TestWait::until. ASSERT guards what
    // the following steps depend on, while EXPECT lets the journey go on and report more.
    const QString ownerKey = QString::fromLatin1(MelvoraSubscriptionImport::ownerKey);
    /// The demo subscription's selector group and the line the journeys choose.
    const QString lineGroup = u"Melvora"_s;
    // Has to equal a proxy name in the group exactly: the first journey finds the card by
    // comparing names.
    const QString chosenLine = u"Singapore 02"_s;

    /// A top-level key of the core's configuration as written ("" when absent).
    QString configValue(const QByteArray &yaml, const QString &key)
    {
        // The key is escaped so that its characters are taken literally, and the multiline option
        // lets ^ and $ match at line ends. An indented key of the same name is therefore passed
        // over; "mixed-port: 7890" gives "7890".
        const QRegularExpression line(
            u"^"_s + QRegularExpression::escape(key) + u":\\s*(.*)$"_s, QRegularExpression::MultilineOption);
        // Without a match captured(1) is empty, so a caller that goes on with toInt() gets 0. The
        // first journey relies on that when it demands a port above 0.
        return line.match(QString::fromUtf8(yaml)).captured(1).trimmed();
    }

    /// Bytes fetched from `url` through the HTTP proxy on the loopback `port`;
    /// -1 when the request failed.
    qint64 fetchThroughProxy(int port, const QUrl &url)
    {
        // The manager is the reply's parent and has to live until the body is read, so it stays a
        // local of this function through the whole wait.
        QNetworkAccessManager manager;
        // The proxy is set on this manager alone, so the request takes the port under test and the
        // application's other traffic is left as it was.
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, static_cast<quint16>(port)));
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        const bool finished = TestWait::until([&] { return reply->isFinished(); });
        // A reply that is still running reports NoError too, so the result of the wait is tested
        // first. A timeout thus gives -1 and not the size of a partial body.
        const qint64 size = finished && reply->error() == QNetworkReply::NoError ? reply->readAll().size() : -1;
        reply->deleteLater();
        return size;
    }

    /// The stand-in's record of the Wi-Fi service's web proxy: "off" or
    /// "host:port".
    QString macWebProxy(const JourneyMachine &machine)
    {
        // With exceptions switched off, text that is not valid JSON gives a discarded value, which
        // is no object. It ends as "unreadable", and callers that poll simply look again.
        const Json state = Json::parse(TestFiles::readFile(machine.macStatePath()).toStdString(), nullptr, false);
        // The emptiness test protects at(0) below. Past this point the nested keys are taken as
        // given, because at() throws on a missing one.
        if (!state.is_object() || !state.contains("services") || state.at("services").empty())
            return u"unreadable"_s;
        const Json &proxy = state.at("services").at(0).at("proxies").at("webproxy");
        // A record without "enabled" counts as off.
        if (!proxy.value("enabled", false))
            return u"off"_s;
        return QString::fromStdString(proxy.value("server", std::string())) + u':'
            + QString::number(proxy.value("port", 0));
    }

    /// Whether the dashboard's mode card shows `mode` chosen.
    bool modeShown(const JourneyClient &client, Mode mode)
    {
        // The item is looked up on each call and a card that is not on screen gives false, so a
        // caller has to open the dashboard first and may poll while the page settles.
        auto *item = client.findShown<ListItem>(u"outboundModeItem_"_s + enumName(mode));
        return item && item->control() && item->control()->isChecked();
    }

    /// Triggers the tray menu's entry `text`; whether it was there.
    bool clickTrayEntry(const JourneyClient &client, const QString &text)
    {
        // The wait stores the entry it found and the trigger follows at once. The pointer is not
        // kept longer, since a change rebuilds the menu.
        QAction *entry = nullptr;
        if (!TestWait::until([&] { return (entry = client.trayEntry(text)) != nullptr; }))
            return false;
        entry->trigger();
        return true;
    }

    /// Whether the tray menu, rebuilt after a change, shows `text` checked.
    bool trayShowsChecked(const JourneyClient &client, const QString &text, bool checked)
    {
        // The entry is fetched anew on each poll. A missing entry fails for both values of
        // `checked`, so waiting for an unchecked entry cannot succeed merely because the menu
        // lacks it.
        return TestWait::until([&] {
            const QAction *entry = client.trayEntry(text);
            return entry && entry->isChecked() == checked;
        });
    }

    /// Signs in and waits for the service profile: its file on disk, the
    /// owner record and the connect button ready to connect.
    void signInAndWaitForImport(JourneySteps &steps, JourneyClient &client)
    {
        JOURNEY_STEP(steps, "sign in on the sign-in page");
        // A fatal failure inside a called function returns from that function alone. The wrapper
        // makes this one return as well, and the tests wrap their call to it for the same reason.
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        JOURNEY_STEP(steps, "the subscription is imported");
        const AppLocalizations texts = AppLocalizations::current();
        // Imported but not connected: the title has to offer turning the connection on.
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        // Exactly one file is expected, so a leftover of an earlier session fails here as much as
        // a missing import does.
        EXPECT_TRUE(TestWait::until([&] { return client.profileFiles().size() == 1; }))
            << client.profileFiles().join(u", "_s).toStdString();
        // The expected token comes from the panel and not from the client, so the comparison shows
        // that the client stored what the service issued.
        const QString token = JourneyWorld::panel().token();
        EXPECT_EQ(client.storedToken(), token);
        // The owner record holds the token's fingerprint and not the token, so the expected value
        // is computed the same way. It is polled because it may be written after the profile file.
        EXPECT_TRUE(TestWait::until([&] {
            return client.storedPreference(ownerKey) == melvoraTokenFingerprint(token);
        })) << "the service profile's owner is not recorded";
    }

    TEST(SessionJourneys, firstRunSignsInImportsConnectsAndSignsOutAndInAgain)
    {
        JourneySteps steps("first run");
        // Declared before the client, hence destroyed after it: the client shuts down while its
        // machine still exists.
        JourneyMachine machine;
        JourneyClient client(machine);

        JOURNEY_STEP(steps, "the first start shows the sign-in page");
        ASSERT_NO_FATAL_FAILURE(client.start());
        // Fatal, because the sign-in below needs this page.
        ASSERT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }))
            << "the gate shows " << client.gatePage().toStdString();
        // Compared with nullopt and not with an empty string: on a new machine there must be no
        // token entry at all.
        EXPECT_EQ(client.storedToken(), std::nullopt);
        EXPECT_TRUE(client.profileFiles().isEmpty());

        ASSERT_NO_FATAL_FAILURE(signInAndWaitForImport(steps, client));

        JOURNEY_STEP(steps, "connect");
        const AppLocalizations texts = AppLocalizations::current();
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        // The title can change before the configuration is readable, so the key is awaited before
        // the port is parsed from it.
        EXPECT_TRUE(TestWait::until([&] { return client.configYaml().contains("mixed-port:"); }))
            << "no configuration for the core: " << client.configYaml().toStdString();
        const int mixedPort = configValue(client.configYaml(), u"mixed-port"_s).toInt();
        // A missing or non-numeric value has become 0 by now. Going on would send the request
        // below to a port nobody listens on.
        ASSERT_GT(mixedPort, 0);

        JOURNEY_STEP(steps, "a request through the mixed port shows on the traffic card");
        TestHttpServer origin;
        // 256 * 1024 is 262144 bytes. The fetch has to return exactly this size, so both a
        // truncated body and the failure value -1 are noticed.
        const QByteArray page(256 * 1024, 'm');
        origin.route(u"/page"_s, TestHttpResponse::ok(page));
        auto *usage = client.shown<TrafficUsage>(u"trafficUsage"_s);
        ASSERT_NE(usage, nullptr);
        // Taken before the request, because the wait below looks for a difference. Read
        // afterwards, the text might already include the download and the wait would run out.
        const QString downloadedBefore = usage->downloadText();
        EXPECT_EQ(fetchThroughProxy(mixedPort, origin.url(u"/page"_s)), page.size());
        EXPECT_TRUE(TestWait::until([&] { return usage->downloadText() != downloadedBefore; }))
            << "the traffic card still reads " << downloadedBefore.toStdString();

        JOURNEY_STEP(steps, "proxies page: latency test");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        ProxyGridView *lines = nullptr;
        // Fatal, since `lines` is dereferenced when the line is chosen below.
        ASSERT_TRUE(TestWait::until([&] { return (lines = client.proxiesTab(lineGroup)) != nullptr; }))
            << "no tab of the group " << lineGroup.toStdString();
        ASSERT_NO_FATAL_FAILURE(client.click(u"delayTestButton"_s));
        EXPECT_TRUE(TestWait::until([&] {
            // Neither an absent delay nor 0 counts as a result, so the wait goes on until the card
            // carries a measured value.
            const std::optional<qint64> delay = client.proxyCard(lineGroup, chosenLine).delay;
            return delay && *delay != 0;
        })) << "no latency on the card of "
            << chosenLine.toStdString();

        JOURNEY_STEP(steps, "proxies page: choose a line");
        // The view gives card rectangles by position, so the name is turned into an index first.
        // If the name is not in the list, -1 remains and the assertion after the loop stops the
        // test before cardRect is asked for it.
        int index = -1;
        for (int i = 0; i < lines->proxies().size(); ++i) {
            if (lines->proxies().at(i).name == chosenLine)
                index = i;
        }
        ASSERT_GE(index, 0);
        // The click goes to the viewport at the centre of the card's rectangle, as the cards are
        // areas of the view and not widgets that could be clicked by name.
        ASSERT_NO_FATAL_FAILURE(client.click(lines->viewport(), lines->cardRect(index).center().toPoint()));
        EXPECT_TRUE(TestWait::until([&] { return client.proxyCard(lineGroup, chosenLine).selected; }))
            << chosenLine.toStdString() << " is not shown as chosen";

        JOURNEY_STEP(steps, "mode to global: GLOBAL goes through the chosen group");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_NO_FATAL_FAILURE(client.click(u"outboundModeItem_global"_s));
        // Entering global mode explains it once.
        if (TestWait::until([&] { return client.isShown(u"globalModeGotItButton"_s); }, std::chrono::seconds(2))) {
            // Optional on purpose: when the button does not appear within two seconds the journey
            // carries on, and the mode check that follows decides. If it does appear it has to be
            // answered before the next click.
            ASSERT_NO_FATAL_FAILURE(client.click(u"globalModeGotItButton"_s));
        }
        EXPECT_TRUE(TestWait::until([&] { return modeShown(client, Mode::global); }))
            << "the mode card does not show global mode";
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        ASSERT_NO_FATAL_FAILURE(client.openProxiesTab(u"GLOBAL"_s));
        // In the GLOBAL tab the group itself is one of the cards. Traffic then goes from GLOBAL to
        // the group and from there to the line chosen in it.
        EXPECT_TRUE(TestWait::until([&] { return client.proxyCard(u"GLOBAL"_s, lineGroup).selected; }))
            << "GLOBAL does not go through " << lineGroup.toStdString();
        ASSERT_NO_FATAL_FAILURE(client.openProxiesTab(lineGroup));
        // Read once without a wait: nothing has been chosen in this group since, so the selection
        // must already be there.
        EXPECT_TRUE(client.proxyCard(lineGroup, chosenLine).selected) << "the chosen line was lost";

        JOURNEY_STEP(steps, "mode back to rule");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_NO_FATAL_FAILURE(client.click(u"outboundModeItem_rule"_s));
        EXPECT_TRUE(TestWait::until([&] { return modeShown(client, Mode::rule); }))
            << "the mode card does not show rule mode";

        // Without the privileged helper TUN is wanted but not authorised, so
        // connecting turned the system proxy on to keep the user online. With
        // TUN not in effect the system proxy is the one transport left: the
        // tray may not switch it off (that refusal has a journey of its own).
        JOURNEY_STEP(steps, "tray: the system proxy carries the traffic");
        const QString tun = texts.tun();
        const QString systemProxy = texts.systemProxy();
        // Built from the port that the fetch above used, so the system proxy must point at the
        // very port that was seen carrying traffic.
        const QString ownProxy = u"127.0.0.1:"_s + QString::number(mixedPort);
        EXPECT_TRUE(trayShowsChecked(client, systemProxy, true));
        EXPECT_TRUE(TestWait::until([&] { return macWebProxy(machine) == ownProxy; }))
            << "the system proxy is " << macWebProxy(machine).toStdString();

        JOURNEY_STEP(steps, "tray: TUN off and on again");
        // The check mark shows that TUN is wanted, not that it is in effect, which is why both
        // entries can be checked together here.
        EXPECT_TRUE(trayShowsChecked(client, tun, true));
        ASSERT_TRUE(clickTrayEntry(client, tun)) << "the tray has no TUN entry";
        EXPECT_TRUE(trayShowsChecked(client, tun, false));
        // Switching TUN off must leave the system proxy on, as nothing else would carry the
        // traffic then.
        EXPECT_TRUE(trayShowsChecked(client, systemProxy, true));
        // Read at once after the tray has settled: toggling TUN must not end the connection.
        EXPECT_EQ(client.connectTitle(), texts.mvConnected());
        ASSERT_TRUE(clickTrayEntry(client, tun)) << "the tray has no TUN entry";
        EXPECT_TRUE(trayShowsChecked(client, tun, true));
        EXPECT_EQ(client.connectTitle(), texts.mvConnected());
        EXPECT_EQ(macWebProxy(machine), ownProxy);

        JOURNEY_STEP(steps, "tray: mode to global and back");
        // The tray entries are found by their visible text, so the labels come from the same
        // function the client's mode names do and not from literals.
        const QString global = melvoraModeLabel(Mode::global);
        const QString rule = melvoraModeLabel(Mode::rule);
        ASSERT_TRUE(clickTrayEntry(client, global));
        EXPECT_TRUE(trayShowsChecked(client, global, true));
        // The tray and the dashboard card show one and the same mode, so a change made in the tray
        // has to reach the card too. The dashboard is still open from the step before.
        EXPECT_TRUE(TestWait::until([&] { return modeShown(client, Mode::global); }));
        ASSERT_TRUE(clickTrayEntry(client, rule));
        EXPECT_TRUE(trayShowsChecked(client, rule, true));
        EXPECT_TRUE(TestWait::until([&] { return modeShown(client, Mode::rule); }));

        JOURNEY_STEP(steps, "sign out");
        // Kept before signing out, because the files are removed then and the second import has to
        // be told apart from the first.
        const QStringList firstProfile = client.profileFiles();
        ASSERT_NO_FATAL_FAILURE(client.click(u"logOutLink"_s));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.mvExit()));
        EXPECT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }))
            << "the gate shows " << client.gatePage().toStdString();
        // The token, the profile files, the owner record and the system proxy are each polled for,
        // so the test does not depend on the order in which the sign-out clears them.
        EXPECT_TRUE(TestWait::until([&] { return !client.storedToken(); })) << "the token is still stored";
        EXPECT_TRUE(TestWait::until([&] { return client.profileFiles().isEmpty(); }))
            << "profile files left: " << client.profileFiles().join(u", "_s).toStdString();
        EXPECT_TRUE(TestWait::until([&] { return !client.storedPreference(ownerKey); }))
            << "the owner record is still stored";
        // The journey did not disconnect before signing out, so the sign-out itself has to release
        // the system proxy.
        EXPECT_TRUE(TestWait::until([&] { return macWebProxy(machine) == u"off"_s; }))
            << "the system proxy is still " << macWebProxy(machine).toStdString();
        EXPECT_FALSE(client.loggedLineContaining(u"removing the files of a service profile failed"_s));

        ASSERT_NO_FATAL_FAILURE(signInAndWaitForImport(steps, client));
        // The helper has already seen exactly one file. A different list therefore means a new
        // profile and not the old one come back.
        EXPECT_NE(client.profileFiles(), firstProfile) << "no new import after signing in again";

        JOURNEY_STEP(steps, "the line chosen before the sign-out is chosen again");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        ASSERT_NO_FATAL_FAILURE(client.openProxiesTab(lineGroup));
        // The first profile's files are gone, so the choice has to come from something that
        // outlived them.
        EXPECT_TRUE(TestWait::until([&] { return client.proxyCard(lineGroup, chosenLine).selected; }))
            << chosenLine.toStdString() << " is no longer chosen";
    }

    TEST(SessionJourneys, aRestartKeepsTheSessionAndTheChosenLine)
    {
        JourneySteps steps("restart");
        JourneyMachine machine;
        const QString line = u"Los Angeles 03"_s;
        // Declared outside the block so that the list survives the first client and can be
        // compared after the restart.
        QStringList imported;
        {
            // The block is the first run of the program: its closing brace destroys the client,
            // and the machine keeps the data for the second one.
            JourneyClient client(machine);
            JOURNEY_STEP(steps, "first start");
            ASSERT_NO_FATAL_FAILURE(client.start());
            ASSERT_NO_FATAL_FAILURE(signInAndWaitForImport(steps, client));
            JOURNEY_STEP(steps, "choose a line");
            ASSERT_NO_FATAL_FAILURE(client.chooseProxy(lineGroup, line));
            imported = client.profileFiles();
            JOURNEY_STEP(steps, "quit");
        }

        JOURNEY_STEP(steps, "start again on the same data");
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        // Reaching the shell without a call to signIn() shows that the stored session was taken
        // up.
        EXPECT_TRUE(TestWait::until([&] { return client.gatePage() == u"homeShell"_s; }))
            << "the gate shows " << client.gatePage().toStdString();
        const AppLocalizations texts = AppLocalizations::current();
        // The first client did not connect, so the restarted one offers to turn the connection on.
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        EXPECT_EQ(client.storedToken(), JourneyWorld::panel().token());
        // The restored session has its service profile: nothing is imported again.
        EXPECT_EQ(client.profileFiles(), imported);

        JOURNEY_STEP(steps, "the chosen line is still chosen");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        ASSERT_NO_FATAL_FAILURE(client.openProxiesTab(lineGroup));
        EXPECT_TRUE(TestWait::until([&] { return client.proxyCard(lineGroup, line).selected; }))
            << line.toStdString() << " is no longer chosen";
        // Asked again after using the pages: the session must not have fallen back to the sign-in
        // page in the meantime.
        EXPECT_FALSE(client.isShown(u"signInPage"_s));

        JOURNEY_STEP(steps, "side bar: update the subscription");
        ASSERT_NO_FATAL_FAILURE(client.click(u"updateSubscriptionLink"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.statusShown(texts.mvSubscriptionUpdated()); }))
            << "no message that the subscription was updated";
        // The file names stay as they were, unlike after a sign-out and a new sign-in, where they
        // change.
        EXPECT_EQ(client.profileFiles(), imported) << "a refresh keeps the service profile";

        JOURNEY_STEP(steps, "dashboard: the account card updates the subscription too");
        // Both ways of updating show the same text. Without waiting for the first message to go,
        // it would satisfy the next wait even if the account card did nothing.
        EXPECT_TRUE(TestWait::until([&] { return !client.statusShown(texts.mvSubscriptionUpdated()); }))
            << "the side bar's message stays";
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_NO_FATAL_FAILURE(client.click(u"accountUpdatePill"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.statusShown(texts.mvSubscriptionUpdated()); }))
            << "no message that the subscription was updated";
        EXPECT_EQ(client.profileFiles(), imported) << "a refresh keeps the service profile";

        JOURNEY_STEP(steps, "side bar: check for updates, none offered");
        ASSERT_NO_FATAL_FAILURE(client.click(u"updateCheckLink"_s));
        // The title tells the outcomes apart: checkUpdate when nothing is offered,
        // discoverNewVersion once the panel offers a version.
        EXPECT_TRUE(TestWait::until([&] { return client.dialogTitle() == texts.checkUpdate(); }))
            << "the dialog shown is " << client.dialogTitle().toStdString();
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.confirm()));

        JOURNEY_STEP(steps, "side bar: check for updates, a newer version offered");
        DemoPanel &panel = JourneyWorld::panel();
        panel.setOfferedVersion(u"99.0.0"_s);
        // The panel is shared with other tests. The guard withdraws the offer also when a fatal
        // assertion leaves the test early.
        const auto restore = qScopeGuard([&panel] { panel.setOfferedVersion(std::nullopt); });
        // The first dialog has to be gone before the link is clicked again, or the next title
        // check could still meet the old one.
        EXPECT_TRUE(TestWait::until([&] { return client.dialogTitle().isEmpty(); }));
        ASSERT_NO_FATAL_FAILURE(client.click(u"updateCheckLink"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.dialogTitle() == texts.discoverNewVersion(); }))
            << "the dialog shown is " << client.dialogTitle().toStdString();
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.cancel()));
    }

    TEST(SessionJourneys, aRestartTheServiceRefusesSignsOutCleanlyAndTheNextSignInImports)
    {
        JourneySteps steps("restart refused");
        JourneyMachine machine;
        // Outlives the first client, to be compared with the token of the later sign-in.
        QString refusedToken;
        {
            JourneyClient client(machine);
            JOURNEY_STEP(steps, "first start");
            ASSERT_NO_FATAL_FAILURE(client.start());
            ASSERT_NO_FATAL_FAILURE(signInAndWaitForImport(steps, client));
            refusedToken = client.storedToken().value_or(QString());
            JOURNEY_STEP(steps, "quit");
        }
        // Meanwhile the service ends the session (a password change elsewhere).
        JourneyWorld::panel().revokeSessions();

        JOURNEY_STEP(steps, "start again: the service refuses the stored token");
        // Built after the first client is gone and the sessions are revoked, so the refusal is met
        // during a start and not in a running session.
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        EXPECT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }))
            << "the gate shows " << client.gatePage().toStdString();
        EXPECT_TRUE(TestWait::until([&] { return !client.storedToken(); })) << "the refused token is still stored";
        EXPECT_TRUE(TestWait::until([&] { return client.profileFiles().isEmpty(); }))
            << "profile files left: " << client.profileFiles().join(u", "_s).toStdString();
        EXPECT_TRUE(TestWait::until([&] { return !client.storedPreference(ownerKey); }))
            << "the owner record is still stored";
        // The log checks below look for lines that must be absent, which proves little while the
        // startup still runs. Its end is awaited first.
        EXPECT_TRUE(TestWait::until([&] { return ClientRuntimeProbe::startupDone(client.runtime()); }));
        EXPECT_FALSE(client.loggedLineContaining(u"removing the files of a service profile failed"_s));
        EXPECT_FALSE(client.loggedLineContaining(u"service profile files:"_s));
        EXPECT_FALSE(client.loggedLineContaining(u"not initialised"_s));

        JOURNEY_STEP(steps, "sign in again: the subscription is imported");
        ASSERT_NO_FATAL_FAILURE(signInAndWaitForImport(steps, client));
        // The refused token must not come back: signing in again has to yield a new one.
        EXPECT_NE(client.storedToken(), refusedToken);
        // No connect is clicked in this journey, so the groups have to reach the configuration
        // through the import alone.
        EXPECT_TRUE(TestWait::until([&] { return client.configYaml().contains("proxy-groups:"); }))
            << "the core's configuration has no lines: " << client.configYaml().toStdString();
    }
}
