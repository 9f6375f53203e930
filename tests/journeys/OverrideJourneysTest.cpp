// The override page reached from a profile card, and the basic configuration
// reached from the advanced settings: what the user changes there lands in
// the core's configuration.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "TestPaths.h"
#include "l10n/AppLocalizations.h"
#include "models/AppSettingProps.h"
#include "models/PatchClashConfig.h"
#include "models/ProxyGroup.h"
#include "models/Rule.h"
#include "motion/Motion.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "theme/Theme.h"
#include "views/overwrite/RuleListView.h"
#include "views/profiles/overwrite/OverwriteView.h"

using namespace Qt::StringLiterals;

namespace
{
    // Reads the port from the configuration text written for the core, not from the settings. The
    // multiline option lets ^ match at any line start. With no such line the capture is empty and
    // the result is 0, so callers check for a value above 0.
    int overrideConfiguredPort(const JourneyClient &client)
    {
        const QRegularExpression line(u"^mixed-port:\\s*(\\d+)"_s, QRegularExpression::MultilineOption);
        return line.match(QString::fromUtf8(client.configYaml())).captured(1).toInt();
    }

    // Makes a real connection and waits at most 200 ms for it, so one call can say no while the
    // core is still starting; callers poll it. The socket closes when the function returns.
    bool overrideListens(int port)
    {
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(port));
        return socket.waitForConnected(200);
    }

    /// A loopback port in the range the port dialog accepts that nothing uses now.
    int overrideFreePort()
    {
        // Tries 41000, 41007, 41014 and so on up to 48994. The probe is destroyed on return, which
        // frees the port for the core, but nothing reserves it, so it should be used soon. The
        // result is 0 if every candidate is taken.
        for (int port = 41000; port < 49000; port += 7) {
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
                return port;
        }
        return 0;
    }

    // Checks the rule twice: in the page's list after the dialog closes, and in the core's
    // configuration after the page closes.
    TEST(OverrideJourneys, anAddedRuleReachesTheCoreConfigurationWhenTheOverridePageCloses)
    {
        JourneySteps steps("override a profile");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "profile card, More, Override");
        ASSERT_NO_FATAL_FAILURE(client.openOverridePage());
        ASSERT_NE(client.shown(u"overwriteView"_s), nullptr);
        ASSERT_NE(client.shown(u"standardContent"_s), nullptr);

        JOURNEY_STEP(steps, "add a rule");
        ASSERT_NO_FATAL_FAILURE(client.click(u"addRuleButton"_s));
        ASSERT_NE(client.shown(u"addOrEditRuleDialog"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.type(u"ruleContentField"_s, u"journey-override.example"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"ruleConfirmButton"_s));
        auto *list = client.shown<RuleListView>(u"addedRulesList"_s);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return list->rules()->rowCount() == 1; }));
        // Only the content was typed, so the DOMAIN type and the DIRECT target come from what the
        // dialog starts with. A change to those defaults breaks this line and the configuration
        // check below.
        EXPECT_EQ(list->rules()->rule(0).rawValue(), u"DOMAIN,journey-override.example,DIRECT"_s);

        JOURNEY_STEP(steps, "leave the page: the rule is in the written configuration");
        ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"overwriteView"_s); }));
        // The page disappearing does not mean the configuration has been written, so the text is
        // read afresh on each poll. The failure message is cut to its first 600 bytes.
        EXPECT_TRUE(TestWait::until([&] {
            return client.configYaml().contains("DOMAIN,journey-override.example,DIRECT");
        })) << client.configYaml().left(600).toStdString();
    }

    // Leaves the same page twice through the side bar, once in custom and once in standard mode,
    // with the connection up all the while. The extra group's name is the marker: it must appear
    // in the configuration after the first exit and be gone after the second.
    TEST(OverrideJourneys, leavingThroughTheSideBarAppliesAndTheStandardModeDropsTheCustomGroups)
    {
        JourneySteps steps("override left through the side bar");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in, import and connect");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        ASSERT_NO_FATAL_FAILURE(client.connectFromDashboard());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "custom mode: the profile's groups and one more");
        ASSERT_NO_FATAL_FAILURE(client.openOverridePage());
        auto *page = client.shown<OverwriteView>(u"overwriteView"_s);
        ASSERT_NE(page, nullptr);
        // The groups are stored per profile, so the id is taken from the open page to make sure
        // the test reads and writes the same profile the page edits.
        const ProfileId profileId = page->profileId();
        ASSERT_NO_FATAL_FAILURE(client.click(u"overrideModeCard_custom"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"quickFillButton"_s));
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.confirm()));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"quickFillButton"_s); }));
        ProxyGroup extra;
        // The id must not belong to a group from the quick fill; the count below is expected to
        // grow by one.
        extra.id = GroupId(9301);
        extra.name = u"Journey Side Bar"_s;
        extra.proxies = QStringList { u"DIRECT"_s };
        // Counts the stored groups of this profile. A value that has not loaded yet is treated as
        // an empty list, so it gives 0 and the wait below goes on.
        const auto stored = [&] {
            return client.container()
                .read(proxyGroupsProvider(profileId))
                .value()
                .value_or(SharedList<ProxyGroup>())
                ->size();
        };
        ASSERT_TRUE(TestWait::until([&] { return stored() > 0; }));
        // The count is taken only after the fill has arrived. With four groups filled, for
        // example, the put must bring it to five.
        const qsizetype filled = stored();
        ASSERT_TRUE(client.container().notifier(proxyGroupsProvider(profileId)).put(extra));
        ASSERT_TRUE(TestWait::until([&] { return stored() == filled + 1; }));

        JOURNEY_STEP(steps, "leave through the side bar: the custom group reaches the core");
        // Going to another page is itself the act under test: the override page gets no click on
        // its own back button here.
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"overwriteView"_s); }));
        EXPECT_TRUE(TestWait::until([&] { return client.configYaml().contains("Journey Side Bar"); }))
            << client.configYaml().left(1500).toStdString();

        JOURNEY_STEP(steps, "standard mode, left through the side bar: the custom group is gone");
        ASSERT_NO_FATAL_FAILURE(client.openOverridePage());
        ASSERT_NO_FATAL_FAILURE(client.click(u"overrideModeCard_standard"_s));
        ASSERT_NE(client.shown(u"standardContent"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"overwriteView"_s); }));
        // Passes once the name is absent, so it has meaning only because the earlier step saw the
        // name in the same configuration.
        EXPECT_TRUE(TestWait::until([&] { return !client.configYaml().contains("Journey Side Bar"); }))
            << client.configYaml().left(1500).toStdString();
        // Both rewrites of the configuration must leave the client connected.
        EXPECT_EQ(client.connectTitle(), texts.mvConnected());
    }

    // Compares three things after the change: the dialog closes, the stored setting holds the new
    // port, and a real connection to that port succeeds.
    TEST(OverrideJourneys, aNewMixedPortFromTheBasicConfigurationIsWhereTheCoreListens)
    {
        JourneySteps steps("basic configuration ports");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in, import and connect");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        ASSERT_NO_FATAL_FAILURE(client.connectFromDashboard());
        const int before = overrideConfiguredPort(client);
        ASSERT_GT(before, 0);
        // Shows that the old port answers first, so a later failure on the new one is not just a
        // core that never listened.
        ASSERT_TRUE(TestWait::until([&] { return overrideListens(before); }));

        JOURNEY_STEP(steps, "advanced settings, basic configuration, port");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"advancedEntry_basicConfig"_s));
        ASSERT_NE(client.shown(u"basicConfigPage"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"portRow"_s));
        ASSERT_NE(client.shown(u"portDialog"_s), nullptr);

        JOURNEY_STEP(steps, "a conflicting port is refused");
        ASSERT_NO_FATAL_FAILURE(client.click(u"portMoreButton"_s));
        // Gives the socks port the number already used as the mixed port. The submit must be
        // refused, which shows as the dialog staying open.
        ASSERT_NO_FATAL_FAILURE(client.type(u"socksPortField"_s, QString::number(before)));
        ASSERT_NO_FATAL_FAILURE(client.click(u"portSubmitButton"_s));
        EXPECT_TRUE(client.isShown(u"portDialog"_s));
        // Takes the clashing number out again, so the next submit differs from a plain change only
        // in the mixed port.
        ASSERT_NO_FATAL_FAILURE(client.type(u"socksPortField"_s, u"0"_s));

        JOURNEY_STEP(steps, "submit a free port: the core listens there");
        // Picked right before it is typed, to keep short the time in which another program could
        // take it.
        const int port = overrideFreePort();
        ASSERT_GT(port, 0);
        ASSERT_NO_FATAL_FAILURE(client.type(u"mixedPortField"_s, QString::number(port)));
        ASSERT_NO_FATAL_FAILURE(client.click(u"portSubmitButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"portDialog"_s); }));
        EXPECT_EQ(client.container().read(patchClashConfigProvider).mixedPort, port);
        // The setting can hold the new port before the core has taken it up, so the connection is
        // polled.
        EXPECT_TRUE(TestWait::until([&] { return overrideListens(port); })) << "nothing listens on " << port;
        EXPECT_TRUE(TestWait::until([&] { return client.isShown(u"portRow"_s); }));
    }

    void overrideSaveShot(const JourneyClient &client, const QString &name)
    {
        client.saveShot(u"override-pages"_s, name);
    }

    // Two brightnesses and two sizes make four rounds over the same client. Each round goes
    // through the override page, its rule dialog, the basic configuration and the port dialog,
    // closing each dialog before it moves on.
    TEST(OverrideJourneys, pagesLookRightAtBothSizesLightAndDark)
    {
        JourneySteps steps("override pages look");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });
        // Kept so that each round starts from the same settings and changes the brightness alone.
        const material::ThemeSettings original = material::Theme::instance().settings();
        material::Motion::setDurationScale(0.0);
        // The rules stay in the profile from round to round, so they are added only in the first
        // one.
        bool seeded = false;
        for (const bool dark : { false, true }) {
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
            const QString suffix = dark ? u"-dark"_s : u"-light"_s;
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                const QString tag = u"%1x%2"_s.arg(size.width()).arg(size.height()) + suffix;
                JOURNEY_STEP(steps, QString(u"the override page at "_s + tag).toStdString());
                client.window()->resize(size);
                ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == size; }));
                ASSERT_NO_FATAL_FAILURE(client.openOverridePage());
                auto *view = client.shown(u"overwriteView"_s);
                ASSERT_NE(view, nullptr);
                // The page is left in every round, so its list is looked up again and the pointer
                // is not kept for the next one.
                auto *list = client.shown<RuleListView>(u"addedRulesList"_s);
                ASSERT_NE(list, nullptr);
                if (!seeded) {
                    seeded = true;
                    const QStringList lines { u"DOMAIN-SUFFIX,example.com,DIRECT"_s, u"GEOIP,CN,DIRECT,no-resolve"_s,
                        u"DOMAIN-KEYWORD,ads,REJECT"_s, u"DOMAIN,chat.example.org,Proxies"_s,
                        u"IP-CIDR,10.0.0.0/8,MATCH"_s };
                    qint64 id = 700;
                    // The last line goes in first. After each confirm the wait expects
                    // lines.size() - i rows: with five lines, i = 4 expects 1 and i = 0 expects 5.
                    // This keeps the next click from coming before the rule has been added.
                    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
                        const auto rule = Rule::parse(lines.at(i), RuleId(++id));
                        // Must hold before rule is dereferenced for the texts typed below.
                        ASSERT_TRUE(rule.has_value());
                        JourneyClient::click(client.shown(u"addRuleButton"_s));
                        ASSERT_NE(client.shown(u"addOrEditRuleDialog"_s), nullptr);
                        ASSERT_NO_FATAL_FAILURE(client.type(u"ruleContentField"_s, *rule->content));
                        ASSERT_NO_FATAL_FAILURE(client.type(u"ruleTargetField"_s, *rule->ruleTarget));
                        ASSERT_NO_FATAL_FAILURE(client.click(u"ruleConfirmButton"_s));
                        ASSERT_TRUE(TestWait::until([&] { return list->rules()->rowCount() == lines.size() - i; }));
                    }
                }
                // Checked in every round, so it also shows that the rules are still there after
                // the page was left and opened again.
                ASSERT_TRUE(TestWait::until([&] { return list->rules()->rowCount() == 5; }));
                overrideSaveShot(client, u"override-"_s + tag);

                JOURNEY_STEP(steps, QString(u"the rule dialog at "_s + tag).toStdString());
                ASSERT_NO_FATAL_FAILURE(client.click(u"addRuleButton"_s));
                ASSERT_NE(client.shown(u"addOrEditRuleDialog"_s), nullptr);
                overrideSaveShot(client, u"rule-dialog-"_s + tag);
                // Confirming with nothing typed is meant to be refused; the dialog stays open and
                // the next shot shows its error.
                ASSERT_NO_FATAL_FAILURE(client.click(u"ruleConfirmButton"_s));
                overrideSaveShot(client, u"rule-dialog-error-"_s + tag);
                QTest::keyClick(client.shown(u"addOrEditRuleDialog"_s), Qt::Key_Escape);
                // The back button belongs to the page under the dialog, so the dialog has to be
                // gone before it is clicked.
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"addOrEditRuleDialog"_s); }));
                ASSERT_NO_FATAL_FAILURE(client.click(u"scaffoldImpliedBackButton"_s));
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"overwriteView"_s); }));

                JOURNEY_STEP(steps, QString(u"basic configuration at "_s + tag).toStdString());
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
                ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_advancedSettings"_s));
                ASSERT_NO_FATAL_FAILURE(client.click(u"advancedEntry_basicConfig"_s));
                ASSERT_NE(client.shown(u"basicConfigPage"_s), nullptr);
                overrideSaveShot(client, u"basic-config-"_s + tag);
                ASSERT_NO_FATAL_FAILURE(client.click(u"portRow"_s));
                ASSERT_NE(client.shown(u"portDialog"_s), nullptr);
                ASSERT_NO_FATAL_FAILURE(client.click(u"portMoreButton"_s));
                // Taken after the More button, so the picture shows the dialog with its further
                // ports opened out.
                overrideSaveShot(client, u"port-dialog-"_s + tag);
                // Escape leaves without submitting, so the ports are the same in every round.
                QTest::keyClick(client.shown(u"portDialog"_s), Qt::Key_Escape);
                ASSERT_TRUE(TestWait::until([&] { return !client.isShown(u"portDialog"_s); }));
            }
        }
        material::Theme::instance().setSettings(original);
        material::Motion::setDurationScale(1.0);
    }
}
