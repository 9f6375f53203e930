/*
 * Tests browser-based sign-in at two levels: first the object that opens a URL and waits for the
 * callback link, then the login page that drives it and passes the token to a session. Both
 * fixtures replace the real browser with a lambda that records the URL and returns a switchable
 * result, and use a fake clock, so no real browser is started. A test starts a sign-in, ends it by
 * callback, cancel, time limit or failed open, then checks the outcome and that later links are
 * refused. The page tests poll for the dialog and the finished signal, because the page's work
 * completes asynchronously.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "FakeClock.h"
#include "FakeSignInSession.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "l10n/AppLocalizations.h"
#include "settings/Preferences.h"
#include "views/signin/BrowserSignIn.h"
#include "views/signin/SignInPage.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class BrowserSignInTest : public ::testing::Test
    {
    protected:
        // Scans the captured log for the marker that the test tokens share, so TOKEN-0 and TOKEN-1
        // are both caught. The match is case-sensitive: a new test token must contain TOKEN in
        // capitals or a leak of it would pass unnoticed.
        bool noTokenLogged() const
        {
            for (const QString &line : logs) {
                if (line.contains(u"TOKEN"_s))
                    return false;
            }
            return true;
        }

        FakeClock clock;
        QList<QUrl> opened;
        // Read each time the opener lambda runs, not when the browser object is built, so a test
        // can switch it between two starts.
        bool openWorks = true;
        QStringList logs;
        // Declared after the clock, the lists and the flag because it uses them through a
        // reference and captured this. Members are destroyed in reverse order, so it goes first,
        // while they still exist.
        BrowserSignIn browser { [this](const QUrl &url) {
                                   opened.append(url);
                                   return openWorks;
                               },
            clock, [this](const QString &line) { logs.append(line); } };
        const QUrl callback { u"melvora://auth?auth_data=TOKEN-1"_s };
    };

    TEST_F(BrowserSignInTest, pendingCallbackIsAcceptedOnce)
    {
        TaskProbe<BrowserSignInResult> probe(browser.start(QUrl(u"https://panel.test/start"_s)));
        EXPECT_EQ(opened, QList<QUrl> { QUrl(u"https://panel.test/start"_s) });
        EXPECT_TRUE(browser.isPending());
        // A link with another scheme is refused and must not use up the wait: the correct link on
        // the next line still has to be accepted.
        EXPECT_FALSE(browser.handleCallback(QUrl(u"morvix://auth?auth_data=TOKEN-0"_s)));
        EXPECT_TRUE(browser.handleCallback(callback));
        EXPECT_FALSE(browser.isPending());
        // Fatal on purpose, since the next line dereferences the result and there is none until
        // the task has finished.
        ASSERT_TRUE(probe.wait(TestWait::defaultTimeout));
        EXPECT_EQ(probe.takeValue()->outcome, BrowserSignInResult::Outcome::callback);
        // Used up: the same link again is refused.
        EXPECT_FALSE(browser.handleCallback(callback));
        EXPECT_TRUE(noTokenLogged()) << logs.join(u'\n').toStdString();
    }

    TEST_F(BrowserSignInTest, unsolicitedCallbackIsIgnoredAndLoggedWithoutItsToken)
    {
        // Nothing was started here, so a link arriving on its own must be refused even though its
        // scheme and token are well formed.
        EXPECT_FALSE(browser.handleCallback(callback));
        // The list lookup compares whole lines, so rewording this log message breaks the test.
        EXPECT_TRUE(logs.contains(u"browser sign-in callback ignored: no sign-in is pending"_s));
        EXPECT_TRUE(noTokenLogged());
    }

    TEST_F(BrowserSignInTest, cancelTimeLimitAndBrowserFailureEndTheWait)
    {
        TaskProbe<BrowserSignInResult> cancelled(browser.start(QUrl(u"https://panel.test/a"_s)));
        browser.cancel();
        ASSERT_TRUE(cancelled.wait(TestWait::defaultTimeout));
        EXPECT_EQ(cancelled.takeValue()->outcome, BrowserSignInResult::Outcome::cancelled);
        EXPECT_FALSE(browser.handleCallback(callback));

        TaskProbe<BrowserSignInResult> expired(browser.start(QUrl(u"https://panel.test/b"_s)));
        // Pins the boundary from both sides: one second before the limit the wait is still open,
        // and reaching exactly the limit ends it, with no extra tick needed.
        clock.advance(BrowserSignIn::timeLimit - 1s);
        EXPECT_TRUE(browser.isPending());
        clock.advance(1s);
        ASSERT_TRUE(expired.wait(TestWait::defaultTimeout));
        EXPECT_EQ(expired.takeValue()->outcome, BrowserSignInResult::Outcome::timedOut);
        EXPECT_FALSE(browser.handleCallback(callback));

        // A second start replaces the first, which ends cancelled.
        TaskProbe<BrowserSignInResult> first(browser.start(QUrl(u"https://panel.test/c"_s)));
        TaskProbe<BrowserSignInResult> second(browser.start(QUrl(u"https://panel.test/d"_s)));
        ASSERT_TRUE(first.wait(TestWait::defaultTimeout));
        EXPECT_EQ(first.takeValue()->outcome, BrowserSignInResult::Outcome::cancelled);
        // The link must go to the second start. The first has already finished as cancelled, and
        // its end must not clear the newer wait.
        EXPECT_TRUE(browser.handleCallback(callback));
        ASSERT_TRUE(second.wait(TestWait::defaultTimeout));

        openWorks = false;
        TaskProbe<BrowserSignInResult> failed(browser.start(QUrl(u"https://panel.test/e"_s)));
        ASSERT_TRUE(failed.wait(TestWait::defaultTimeout));
        EXPECT_EQ(failed.takeValue()->outcome, BrowserSignInResult::Outcome::openFailed);
        EXPECT_FALSE(browser.isPending());
        // Checked after five starts that ended in different ways: cancel, time limit, replacement,
        // callback and failed open. A timer left over from any of them would show up here and
        // could later end an unrelated sign-in.
        EXPECT_EQ(clock.pendingTimers(), 0);
    }

    class BrowserSignInPageTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();
            AppLocalizations::load(Locale(u"en"_s));
            session.config = MelvoraClientConfig::defaults();
            // The page gets plain pointers to fixture members, so these must outlive it.
            // Connectivity reports no value, and the captcha and openUrl hooks stay empty because
            // these tests go through the browser object.
            page = new MelvoraLoginPage(
                SignInPageDependencies {
                    .session = &session,
                    .preferences = &preferences,
                    .clock = &clock,
                    .connectivity = [] { return std::optional<QStringList>(); },
                    .captcha = {},
                    .browser = &browser,
                    .openUrl = {},
                },
                window.get());
            page->resize(window->size());
            page->show();
            // The spies need an existing page to connect to, and are attached before any sign-in
            // starts so that no signal is missed.
            messages = std::make_unique<QSignalSpy>(page, &MelvoraLoginPage::messageShown);
            finished = std::make_unique<QSignalSpy>(page, &MelvoraLoginPage::taskFinished);
        }

        void TearDown() override
        {
            // Deleted before the base class tears down and before the members it points to are
            // destroyed.
            delete page;
            WindowTest::TearDown();
        }

        // Returns once the wait is pending and the dialog exists. The pending check comes straight
        // after the call, so the page has to start the browser synchronously, while the dialog may
        // appear later and is polled for.
        void startAndWaitForDialog()
        {
            page->googleLogin();
            ASSERT_TRUE(browser.isPending());
            ASSERT_TRUE(TestWait::until([&] { return window->findChild<QWidget *>(u"browserSignInDialog"_s); }));
        }

        QTemporaryDir dir;
        // Needs dir to be constructed already, since its file path is taken from it; keep dir
        // declared first.
        Preferences preferences { dir.filePath(u"prefs.json"_s) };
        FakeClock clock;
        FakeSignInSession session;
        QList<QUrl> opened;
        bool openWorks = true;
        BrowserSignIn browser { [this](const QUrl &url) {
                                   opened.append(url);
                                   return openWorks;
                               },
            clock, [](const QString &) {} };
        MelvoraLoginPage *page = nullptr;
        std::unique_ptr<QSignalSpy> messages;
        std::unique_ptr<QSignalSpy> finished;
    };

    TEST_F(BrowserSignInPageTest, callbackTokenSignsIn)
    {
        startAndWaitForDialog();
        EXPECT_EQ(
            opened, QList<QUrl> { QUrl(u"https://panel.test/api/v2/passport/auth/google?redirect=melvora://auth"_s) });
        // The token is percent-encoded in the link: abc%2Bdef must reach the session as abc+def.
        // Leaving it encoded, or turning the plus into a space, would hand over a different token.
        EXPECT_TRUE(browser.handleCallback(QUrl(u"melvora://auth?auth_data=abc%2Bdef"_s)));
        ASSERT_TRUE(TestWait::until([&] { return finished->count() > 0; }));
        EXPECT_EQ(session.calls, QStringList { u"token abc+def"_s });
        EXPECT_TRUE(messages->isEmpty());
        EXPECT_TRUE(TestWait::until([&] { return !window->findChild<QWidget *>(u"browserSignInDialog"_s); }));
    }

    TEST_F(BrowserSignInPageTest, callbackWithoutTokenOrRefusedTokenShowsAMessage)
    {
        startAndWaitForDialog();
        // An empty token still counts as an accepted callback, so the wait ends; it is the page
        // that rejects it, without calling the session.
        EXPECT_TRUE(browser.handleCallback(QUrl(u"melvora://auth?auth_data="_s)));
        ASSERT_TRUE(TestWait::until([&] { return finished->count() == 1; }));
        EXPECT_TRUE(session.calls.isEmpty());
        ASSERT_EQ(messages->count(), 1);
        EXPECT_EQ(messages->last().at(0).toString(), u"Google sign-in failed, please try again"_s);

        // The old dialog has to be gone before the next start. Otherwise the helper would find it
        // by name and return before the new one is up.
        ASSERT_TRUE(TestWait::until([&] { return !window->findChild<QWidget *>(u"browserSignInDialog"_s); }));
        // Makes the session refuse the token. The page must then show the session's own error text
        // instead of the general Google failure message.
        session.answer = false;
        session.lastError = u"Your session expired. Please sign in again."_s;
        startAndWaitForDialog();
        EXPECT_TRUE(browser.handleCallback(QUrl(u"melvora://auth?auth_data=xyz"_s)));
        ASSERT_TRUE(TestWait::until([&] { return finished->count() == 2; }));
        EXPECT_EQ(messages->last().at(0).toString(), u"Your session expired. Please sign in again."_s);
    }

    TEST_F(BrowserSignInPageTest, cancelIsSilentAndALateCallbackIsIgnored)
    {
        startAndWaitForDialog();
        auto *cancel = window->findChild<QAbstractButton *>(u"browserSignInCancelButton"_s);
        ASSERT_TRUE(cancel);
        cancel->click();
        ASSERT_TRUE(TestWait::until([&] { return finished->count() > 0; }));
        EXPECT_FALSE(browser.isPending());
        // The cancelled wait is closed, so a link that arrives afterwards neither reaches the
        // session nor shows a message.
        EXPECT_FALSE(browser.handleCallback(QUrl(u"melvora://auth?auth_data=late"_s)));
        EXPECT_TRUE(messages->isEmpty());
        EXPECT_TRUE(session.calls.isEmpty());
    }

    TEST_F(BrowserSignInPageTest, browserThatDoesNotOpenIsReportedAsSuch)
    {
        // A browser that cannot start is no network fault: the message names the browser.
        struct Case
        {
            Locale locale;
            QString expected;
        };
        const Case cases[] = {
            { Locale(u"en"_s), u"Could not open the browser. Check that a default browser is set and try again."_s },
            { Locale(u"zh"_s, {}, u"CN"_s), u"无法打开浏览器，请确认已设置默认浏览器后重试"_s },
        };
        openWorks = false;
        // The spies keep counting across both cases, so the expected totals are 1 after the first
        // and 2 after the second. Equality also catches a run that shows two messages.
        int runs = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.expected.toStdString());
            // Loaded before the sign-in starts so that the message is built in this language; the
            // network text compared below comes from the same locale.
            AppLocalizations::load(c.locale);
            page->googleLogin();
            ++runs;
            ASSERT_TRUE(TestWait::until([&] { return finished->count() == runs; }));
            EXPECT_FALSE(browser.isPending());
            ASSERT_EQ(messages->count(), runs);
            const QString shown = messages->last().at(0).toString();
            EXPECT_EQ(shown, c.expected);
            EXPECT_FALSE(shown.contains(AppLocalizations::current().mvGoogleSignInFailedNetwork()));
            EXPECT_TRUE(session.calls.isEmpty());
        }
        // The loaded localization is shared beyond this fixture, so English is put back for
        // whatever runs next.
        AppLocalizations::load(Locale(u"en"_s));
    }
}
