// Journeys when things around the client go wrong: another program holds the
// mixed port (the client says so, claims no connection, and connects once
// the port is free, asking for TUN the way this platform does), and a client
// quits while a download runs, before another starts in the same process.

#include <QDir>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPixmap>
#include <QScopeGuard>
#include <QScreen>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "DemoPanel.h"
#include "JourneyClient.h"
#include "TestPaths.h"
#include "TestPrinters.h"
#include "l10n/AppLocalizations.h"
#include "models/PatchClashConfig.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

using namespace Qt::StringLiterals;

// Named apart: the journeys build as one unit, which shares the anonymous namespace.
namespace adverse_journeys
{
    /// What the screen shows, dialogs in their own windows included, under
    /// the test artifacts; nothing without a screen to grab.
    void saveScreen(const QString &name)
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        if (shot.isNull())
            return;
        const QString folder = QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR) + u"/adverse"_s;
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + u'/' + name + u".png"_s));
    }

    TEST(AdverseJourneys, aTakenMixedPortFailsTheConnectionUntilItIsFreed)
    {
        JourneySteps steps("mixed port taken");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        JOURNEY_STEP(steps, "sign in and wait for the import");
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();

        JOURNEY_STEP(steps, "another program listens on the mixed port");
        const int port = client.container().read(patchClashConfigProvider).mixedPort;
        auto other = std::make_unique<QTcpServer>();
        ASSERT_TRUE(other->listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
            << other->errorString().toStdString();

        JOURNEY_STEP(steps, "connect: the message names the port, the button does not say connected");
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.dialogText() == texts.mvMixedPortInUse(port); }))
            << "the dialog says " << client.dialogText().toStdString();
        EXPECT_TRUE(client.dialogText().contains(QString::number(port)));
        saveScreen(u"mixed-port-in-use"_s);
        ASSERT_NO_FATAL_FAILURE(client.answerDialog(texts.mvGotIt()));
        EXPECT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvTurnOnMelvora(); }))
            << "the connect button reads " << client.connectTitle().toStdString();
        EXPECT_NE(client.connectTitle(), texts.mvConnected());
        EXPECT_FALSE(client.container().read(runTimeProvider).has_value());

        JOURNEY_STEP(steps, "the port is freed: connecting works");
        other.reset();
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        ASSERT_TRUE(TestWait::until([&] { return client.connectTitle() == texts.mvConnected(); }))
            << "the connect button reads " << client.connectTitle().toStdString();

        // TUN is wanted on a first run; this machine grants the core only
        // through its helper, which is not running here.
        JOURNEY_STEP(steps, "TUN is asked for the way this platform grants it");
        EXPECT_TRUE(TestWait::until(
            [&] { return client.loggedLineContaining(u"[TUN-DIAG] authorizeCore linux: no tunwarden helper"_s); }));
        EXPECT_TRUE(client.loggedLineContaining(u"[TUN-DIAG] checkIsAdmin linux corePath="_s));
        EXPECT_FALSE(client.loggedLineContaining(u"checkIsAdmin macOS"_s));
        EXPECT_FALSE(client.loggedLineContaining(u"authorizeCore macOS"_s));
        EXPECT_FALSE(client.loggedLineContaining(u"osascript"_s));
        EXPECT_EQ(client.connectTitle(), texts.mvConnected());
    }

    TEST(AdverseJourneys, aClientThatQuitsMidDownloadLeavesTheNextOneInTheProcessAlone)
    {
        JourneySteps steps("quit mid-download");
        DemoPanel &panel = JourneyWorld::panel();
        const auto undelay = qScopeGuard([&panel] { panel.setSubscriptionDelay(std::chrono::milliseconds(0)); });
        {
            JourneyMachine machine;
            JourneyClient client(machine);
            ASSERT_NO_FATAL_FAILURE(client.start());
            JOURNEY_STEP(steps, "sign in while the subscription hangs");
            panel.setSubscriptionDelay(std::chrono::minutes(2));
            const int downloads = panel.subscriptionDownloads();
            ASSERT_NO_FATAL_FAILURE(client.signIn());
            ASSERT_TRUE(TestWait::until([&] { return panel.subscriptionDownloads() > downloads; }));
            JOURNEY_STEP(steps, "quit while the download runs");
            client.quit();
        }
        panel.setSubscriptionDelay(std::chrono::milliseconds(0));

        JOURNEY_STEP(steps, "another client signs in and imports");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        EXPECT_EQ(client.gatePage(), u"homeShell"_s);
    }
}
