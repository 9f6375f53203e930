/*
 * Drives the client's window through three journeys: the network check without a connection, the
 * system proxy switch in the quick settings, and the connection settings while connected. Each
 * test builds its own machine and client, signs in, and then acts on widgets found by name,
 * polling wherever a result arrives later. The first two share signIn(), while the third also
 * waits for the import before it connects. Results are read from the pages, and for settings and
 * rules also from the stored preference or the core's configuration, so a control that merely
 * looks changed does not pass.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <chrono>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "views/detection/MelvoraDetectionView.h"
#include "widgets/CommonDialog.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Starts the client and signs in without waiting for a profile import. It waits for the
    // sign-in page before using it, and counts as done once the connect button offers to turn the
    // connection on.
    void signIn(JourneySteps &steps, JourneyClient &client)
    {
        JOURNEY_STEP(steps, "sign in");
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }));
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        const AppLocalizations texts = AppLocalizations::current();
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
    }

    // Runs the check while nothing is connected, so the expected results are idle cards, a failed
    // address lookup and failed split routes.
    TEST(DetectionJourneys, networkCheckFromTheSideBarRunsAndShowsItsResults)
    {
        JourneySteps steps("network check");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(signIn(steps, client));

        JOURNEY_STEP(steps, "the side bar's network check opens the detection page");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::detection));
        auto *page = client.shown<MelvoraDetectionView>(u"detectionPage"_s);
        ASSERT_NE(page, nullptr);

        JOURNEY_STEP(steps, "not connected: every unlock card asks to connect first");
        // The size is awaited first, because the loop below would pass without checking anything
        // on an empty list.
        ASSERT_TRUE(TestWait::until([&] { return page->unlockResults().size() == 9; }));
        for (const UnlockResult &result : page->unlockResults())
            EXPECT_EQ(result.status, UnlockStatus::idle) << result.name.toStdString();

        JOURNEY_STEP(steps, "the run ends with what it could measure");
        // The whole run gets 120 seconds instead of the default wait, since it makes many
        // measurements one result depends on.
        ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }, std::chrono::seconds(120)));
        const AppLocalizations texts = AppLocalizations::current();
        auto *ipFailed = client.shown<QLabel>(u"ipFailedLabel"_s);
        ASSERT_NE(ipFailed, nullptr);
        EXPECT_EQ(ipFailed->text(), texts.mvCheckFailedConnectFirst());
        // Only the number of latency rows is checked, not their values, which depend on the
        // network the test runs in.
        EXPECT_EQ(page->domesticLatency().size(), 5);
        EXPECT_EQ(page->internationalLatency().size(), 4);
        EXPECT_EQ(page->splitResults().size(), 4);
        for (const SplitRouteResult &row : page->splitResults())
            EXPECT_FALSE(row.ok) << row.name.toStdString();
    }

    TEST(DetectionJourneys, quickSettingsRememberTheSystemProxyChoice)
    {
        JourneySteps steps("quick settings");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(signIn(steps, client));

        JOURNEY_STEP(steps, "the button beside the connect button opens the connection settings");
        ASSERT_NO_FATAL_FAILURE(client.click(u"quickSettingsButton"_s));
        auto *proxySwitch = client.shown<QAbstractButton>(u"systemProxyTileSwitch"_s);
        ASSERT_NE(proxySwitch, nullptr);
        // The expected value is the opposite of the starting state, so the test holds for either
        // default: a switch that starts on must store "false".
        const bool before = proxySwitch->isChecked();

        JOURNEY_STEP(steps, "switching the system proxy is remembered");
        ASSERT_NO_FATAL_FAILURE(client.click(u"systemProxyTileSwitch"_s));
        const QString expected = before ? u"false"_s : u"true"_s;
        // An optional without a value does not equal any string, so the wait also covers the time
        // before anything is stored.
        EXPECT_TRUE(TestWait::until([&] { return client.storedPreference(u"mv_user_system_proxy_on"_s) == expected; }))
            << "stored: " << client.storedPreference(u"mv_user_system_proxy_on"_s).value_or(u"nothing"_s).toStdString();
    }

    // Goes through the connection settings in Russian at 900 by 660: the tiles' layout, a refused
    // tap, and one rule added and then deleted, followed into the configuration both times.
    TEST(DetectionJourneys, connectionSettingsTakeATapAnywhereAndAddAndDeleteARule)
    {
        JourneySteps steps("connection settings");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // The longest texts at the small window.
        const QStringList english = client.sideBarItems();
        client.setLanguage(u"ru"_s);
        // The changed side bar shows that the new language is in use. The texts must be fetched
        // after this, or the comparisons below would expect English.
        ASSERT_TRUE(TestWait::until([&] { return client.sideBarItems() != english; }));
        client.window()->resize(900, 660);
        ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == QSize(900, 660); }));
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "connect: enhanced mode cannot take over without the helper");
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        // The dialog may or may not come, so it gets two seconds and its absence is no failure.
        if (TestWait::until([&] { return client.dialogTitle() == texts.mvTunAuthFailedTitle(); }, 2s)) {
            ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.cancel()));
        }
        // No dialog may remain, as it would be in the way of the next click.
        ASSERT_TRUE(TestWait::until([&] { return client.dialogTitle().isEmpty(); }));

        JOURNEY_STEP(steps, "the tiles show their icons and whole texts, the fallback notice too");
        ASSERT_NO_FATAL_FAILURE(client.click(u"quickSettingsButton"_s));
        auto *notice = client.shown<QLabel>(u"enhancedModeTileNotice"_s);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(), texts.mvConnModeFellBack());
        // Each icon is found by its tile's name with "Icon" added, such as "systemProxyTileIcon".
        for (const QString &name : { u"enhancedModeTile"_s, u"systemProxyTile"_s }) {
            auto *tile = client.shown(name);
            ASSERT_NE(tile, nullptr);
            EXPECT_TRUE(client.isShown(name + u"Icon"_s)) << name.toStdString();
            for (const QLabel *label : tile->findChildren<QLabel *>()) {
                // heightForWidth() gives the height the text needs when wrapped to the label's
                // width. A label 32 high whose text needs 48 is cut and fails.
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << name.toStdString() << ": cut " << label->text().toStdString();
                // The label's rectangle is moved into the tile's coordinates first. In a tile 80
                // high, a label 20 high that starts at 70 ends at 90 and fails.
                EXPECT_TRUE(tile->rect().contains(QRect(label->mapTo(tile, QPoint()), label->size())))
                    << name.toStdString() << ": out of the tile " << label->text().toStdString();
            }
        }

        JOURNEY_STEP(steps, "a tap on the system-proxy tile asks to turn it off, which is refused");
        auto *proxyTile = client.shown(u"systemProxyTile"_s);
        ASSERT_NE(proxyTile, nullptr);
        // Clicks the tile itself, away from its centre, and not the switch by its name.
        JourneyClient::click(proxyTile, QPoint(proxyTile->width() / 3, proxyTile->height() / 2));
        EXPECT_TRUE(TestWait::until([&] { return client.statusShown(texts.mvConnModeNeedOne()); }))
            << "the tap asked nothing of the setup";

        JOURNEY_STEP(steps, "Add rule: a dialog 360 wide whose content field saves on Enter");
        ASSERT_NO_FATAL_FAILURE(client.click(u"addQuickRuleButton"_s));
        auto *form = client.shown(u"quickRuleForm"_s);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->width(), 360);
        auto *dialog = client.shown<CommonDialog>(u"addQuickRuleDialog"_s);
        ASSERT_NE(dialog, nullptr);
        // The form must fit the visible part of the dialog's scroll area, or its right edge would
        // be hidden.
        EXPECT_LE(form->width(), dialog->scrollArea()->viewport()->width()) << "the dialog cuts its content";
        auto *targets = client.shown<QComboBox>(u"ruleTargetCombo"_s);
        ASSERT_NE(targets, nullptr);
        // The target is looked up by its data and not by the shown text, so the lookup does not
        // depend on the language.
        targets->setCurrentIndex(targets->findData(u"DIRECT"_s));
        auto *content = client.shown<QLineEdit>(u"ruleContentField"_s);
        ASSERT_NE(content, nullptr);
        content->setFocus();
        // The typed address has a scheme, capitals and a path. The configuration must hold only
        // the lower-case host, as "DOMAIN-SUFFIX,journey-rule.example,DIRECT".
        QTest::keyClicks(content, u"https://Journey-Rule.Example/x"_s);
        QTest::keyClick(content, Qt::Key_Return);
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"addQuickRuleDialog"_s); }));
        EXPECT_NE(client.shown(u"quickRuleCard"_s), nullptr);
        EXPECT_TRUE(TestWait::until([&] {
            return client.configYaml().contains("DOMAIN-SUFFIX,journey-rule.example,DIRECT");
        })) << "the rule did not reach the core's configuration";

        JOURNEY_STEP(steps, "the rule's delete button removes it");
        ASSERT_NO_FATAL_FAILURE(client.click(u"deleteQuickRuleButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"quickRuleCard"_s); }));
        // The rule added above was the only one, so deleting it brings back the empty label.
        EXPECT_NE(client.shown(u"extraRulesEmptyLabel"_s), nullptr);
        // Searches for the host alone, so a leftover rule is found whatever its type or target.
        EXPECT_TRUE(TestWait::until([&] { return !client.configYaml().contains("journey-rule.example"); }))
            << "the rule stayed in the core's configuration";
    }
}
