// "Account & settings": the language, the routing choice, the live logs, the
// profiles page reached from the subscription card, and signing out there.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPixmap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "DemoPanel.h"
#include "JourneyClient.h"
#include "MainWindow.h"
#include "TestHttpServer.h"
#include "TestPaths.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "motion/Motion.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The text of the shown label named `name`; empty without one.
    QString toolsLabelText(const JourneyClient &client, const QString &name)
    {
        // A label that is not shown and a shown label without text both give an empty string, so
        // callers compare with an expected text or prefix.
        const QLabel *label = client.findShown<QLabel>(name);
        return label ? label->text() : QString();
    }

    /// Whether the shown live log list holds a line containing `text`.
    bool toolsLogShows(const JourneyClient &client, const QString &text)
    {
        // The list is looked up anew on each call. A caller that polls can therefore start before
        // the view or its model exists; false then just means "not yet".
        const QListView *list = client.findShown<QListView>(u"logsListView"_s);
        if (!list || !list->model())
            return false;
        // The search goes through the model and not the painted rows, so a line scrolled out of
        // sight still counts.
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->model()->index(row, 0).data().toString().contains(text))
                return true;
        }
        return false;
    }

    /// The lines the shown live log list holds, for a failure's message.
    QString toolsLogLines(const JourneyClient &client)
    {
        // The placeholder tells a missing list from an empty one, which gives an empty string.
        const QListView *list = client.findShown<QListView>(u"logsListView"_s);
        if (!list || !list->model())
            return u"(no log list shown)"_s;
        QStringList lines;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            lines.append(list->model()->index(row, 0).data().toString());
        return lines.join(u'\n');
    }

    // The port is read out of the configuration text by pattern: "mixed-port: 7890" gives 7890.
    // Without such a line the capture is empty and toInt() gives 0, so the caller has to check for
    // a port above 0.
    int toolsMixedPort(const JourneyClient &client)
    {
        // MultilineOption lets ^ match at the start of each line; without it the key would be
        // found only on the very first line. The anchor also keeps out indented keys and longer
        // names that end in "mixed-port".
        const QRegularExpression line(u"^mixed-port:\\s*(\\d+)"_s, QRegularExpression::MultilineOption);
        return line.match(QString::fromUtf8(client.configYaml())).captured(1).toInt();
    }

    // Fetches `url` through an HTTP proxy on this machine and says whether the reply ended without
    // an error. A timeout and a failed request both give false. The port must fit 16 bits, because
    // the cast drops the rest: 65537 would become 1.
    bool toolsFetchThroughProxy(int port, const QUrl &url)
    {
        QNetworkAccessManager manager;
        // The proxy is set on this local manager only, so other network traffic in the process is
        // not redirected.
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, static_cast<quint16>(port)));
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        const bool finished = TestWait::until([&] { return reply->isFinished(); });
        // A reply still under way also reports NoError, so `finished` has to be part of the
        // result; without it a timeout would pass as a success.
        const bool ok = finished && reply->error() == QNetworkReply::NoError;
        // The reply is a child of `manager`, so it cannot outlive this function, even when the
        // wait ran out before it finished.
        reply->deleteLater();
        return ok;
    }

    // One client goes through all the steps, and the later ones build on the earlier: the import
    // provides the profile to connect with, the connection provides the log lines, and signing out
    // comes last because it removes the token and the profiles.
    TEST(ToolsJourneys, accountAndSettingsReachesLanguageRoutingLogsProfilesAndSignOut)
    {
        JourneySteps steps("account & settings");
        JourneyMachine machine;
        JourneyClient client(machine);
        // A fatal assertion inside a helper only leaves that helper. The wrapper makes this test
        // stop too, instead of going on with a client that did not start.
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and import");
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        // These texts are fixed in the language in force now. The steps after the language switch
        // ask for current() again.
        const AppLocalizations texts = AppLocalizations::current();
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
            << client.connectTitle().toStdString();

        JOURNEY_STEP(steps, "open Account & settings from the side bar");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NE(client.shown(u"toolsPage"_s), nullptr);
        // Only the prefix is compared, so the rest of the subtitle may vary. The prefix is an
        // English literal, so this check has to come before the language is switched.
        EXPECT_TRUE(TestWait::until([&] {
            return toolsLabelText(client, u"toolsSubscriptionSubtitle"_s).startsWith(u"Last updated"_s);
        })) << toolsLabelText(client, u"toolsSubscriptionSubtitle"_s).toStdString();

        JOURNEY_STEP(steps, "switch the language: the side bar follows");
        // This list serves twice: the switch must make the side bar differ from it, and switching
        // back must bring exactly the same items again.
        const QStringList english = client.sideBarItems();
        ASSERT_FALSE(english.isEmpty());
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsLanguageItem"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"optionRow2"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.sideBarItems() != english; }))
            << client.sideBarItems().join(u", "_s).toStdString();
        // The stored preference is searched as text, and \s* accepts it with or without spaces
        // around the colon. While nothing is stored, value_or() gives an empty string, which does
        // not match, and the wait goes on.
        EXPECT_TRUE(TestWait::until([&] {
            return client.storedPreference(u"config"_s)
                .value_or(QString())
                .contains(QRegularExpression(u"\"locale\"\\s*:\\s*\"ja\""_s));
        })) << "the language is not stored";
        // The language goes back to the first one, so the remaining steps run with the same texts
        // as the start.
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsLanguageItem"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"optionRow0"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.sideBarItems() == english; }))
            << client.sideBarItems().join(u", "_s).toStdString();

        JOURNEY_STEP(steps, "routing to global: the notice shows");
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsRoutingItem"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"routingGlobalOption"_s));
        // No separate check looks for the notice; pressing its button is what shows that it came
        // up.
        ASSERT_NO_FATAL_FAILURE(client.click(u"globalModeGotItButton"_s));
        EXPECT_TRUE(TestWait::until([&] {
            return toolsLabelText(client, u"toolsRoutingSubtitle"_s)
                == AppLocalizations::current().mvGlobalModeSummary();
        })) << toolsLabelText(client, u"toolsRoutingSubtitle"_s).toStdString();

        JOURNEY_STEP(steps, "routing back to smart routing: no notice");
        // The first notice must be gone before routing is chosen again. Otherwise the check at the
        // end of this step could meet the old notice and take it for a new one.
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"globalModeDialog"_s); }));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsRoutingItem"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"routingRuleOption"_s));
        EXPECT_TRUE(TestWait::until([&] {
            return toolsLabelText(client, u"toolsRoutingSubtitle"_s) == AppLocalizations::current().mvRuleModeSummary();
        }));
        // This is a single look without a wait. It comes after the wait for the subtitle, when the
        // new choice is already in effect.
        EXPECT_FALSE(client.isShown(u"globalModeDialog"_s));

        JOURNEY_STEP(steps, "connect, then View logs shows the core's live lines");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == AppLocalizations::current().mvConnected(); }))
            << client.connectTitle().toStdString();
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_logs"_s));
        ASSERT_NE(client.shown(u"logsView"_s), nullptr);
        // The logs view is already open when this request is made, so the core's line has to
        // arrive live. The route is set before the fetch, which needs it for its answer.
        TestHttpServer origin;
        origin.route(u"/hello"_s, TestHttpResponse::ok(QByteArray("hi")));
        const int port = toolsMixedPort(client);
        // Zero means that the configuration has no mixed port; the test stops here instead of
        // asking for a proxy on port 0.
        ASSERT_GT(port, 0);
        EXPECT_TRUE(toolsFetchThroughProxy(port, origin.url(u"/hello"_s)));
        EXPECT_TRUE(TestWait::until([&] { return toolsLogShows(client, u"[TCP]"_s); }))
            << "no line of the core in the live logs:\n"
            << toolsLogLines(client).toStdString();

        JOURNEY_STEP(steps, "Manage subscription opens the profiles page; update all");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
        ASSERT_NE(client.shown(u"manageSubscriptionPage"_s), nullptr);
        // The panel's count may already include earlier downloads, such as the import after
        // sign-in. It is therefore read just before the click and only has to grow, not reach a
        // fixed number.
        const int downloads = JourneyWorld::panel().subscriptionDownloads();
        ASSERT_NO_FATAL_FAILURE(client.click(u"updateAllProfilesButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return JourneyWorld::panel().subscriptionDownloads() > downloads; }))
            << "the service's subscription was not fetched again";
        // Without the privileged helper the client may explain TUN in a
        // dialog of its own; the update lists no failures.
        EXPECT_NE(client.dialogTitle(), AppLocalizations::current().tip()) << "no failures to list";

        JOURNEY_STEP(steps, "sign out from Account & settings");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsSignOutItem"_s));
        // The dialog is answered by its button's text, taken from the current language.
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(AppLocalizations::current().mvExit()));
        EXPECT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }))
            << client.gatePage().toStdString();
        // The token is checked once, without a wait: it has to be gone by the time the sign-in
        // page shows. The profile files below may take longer to disappear.
        EXPECT_EQ(client.storedToken(), std::nullopt);
        EXPECT_TRUE(TestWait::until([&] { return client.profileFiles().isEmpty(); }))
            << client.profileFiles().join(u", "_s).toStdString();
    }
}

