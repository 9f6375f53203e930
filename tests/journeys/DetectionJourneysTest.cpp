#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "views/detection/MelvoraDetectionView.h"

using namespace Qt::StringLiterals;

namespace
{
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
        ASSERT_TRUE(TestWait::until([&] { return page->unlockResults().size() == 9; }));
        for (const UnlockResult &result : page->unlockResults())
            EXPECT_EQ(result.status, UnlockStatus::idle) << result.name.toStdString();

        JOURNEY_STEP(steps, "the run ends with what it could measure");
        ASSERT_TRUE(TestWait::until([&] { return !page->isRunning(); }, std::chrono::seconds(120)));
        const AppLocalizations texts = AppLocalizations::current();
        auto *ipFailed = client.shown<QLabel>(u"ipFailedLabel"_s);
        ASSERT_NE(ipFailed, nullptr);
        EXPECT_EQ(ipFailed->text(), texts.mvCheckFailedConnectFirst());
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
        const bool before = proxySwitch->isChecked();

        JOURNEY_STEP(steps, "switching the system proxy is remembered");
        ASSERT_NO_FATAL_FAILURE(client.click(u"systemProxyTileSwitch"_s));
        const QString expected = before ? u"false"_s : u"true"_s;
        EXPECT_TRUE(TestWait::until([&] { return client.storedPreference(u"mv_user_system_proxy_on"_s) == expected; }))
            << "stored: " << client.storedPreference(u"mv_user_system_proxy_on"_s).value_or(u"nothing"_s).toStdString();
    }
}
