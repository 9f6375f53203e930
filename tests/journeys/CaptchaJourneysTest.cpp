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
        // The web view came from its plugin and the engine went to the
        // check's page: a token came back, or the page could not be reached
        // and the dialog says so.
        EXPECT_TRUE(TestWait::until(
            [&] { return client.isShown(u"captchaWebView"_s) || client.isShown(u"captchaFailurePanel"_s); },
            std::chrono::seconds(60)))
            << "no web view and no failure in the check";
        EXPECT_FALSE(client.loggedLineContaining(u"[captcha] webview init failed"_s));
        EXPECT_TRUE(TestWait::until(
            [&] { return panel.codesSent() > 0 || client.loggedLineContaining(u"[captcha] host#0 load error"_s); },
            std::chrono::seconds(60)))
            << "the web view never loaded the check's page";
    }
}
