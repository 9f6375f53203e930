// The user's own nodes: from "Account & settings" in developer mode, paste a
// share link, see it listed, find it in the applied configuration, delete it.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "TestFiles.h"
#include "TestPaths.h"
#include "controls/TextField.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "motion/Motion.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "theme/Theme.h"
#include "views/detection/MelvoraCustomNodesView.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Developer mode as the about page switches it on.
    void customNodesDeveloperMode(JourneyClient &client, bool on)
    {
        // Changes the setting directly instead of going through the about page. The function gets
        // the current properties and returns the changed ones, so all other settings keep their
        // values.
        client.container().notifier(appSettingProvider).update([on](AppSettingProps props) {
            props.developerMode = on;
            return props;
        });
    }

    TEST(CustomNodesJourneys, aPastedNodeIsListedAppliedAndDeleted)
    {
        JourneySteps steps("custom nodes");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "outside developer mode the tools page has no single-node entry");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NE(client.shown(u"toolsPage"_s), nullptr);
        // Checked once the tools page is known to be up; before that the entry would be missing
        // for the wrong reason.
        EXPECT_FALSE(client.isShown(u"toolsEntry_customNodes"_s));

        JOURNEY_STEP(steps, "developer mode shows it; it opens the custom nodes page");
        customNodesDeveloperMode(client, true);
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_customNodes"_s));
        auto *page = client.shown<MelvoraCustomNodesView>(u"melvoraCustomNodesView"_s);
        ASSERT_NE(page, nullptr);
        // The notice for an empty list means something only after loading, since a page that is
        // still loading has no nodes to show either.
        ASSERT_TRUE(TestWait::until([&] { return page->isLoaded(); }));
        EXPECT_NE(client.shown(u"customNodesEmpty"_s), nullptr);

        JOURNEY_STEP(steps, "paste a link and a broken line, then Add");
        auto *field = client.shown<material::TextField>(u"customNodesInput"_s);
        ASSERT_NE(field, nullptr);
        ASSERT_NE(field->plainTextEdit(), nullptr);
        // The text is typed as key events into the inner editor, so this test covers typing as a
        // user does it; the tests below set the text directly.
        field->plainTextEdit()->setFocus();
        QTest::keyClicks(field->plainTextEdit(), u"trojan://secret@lab.example:8443?sni=lab.example#lab-01"_s);
        // Return starts a second line, which makes two entries: one valid link and one line that
        // is none.
        QTest::keyClick(field->plainTextEdit(), Qt::Key_Return);
        QTest::keyClicks(field->plainTextEdit(), u"not-a-link"_s);
        ASSERT_NO_FATAL_FAILURE(client.click(u"customNodesAddButton"_s));
        // One card from two lines: the valid link is taken and the broken line does not hold it
        // back. The field is cleared all the same.
        ASSERT_TRUE(TestWait::until([&] { return page->findChildren<QWidget *>(u"customNodeCard"_s).size() == 1; }));
        EXPECT_TRUE(field->text().isEmpty());
        // The part of the link after # is the node's name. The expected name goes through
        // prefixed(), so the test does not repeat the prefix and still matches if it changes.
        const QString name = QString::fromStdString(MelvoraCustomNodes::prefixed("lab-01"));
        EXPECT_EQ(page->findChild<QWidget *>(u"customNodeCard"_s)->property("nodeName").toString(), name);
        // Reads the file itself, as the card alone would not prove that the node survives a
        // restart.
        const QString stored
            = QString::fromUtf8(TestFiles::readFile(machine.homeDir() + u"/profiles/mv_custom_nodes.json"_s));
        EXPECT_TRUE(stored.contains(u"\"server\":\"lab.example\""_s)) << stored.toStdString();

        JOURNEY_STEP(steps, "the profile applied again carries the node");
        // Adding a node leads to a new apply of the profile, which finishes after the card has
        // appeared, so the configuration is polled.
        EXPECT_TRUE(TestWait::until([&] { return QString::fromUtf8(client.configYaml()).contains(name); }))
            << "the node is not in config.yaml";

        JOURNEY_STEP(steps, "delete it: the file and the configuration lose it");
        ASSERT_NO_FATAL_FAILURE(client.click(u"customNodeDeleteButton"_s));
        // The page's list empties first, then the notice returns, and the configuration follows
        // with the next apply. Waiting in this order shows in which stage a deletion got stuck.
        ASSERT_TRUE(TestWait::until([&] { return page->nodes().empty(); }));
        EXPECT_NE(client.shown(u"customNodesEmpty"_s), nullptr);
        EXPECT_TRUE(TestWait::until([&] { return !QString::fromUtf8(client.configYaml()).contains(name); }))
            << "the deleted node is still in config.yaml";
    }

    TEST(CustomNodesJourneys, aCustomNodeIsPickedInTheServiceGroups)
    {
        JourneySteps steps("custom node in the service's groups");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The entry on the tools page exists only in developer mode, so this has to come before
        // the click on it.
        customNodesDeveloperMode(client, true);

        JOURNEY_STEP(steps, "add a node on the custom nodes page");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_customNodes"_s));
        auto *page = client.shown<MelvoraCustomNodesView>(u"melvoraCustomNodesView"_s);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return page->isLoaded(); }));
        page->setInputText(u"trojan://secret@127.0.0.1:8443#lab-02"_s);
        ASSERT_NO_FATAL_FAILURE(client.click(u"customNodesAddButton"_s));
        // The node has to be in the list before the groups are opened, since they can offer it
        // only once it has been added.
        ASSERT_TRUE(TestWait::until([&] { return page->nodes().size() == 1; }));
        const QString name = QString::fromStdString(MelvoraCustomNodes::prefixed("lab-02"));

        JOURNEY_STEP(steps, "the groups the notice names offer it; pick it in each");
        // The groups come from the client's own list, so a group added there is tested here
        // without a change. Picking the node in one group must not take it away from the next.
        for (const std::string &group : MelvoraCustomNodes::targetGroups())
            ASSERT_NO_FATAL_FAILURE(client.chooseProxy(QString::fromStdString(group), name));
    }

    void customNodesSaveShot(const JourneyClient &client, const QString &name)
    {
        client.saveShot(u"custom-nodes"_s, name);
    }

    TEST(CustomNodesJourneys, pageLooksRightAtBothSizesLightAndDark)
    {
        JourneySteps steps("custom nodes look");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        customNodesDeveloperMode(client, true);
        // A copy of the settings from before the loop; both brightness variants are derived from
        // it and it is put back at the end.
        const material::ThemeSettings original = material::Theme::instance().settings();
        material::Motion::setDurationScale(0.0);
        // Two themes times two sizes make four rounds on one client. The nodes added in the first
        // round stay, so the run saves one shot of the empty page and four of the filled one.
        for (const bool dark : { false, true }) {
            material::ThemeSettings theme = original;
            theme.brightness = dark ? material::Brightness::dark : material::Brightness::light;
            material::Theme::instance().setSettings(theme);
            const QString suffix = dark ? u"-dark"_s : u"-light"_s;
            for (const QSize size : { QSize(900, 660), QSize(1440, 900) }) {
                // Size and theme together keep the file names apart, for example 900x660-dark, so
                // no round overwrites the shot of another.
                const QString tag = u"%1x%2"_s.arg(size.width()).arg(size.height()) + suffix;
                JOURNEY_STEP(steps, QString(u"the custom nodes page at "_s + tag).toStdString());
                client.window()->resize(size);
                ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == size; }));
                ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
                ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_customNodes"_s));
                auto *page = client.shown<MelvoraCustomNodesView>(u"melvoraCustomNodesView"_s);
                ASSERT_NE(page, nullptr);
                ASSERT_TRUE(TestWait::until([&] { return page->isLoaded(); }));
                // True in the first round alone, light at 900x660. Later rounds find the three
                // nodes already there and go straight to the filled shot.
                if (page->nodes().empty()) {
                    customNodesSaveShot(client, u"custom-nodes-empty-"_s + tag);
                    // Three links of different kinds, separated by line breaks. The second name is
                    // long enough to test how a card handles text that does not fit, and the flags
                    // test emoji; %20 stands for a space in a link.
                    page->setInputText(
                        u"trojan://secret@lab.example:8443?sni=lab.example#lab-01\n"_s
                        u"vless://"
                        u"0d1e@hk.example:443?security=reality&pbk=key#🇭🇰%20Hong%20Kong%20dedicated%20test%20node%20"
                        u"with%20a%20very%20long%20name%20that%20cannot%20fit%20on%20one%20line%20of%20the%20card\n"_s
                        u"hy2://pw@jp.example:8443?peer=jp.example#🇯🇵%20Tokyo"_s);
                    client.click(u"customNodesAddButton"_s);
                    ASSERT_TRUE(TestWait::until([&] { return page->nodes().size() == 3; }));
                }
                customNodesSaveShot(client, u"custom-nodes-"_s + tag);
            }
        }
        // Theme and motion scale are shared by the process, so without this later journeys would
        // run dark and without animations.
        material::Theme::instance().setSettings(original);
        material::Motion::setDurationScale(1.0);
    }
}