namespace
{
    // All pictures go under the same group, so `name` alone tells them apart and has to differ for
    // each page, size and theme.
    void toolsSaveShot(const JourneyClient &client, const QString &name)
    {
        client.saveShot(u"tools-pages"_s, name);
    }

    // The assertions cover only that each page opens and the window has its size; the look itself
    // is recorded in pictures. Two themes, two sizes and four pages make 16 of them.
    TEST(ToolsJourneys, pagesLookRightAtBothSizesLightAndDark)
    {
        JourneySteps steps("tools pages look");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        ASSERT_TRUE(TestWait::until([&] { return client.profileFiles().size() == 1; }));
        // This is a copy, so the setSettings() calls below do not change it.
        const material::ThemeSettings original = material::Theme::instance().settings();
        // Pages are shot once they are in place, not half-way in.
        material::Motion::setDurationScale(0.0);
        for (const bool dark : { false, true }) {
            // Each pass starts from the original settings and changes only the brightness, so the
            // light and dark pictures differ in nothing else that the settings hold.
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
            const QString suffix = dark ? u"-dark"_s : u"-light"_s;
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                // The tag joins size and theme, for example "900x660-light", and keeps one pass
                // from reusing another's picture names.
                const QString tag = u"%1x%2"_s.arg(size.width()).arg(size.height()) + suffix;
                JOURNEY_STEP(steps, QString(u"the tools page at "_s + tag).toStdString());
                client.window()->resize(size);
                // A window may take its new size some time after resize() returns, so the pictures
                // wait until it reports that size.
                ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == size; }));
                // From the second pass on, the client still shows the profiles page of the pass
                // before; this brings it back to the common starting point.
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
                ASSERT_NE(client.shown(u"toolsPage"_s), nullptr);
                toolsSaveShot(client, u"tools-"_s + tag);

                JOURNEY_STEP(steps, QString(u"advanced settings at "_s + tag).toStdString());
                ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
                ASSERT_NE(client.shown(u"advancedToolsView"_s), nullptr);
                toolsSaveShot(client, u"advanced-"_s + tag);
                // The network list lies two levels below the advanced page, so both entries have
                // to be opened in this order.
                ASSERT_NO_FATAL_FAILURE(client.click(u"advancedEntry_advancedConfig"_s));
                ASSERT_NO_FATAL_FAILURE(client.click(u"advancedConfigEntry_network"_s));
                ASSERT_NE(client.shown(u"networkListView"_s), nullptr);
                toolsSaveShot(client, u"network-"_s + tag);

                JOURNEY_STEP(steps, QString(u"the profiles page at "_s + tag).toStdString());
                // The subscription button is on the tools page, so the nested network page has to
                // be left first.
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
                ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
                ASSERT_NE(client.shown(u"profilesView"_s), nullptr);
                toolsSaveShot(client, u"profiles-"_s + tag);
            }
        }
        material::Theme::instance().setSettings(original);
        material::Motion::setDurationScale(1.0);
    }
}
