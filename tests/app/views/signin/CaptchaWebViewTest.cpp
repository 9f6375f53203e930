/*
 * Runs the captcha dialog with the real web view plugin against small local HTTP servers. The
 * served pages post messages through the MelvoraCaptcha script object, the dialog turns an
 * accepted one into tokenReceived, and the tests wait up to 60 seconds for that signal. Hosts fail
 * either by dropping the connection or by having a port where nothing listens. Every test needs a
 * display and is skipped without one. The last test uses no web view: it saves pictures of the
 * sign-in page in both modes.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

#include "FakeClock.h"
#include "FakeSignInSession.h"
#include "TestHttpServer.h"
#include "TestPaths.h"
#include "Wait.h"
#include "WebViewTestMain.h"
#include "WidgetTestSupport.h"
#include "l10n/AppLocalizations.h"
#include "settings/Preferences.h"
#include "views/signin/CaptchaDialog.h"
#include "views/signin/SignInPage.h"

using namespace Qt::StringLiterals;

namespace
{
    // The path is fixed at build time, so the plugin must already be built there when the tests
    // run.
    QString webViewPluginPath()
    {
        return QStringLiteral(MELVORA_BINARY_DIR) + u"/lib/libmelvora-webview.so"_s;
    }

    /// A port nothing listens on.
    quint16 closedPort()
    {
        // With no port given, the system picks a free one. The server closes when it goes out of
        // scope, so later connections to that port are refused.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return server.serverPort();
    }

    // The script is pasted in unescaped, so it must not contain a closing script tag itself.
    QByteArray captchaPageBody(const QByteArray &script)
    {
        return "<!doctype html><html><body style='background:#eee'>captcha<script>" + script
            + "</script></body></html>";
    }

    TestHttpResponse captchaPage(const QByteArray &script)
    {
        return TestHttpResponse::ok(captchaPageBody(script)).withHeader("Content-Type", "text/html; charset=utf-8");
    }

    // Posts a status note, then a token made of the page's own query.
    const QByteArray tokenScript = "var q = new URLSearchParams(location.search);"
                                   "MelvoraCaptcha.postMessage(JSON.stringify({kind: 'ready'}));"
                                   "MelvoraCaptcha.postMessage(JSON.stringify({kind: 'token', value: 'tok-' + "
                                   "q.get('k') + '-' + q.get('t')}));";

    class CaptchaWebViewTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            // The skip returns from here before the base class set-up, and googletest then leaves
            // out the test body.
            if (!WebViewTestMain::hasDisplay)
                GTEST_SKIP() << "needs an X server (run under xvfb-run)";
            WindowTest::SetUp();
            AppLocalizations::load(Locale(u"en"_s));
        }

        // The dialog has both a Qt parent and a unique_ptr. The pointer is local to the test body,
        // so it goes before the fixture's window and takes the dialog off the window's child list;
        // nothing is deleted twice.
        std::unique_ptr<MelvoraCaptchaDialog> make(QStringList bases)
        {
            auto dialog = std::make_unique<MelvoraCaptchaDialog>(
                CaptchaDialogOptions {
                    .siteKey = u"site-key"_s,
                    .dark = false,
                    .bases = std::move(bases),
                    .makeWebView = [](QWidget *parent) { return loadCaptchaWebView(parent, webViewPluginPath()); },
                    .logWarning = [this](const QString &text) { warnings.append(text); },
                },
                window.get());
            dialog->resize(360, 200);
            dialog->show();
            return dialog;
        }

        static QString base(const TestHttpServer &server) { return server.url(QString()).toString(); }

        QStringList warnings;
    };

    TEST_F(CaptchaWebViewTest, rotatesPastTwoFailingHostsAndTakesTheThirdsToken)
    {
        // Three hosts in order: one that accepts and drops the connection, one that refuses it,
        // and one that serves the page.
        TestHttpServer dropping;
        dropping.route(u"/mw/captcha.html"_s, TestHttpResponse::dropping());
        TestHttpServer panel;
        panel.route(u"/mw/captcha.html"_s, captchaPage(tokenScript));
        auto dialog = make({ base(dropping), u"http://127.0.0.1:%1"_s.arg(closedPort()), base(panel) });
        // A plugin that cannot be loaded would show here at once, with its error, rather than as a
        // timeout below.
        ASSERT_FALSE(dialog->isAllFailed()) << dialog->lastError().value_or(QString()).toStdString();
        // Set up before the wait, so that a token arriving while events are processed is counted.
        QSignalSpy tokens(dialog.get(), &MelvoraCaptchaDialog::tokenReceived);
        ASSERT_TRUE(TestWait::until([&] { return tokens.count() > 0; }, std::chrono::seconds(60)))
            << warnings.join(u'\n').toStdString();
        // The page builds this from its own query, k=site-key and t=light, so it also proves that
        // the query reached the third host.
        EXPECT_EQ(tokens.first().at(0).toString(), u"tok-site-key-light"_s);
        EXPECT_EQ(dialog->hostIndex(), 2);
        // One warning for each failed host and none for the one that worked.
        EXPECT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
        EXPECT_TRUE(warnings.value(0).startsWith(u"[captcha] host#0 load error: "_s));
        EXPECT_TRUE(warnings.value(1).startsWith(u"[captcha] host#1 load error: "_s));
    }

    TEST_F(CaptchaWebViewTest, bareTextRulesAndNoNavigationOffThePanel)
    {
        // If the page did get away, this one would post 30 characters, enough for a token, so the
        // token check would catch it as well as the request count.
        TestHttpServer elsewhere;
        elsewhere.route(u"/away"_s, captchaPage("MelvoraCaptcha.postMessage('x'.repeat(30));"));
        // The first two posts must be ignored: 20 characters are one too few, and text starting
        // with a brace is not taken as bare text. The 21 b's come 300 ms later, so they arrive
        // only if the page is still alive after its attempt to leave.
        TestHttpServer panel;
        // The page tries to leave for another origin first; it must stay.
        panel.route(u"/mw/captcha.html"_s,
            captchaPage("MelvoraCaptcha.postMessage('y'.repeat(20));"
                        "MelvoraCaptcha.postMessage('{' + 'z'.repeat(30));"
                        "location.href = '"
                + elsewhere.url(u"/away"_s).toEncoded()
                + "';"
                  "setTimeout(function () { MelvoraCaptcha.postMessage('b'.repeat(21)); }, 300);"));
        auto dialog = make({ base(panel) });
        QSignalSpy tokens(dialog.get(), &MelvoraCaptchaDialog::tokenReceived);
        ASSERT_TRUE(TestWait::until([&] { return tokens.count() > 0; }, std::chrono::seconds(60)))
            << warnings.join(u'\n').toStdString();
        EXPECT_EQ(tokens.first().at(0).toString(), QString(21, u'b'));
        // Zero requests means the navigation was stopped before anything was sent, not merely
        // hidden afterwards.
        EXPECT_EQ(elsewhere.requestCount(u"/away"_s), 0);
        EXPECT_EQ(dialog->hostIndex(), 0);
        EXPECT_FALSE(dialog->isAllFailed());
    }

    TEST_F(CaptchaWebViewTest, retryStartsAgainFromTheFirstHost)
    {
        TestHttpServer panel;
        panel.route(u"/mw/captcha.html"_s, TestHttpResponse::dropping());
        auto dialog = make({ base(panel), u"http://127.0.0.1:%1"_s.arg(closedPort()) });
        ASSERT_TRUE(TestWait::until([&] { return dialog->isAllFailed(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(dialog->lastError().has_value());
        EXPECT_TRUE(dialog->findChild<QWidget *>(u"captchaFailurePanel"_s)->isVisible());

        // The same server at the same address now answers, so the token can come from host 0 only
        // if retry really starts over; host 1 still refuses.
        panel.route(u"/mw/captcha.html"_s, captchaPage(tokenScript));
        QSignalSpy tokens(dialog.get(), &MelvoraCaptchaDialog::tokenReceived);
        dialog->findChild<QAbstractButton *>(u"captchaRetryButton"_s)->click();
        ASSERT_TRUE(TestWait::until([&] { return tokens.count() > 0; }, std::chrono::seconds(60)));
        EXPECT_EQ(dialog->hostIndex(), 0);
        EXPECT_EQ(tokens.first().at(0).toString(), u"tok-site-key-light"_s);
    }

    TEST_F(CaptchaWebViewTest, screenshotsOfTheSignInPage)
    {
        FakeClock clock;
        FakeSignInSession session;
        MelvoraClientConfig config;
        // Email verification is on so that the sign-up picture includes the code field.
        config.isEmailVerify = true;
        session.config = config;
        QTemporaryDir dir;
        Preferences preferences(dir.filePath(u"prefs.json"_s));
        window->resize(900, 760);
        // Nothing is submitted or opened here, so the remaining hooks can stay empty.
        auto *page = new MelvoraLoginPage(SignInPageDependencies { .session = &session,
                                              .preferences = &preferences,
                                              .clock = &clock,
                                              .connectivity = {},
                                              .captcha = {},
                                              .browser = nullptr,
                                              .openUrl = {} },
            window.get());
        page->resize(window->size());
        page->show();
        QDir().mkpath(QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR));
        auto save = [&](const QString &name) {
            // Lets pending layout and paint events run before the window is grabbed.
            QTest::qWait(50);
            EXPECT_TRUE(window->grab().save(QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR) + u'/' + name));
        };
        save(u"signin-page.png"_s);
        page->toggleMode();
        save(u"signin-page-signup.png"_s);
        // The page points to the local session, preferences and clock, while its parent window
        // lives on in the fixture. It has to be deleted by hand before those locals go out of
        // scope.
        delete page;
    }
}
