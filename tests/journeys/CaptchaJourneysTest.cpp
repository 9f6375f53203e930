// Sign-up where the service asks for a security check: the check opens in
// the embedded web view, loaded on first use as the client loads it.

#include <gtest/gtest.h>

#include <QScopeGuard>

#include "DemoPanel.h"
#include "JourneyClient.h"

using namespace Qt::StringLiterals;

namespace
{
    TEST(CaptchaJourneys, signUpWhereThePanelAsksForACaptchaOpensTheCheck)
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "the web view needs an X server (run under xvfb-run)";
        JourneySteps steps("sign-up with a security check");
        DemoPanel &panel = JourneyWorld::panel();
        panel.setCaptchaRequired(true);
        const auto restore = qScopeGuard([&panel] { panel.setCaptchaRequired(false); });
        JourneyMachine machine;
        JourneyClient client(machine);

        JOURNEY_STEP(steps, "the sign-up form");
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }))
            << "the gate shows " << client.gatePage().toStdString();
        ASSERT_NO_FATAL_FAILURE(client.click(u"switchModeButton"_s));
        ASSERT_NO_FATAL_FAILURE(client.type(u"emailTextField"_s, u"new.user@melvora.example"_s));

        JOURNEY_STEP(steps, "send the code: the security check opens");
        ASSERT_NO_FATAL_FAILURE(client.click(u"sendCodeButton"_s));
        ASSERT_NE(client.shown(u"captchaDialog"_s), nullptr);
        // The web view came from its plugin and loaded the check's page
        // through the panel's gateway; the page's token closes the dialog and
        // the code goes out.
        EXPECT_TRUE(TestWait::until(
            [&] { return client.webPageTitle(u"captchaWebView"_s) == u"Security check"_s; }, std::chrono::seconds(60)))
            << "the check's page did not load; the view shows "
            << client.webPageTitle(u"captchaWebView"_s).toStdString();
        client.saveShot(u"captcha"_s, u"check-loaded"_s);
        EXPECT_TRUE(TestWait::until([&] { return panel.codesSent() > 0; }, std::chrono::seconds(60)))
            << "the check's page never sent its token";
        EXPECT_FALSE(client.loggedLineContaining(u"[captcha] webview init failed"_s));
        EXPECT_FALSE(client.loggedLineContaining(u"load error"_s)) << "the check's page did not load";
        EXPECT_TRUE(panel.tunnelledHosts().contains(u"demo.melvora.com"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"captchaDialog"_s); }));
    }
}
