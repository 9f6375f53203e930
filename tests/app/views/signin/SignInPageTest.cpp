/*
 * Tests the sign-in page through its named child widgets, with a fake session, a fake clock and
 * callbacks in place of the network, the captcha dialog and the browser. A typical test sets the
 * session's config, calls makePage(), fills the fields and uses pressAndWait(), which returns once
 * the page reports the end of its run; it then compares the session's recorded calls and the last
 * message shown. The callbacks read fixture fields at the time they are called, so a test can
 * change the connectivity or the captcha answer while the page is open. The final test looks at
 * the process itself, not at a page.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include "FakeClock.h"
#include "FakeSignInSession.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "controls/Button.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "settings/Preferences.h"
#include "views/signin/SignInPage.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // A missing key (nullopt) and an empty one are different inputs, and the captcha test covers
    // both.
    MelvoraClientConfig signInTestConfig(bool emailVerify, bool captcha, QString type, std::optional<QString> key)
    {
        MelvoraClientConfig config;
        config.isEmailVerify = emailVerify;
        config.isCaptcha = captcha;
        config.captchaType = std::move(type);
        config.turnstileSiteKey = std::move(key);
        return config;
    }

    class SignInPageTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();
            AppLocalizations::load(Locale(u"en"_s));
            // Gives tests that do not care about the config a filled one, so the fake has no need
            // to create defaults and emit clientConfigChanged midway.
            session.config = MelvoraClientConfig::defaults();
        }

        void TearDown() override
        {
            // The page goes first because the window is its parent and would otherwise delete it
            // too. Deleting null does nothing, so a test need not have made a page.
            delete page;
            WindowTest::TearDown();
        }

        // Call it once per test, after preparing the stored preferences: the remembered email is
        // expected in the field as soon as this returns. A second call would overwrite page, and
        // TearDown would no longer reach the first one.
        MelvoraLoginPage *makePage()
        {
            page = new MelvoraLoginPage(
                SignInPageDependencies {
                    .session = &session,
                    .preferences = &preferences,
                    .clock = &clock,
                    .connectivity = [this] { return connectivity; },
                    .captcha = [this](QWidget *, QString siteKey) -> QCoro::Task<std::optional<QString>> {
                        // Notes the key and answers at once without opening a dialog; an empty
                        // captchaAnswer acts as a user who closed it.
                        captchaKeys.append(siteKey);
                        co_return captchaAnswer;
                    },
                    .browser = nullptr,
                    .openUrl =
                        [this](const QUrl &url) {
                            opened.append(url);
                            return true;
                        },
                },
                window.get());
            page->resize(window->size());
            page->show();
            // The spy needs the finished page, so messages shown during construction are not
            // recorded.
            messages = std::make_unique<QSignalSpy>(page, &MelvoraLoginPage::messageShown);
            return page;
        }

        // Gives null when no child has this name and type, and callers use the result unchecked,
        // so renaming a widget in the page means renaming it here.
        template <typename T> T *child(const QString &name) const { return page->findChild<T *>(name); }
        material::TextField *field(const QString &name) const { return child<material::TextField>(name); }

        /// Presses the button and waits for the run it starts to end.
        void pressAndWait(const QString &buttonName)
        {
            // The spy exists before the click, so a run that ends inside click() is counted as
            // well. A failed ASSERT leaves only this helper; the calling test carries on.
            QSignalSpy finished(page, &MelvoraLoginPage::taskFinished);
            child<material::Button>(buttonName)->click();
            ASSERT_TRUE(TestWait::until([&] { return finished.count() > 0; }));
        }

        // The spy is not cleared between presses, so an older message is returned when the latest
        // run showed none.
        QString lastMessage() const { return messages->isEmpty() ? QString() : messages->last().at(0).toString(); }

        // Declared before preferences, whose path comes from it; members are destroyed in reverse
        // order, so the directory is removed only after preferences is gone.
        QTemporaryDir dir;
        Preferences preferences { dir.filePath(u"prefs.json"_s) };
        FakeClock clock;
        FakeSignInSession session;
        // The kinds of network the platform reports; nullopt means that it cannot tell.
        std::optional<QStringList> connectivity = QStringList { u"wifi"_s };
        std::optional<QString> captchaAnswer = u"captcha-token"_s;
        QStringList captchaKeys;
        QList<QUrl> opened;
        MelvoraLoginPage *page = nullptr;
        std::unique_ptr<QSignalSpy> messages;
    };

    TEST_F(SignInPageTest, formRejectsBadInputBeforeAnyRequest)
    {
        session.config = signInTestConfig(true, false, u"turnstile"_s, std::nullopt);
        makePage();
        struct Case
        {
            bool signUp;
            QString email;
            QString code;
            QString password;
            QString emailError;
            QString codeError;
            QString passwordError;
        };
        const QString badEmail = u"Please enter a valid email"_s;
        const QString noCode = u"Please enter the verification code"_s;
        const QString noPassword = u"Please enter your password"_s;
        // An email needs an "@" but no dot, so "a@b" passes. A code made of blanks counts as
        // missing, while a single blank is accepted as a password. The last row shows that all
        // errors appear together rather than just the first.
        const QList<Case> cases {
            { false, u"user.example.com"_s, {}, u"pw"_s, badEmail, {}, {} },
            { false, u"a@b"_s, {}, QString(), {}, {}, noPassword },
            { true, u"a@b"_s, u"   "_s, u" "_s, {}, noCode, {} },
            { true, QString(), QString(), QString(), badEmail, noCode, noPassword },
        };
        for (const Case &c : cases) {
            // The page keeps its mode from row to row, so it is switched only where the row needs
            // the other one.
            if (page->isSignUpMode() != c.signUp)
                page->toggleMode();
            field(u"emailTextField"_s)->setText(c.email);
            field(u"codeTextField"_s)->setText(c.code);
            field(u"passwordTextField"_s)->setText(c.password);
            page->submit();
            EXPECT_EQ(field(u"emailTextField"_s)->errorText(), c.emailError) << c.email.toStdString();
            EXPECT_EQ(field(u"codeTextField"_s)->errorText(), c.codeError) << c.email.toStdString();
            EXPECT_EQ(field(u"passwordTextField"_s)->errorText(), c.passwordError) << c.email.toStdString();
        }
        // Lets queued events run once, so that a request started late would still show up in
        // calls.
        QTest::qWait(0);
        EXPECT_TRUE(session.calls.isEmpty()) << session.calls.join(u'|').toStdString();
    }

    TEST_F(SignInPageTest, rememberedEmailFillsTheFieldAndFollowsRememberMe)
    {
        // Must be stored before makePage(), since the field is checked right after the page is
        // made.
        ASSERT_TRUE(runTask(preferences.setString(u"melvora_remember_email"_s, u"old@example.com"_s)));
        makePage();
        EXPECT_EQ(field(u"emailTextField"_s)->text(), u"old@example.com"_s);

        field(u"emailTextField"_s)->setText(u"  new@example.com "_s);
        field(u"passwordTextField"_s)->setText(u"secret"_s);
        pressAndWait(u"submitButton"_s);
        // The email reaches the session with its blanks: two leading ones plus the separator make
        // three, and one trailing plus the separator make two. Only the remembered copy below is
        // trimmed.
        EXPECT_EQ(session.calls, QStringList { u"login   new@example.com  secret"_s });
        // Polled, so the test does not rely on the preference being written by the time
        // taskFinished arrives.
        ASSERT_TRUE(TestWait::until(
            [&] { return preferences.getString(u"melvora_remember_email"_s) == u"new@example.com"_s; }));

        page->toggleRememberEmail();
        EXPECT_FALSE(page->isRememberEmail());
        pressAndWait(u"submitButton"_s);
        // After a sign-in with remembering off, the stored email must be gone, not merely left at
        // its old value.
        ASSERT_TRUE(TestWait::until([&] { return !preferences.getString(u"melvora_remember_email"_s); }));
    }

    TEST_F(SignInPageTest, failedSignInShowsTheSessionErrorOrTheFallback)
    {
        makePage();
        session.answer = false;
        field(u"emailTextField"_s)->setText(u"a@b.c"_s);
        field(u"passwordTextField"_s)->setText(u"pw"_s);
        pressAndWait(u"submitButton"_s);
        // The session gives no error text here, so the page falls back to its own; what the user
        // typed stays in the password field.
        EXPECT_EQ(lastMessage(), u"Sign-in failed"_s);
        EXPECT_EQ(field(u"passwordTextField"_s)->text(), u"pw"_s);

        session.lastError = u"Wrong password"_s;
        pressAndWait(u"submitButton"_s);
        EXPECT_EQ(lastMessage(), u"Wrong password"_s);

        session.lastError.reset();
        // The mode switch keeps the typed email and password, so this run passes the form check
        // and gets as far as the session. Sign-up has its own fallback text.
        page->toggleMode();
        pressAndWait(u"submitButton"_s);
        EXPECT_EQ(lastMessage(), u"Sign-up failed"_s);
        // None of the failed runs may have stored the email.
        EXPECT_FALSE(preferences.getString(u"melvora_remember_email"_s));
    }

    TEST_F(SignInPageTest, captchaOnlyInSignUpWithTurnstileAndAKey)
    {
        struct Case
        {
            bool signUp;
            MelvoraClientConfig config;
            bool asksCaptcha;
        };
        // The second row meets every condition: sign-up mode, captcha switched on, type turnstile
        // and a key that is not empty. Each other row breaks just one of them, and then no captcha
        // is asked for.
        const QList<Case> cases {
            { false, signInTestConfig(false, true, u"turnstile"_s, u"key"_s), false },
            { true, signInTestConfig(false, true, u"turnstile"_s, u"key"_s), true },
            { true, signInTestConfig(false, false, u"turnstile"_s, u"key"_s), false },
            { true, signInTestConfig(false, true, u"recaptcha-v3"_s, u"key"_s), false },
            { true, signInTestConfig(false, true, u"turnstile"_s, QString()), false },
            { true, signInTestConfig(false, true, u"turnstile"_s, std::nullopt), false },
        };
        makePage();
        field(u"emailTextField"_s)->setText(u"a@b.c"_s);
        field(u"passwordTextField"_s)->setText(u"pw"_s);
        field(u"referralTextField"_s)->setText(u"ref"_s);
        for (const Case &c : cases) {
            // The config is swapped under an open page without any signal, so the page has to read
            // it afresh on each submit for these rows to pass.
            session.config = c.config;
            session.calls.clear();
            captchaKeys.clear();
            if (page->isSignUpMode() != c.signUp)
                page->toggleMode();
            pressAndWait(u"submitButton"_s);
            EXPECT_EQ(captchaKeys.size(), c.asksCaptcha ? 1 : 0);
            const QString expected = c.signUp
                ? u"register a@b.c pw ref  "_s + (c.asksCaptcha ? u"captcha-token"_s : u"-"_s)
                : u"login a@b.c pw"_s;
            EXPECT_EQ(session.calls, QStringList { expected });
        }
    }

    TEST_F(SignInPageTest, closedCaptchaSendsNothing)
    {
        session.config = signInTestConfig(false, true, u"turnstile"_s, u"site-key"_s);
        // No token, as when the user closes the dialog. The key is still asked for once, but the
        // run must end before it reaches the session.
        captchaAnswer.reset();
        makePage();
        page->toggleMode();
        field(u"emailTextField"_s)->setText(u"a@b.c"_s);
        field(u"passwordTextField"_s)->setText(u"pw"_s);
        pressAndWait(u"submitButton"_s);
        EXPECT_EQ(captchaKeys, QStringList { u"site-key"_s });
        EXPECT_TRUE(session.calls.isEmpty());
        EXPECT_EQ(lastMessage(), u"Please complete the security check first"_s);
    }

    TEST_F(SignInPageTest, codeFieldOnlyInSignUpWhenTheServiceAsks)
    {
        session.config = signInTestConfig(true, false, u"turnstile"_s, std::nullopt);
        makePage();
        // Asks whether the widget would show if the page did, so the result does not depend on the
        // window being on screen.
        auto visible = [&](const char *name) { return child<QWidget>(QString::fromLatin1(name))->isVisibleTo(page); };
        EXPECT_FALSE(visible("codeTextField"));
        EXPECT_FALSE(visible("referralTextField"));
        EXPECT_TRUE(visible("rememberMeButton"));
        page->toggleMode();
        EXPECT_TRUE(visible("codeTextField"));
        EXPECT_TRUE(visible("referralTextField"));
        EXPECT_FALSE(visible("rememberMeButton"));
        page->toggleMode();
        EXPECT_FALSE(visible("codeTextField"));
        EXPECT_FALSE(visible("referralTextField"));
        EXPECT_TRUE(visible("rememberMeButton"));

        // Changed without a signal, so it is the next mode switch that has to pick up the new
        // config. The referral field does not depend on it and shows all the same.
        session.config = signInTestConfig(false, false, u"turnstile"_s, std::nullopt);
        page->toggleMode();
        EXPECT_FALSE(visible("codeTextField"));
        EXPECT_TRUE(visible("referralTextField"));
    }

    TEST_F(SignInPageTest, countdownStartsOnlyAfterASuccessfulSend)
    {
        session.config = signInTestConfig(true, false, u"turnstile"_s, std::nullopt);
        makePage();
        page->toggleMode();
        auto *send = child<material::Button>(u"sendCodeButton"_s);

        field(u"emailTextField"_s)->setText(u"no-at-sign"_s);
        // The run ends with taskFinished even when the email is refused; otherwise the helper's
        // wait would fail here.
        pressAndWait(u"sendCodeButton"_s);
        EXPECT_EQ(lastMessage(), u"Please enter a valid email first"_s);
        EXPECT_TRUE(session.calls.isEmpty());

        field(u"emailTextField"_s)->setText(u"a@b.c"_s);
        session.answer = false;
        pressAndWait(u"sendCodeButton"_s);
        // The config has captcha off, so the request carries no token and is recorded with "-".
        EXPECT_EQ(session.calls, QStringList { u"send a@b.c -"_s });
        EXPECT_EQ(lastMessage(), u"Sending failed, please try again later"_s);
        // A failed send must leave the button usable at once, with no countdown to sit out.
        EXPECT_EQ(page->countdown(), 0);
        EXPECT_TRUE(send->isEnabled());
        EXPECT_EQ(send->text(), u"Send"_s);

        session.answer = true;
        pressAndWait(u"sendCodeButton"_s);
        EXPECT_EQ(lastMessage(), u"Verification code sent"_s);
        EXPECT_EQ(send->text(), u"60s"_s);
        EXPECT_FALSE(send->isEnabled());
        // The label follows the fake clock: 60s, after 1 second 59s, after 58 more 1s, and after
        // the last second the button reads "Send" and works again. No real time passes.
        clock.advance(1s);
        EXPECT_EQ(send->text(), u"59s"_s);
        clock.advance(58s);
        EXPECT_EQ(send->text(), u"1s"_s);
        EXPECT_FALSE(send->isEnabled());
        clock.advance(1s);
        EXPECT_EQ(send->text(), u"Send"_s);
        EXPECT_TRUE(send->isEnabled());
        // One second past the end, no timer may be pending; a countdown that kept ticking after
        // zero would show here.
        clock.advance(1s);
        EXPECT_EQ(clock.pendingTimers(), 0);
    }

    TEST_F(SignInPageTest, offlineGuardStopsUnlessThePlatformCannotTell)
    {
        makePage();
        field(u"emailTextField"_s)->setText(u"a@b.c"_s);
        field(u"passwordTextField"_s)->setText(u"pw"_s);
        // Both the kind "none" and an empty list count as offline. Each ends with the network
        // message and without a call to the session.
        for (const std::optional<QStringList> &kinds :
            { std::optional<QStringList>(QStringList { u"none"_s }), std::optional<QStringList>(QStringList {}) }) {
            connectivity = kinds;
            pressAndWait(u"submitButton"_s);
            EXPECT_EQ(lastMessage(), u"Network unavailable. Check your connection and try again."_s);
        }
        EXPECT_TRUE(session.calls.isEmpty());
        // With no answer from the platform the guard lets the request through, so a system that
        // cannot report its network does not lock the user out.
        connectivity.reset();
        pressAndWait(u"submitButton"_s);
        EXPECT_EQ(session.calls, QStringList { u"login a@b.c pw"_s });
    }

    TEST_F(SignInPageTest, loadingDisablesTheFormAndForgotPasswordOpensThePanel)
    {
        makePage();
        // Goes through setStatus because the page learns of the change from the signal; writing
        // currentStatus alone would leave the form enabled.
        session.setStatus(MelvoraAuthStatus::loggingIn);
        for (const char *name : { "submitButton", "googleSignInButton", "switchModeButton", "rememberMeButton" })
            EXPECT_FALSE(child<QWidget>(QString::fromLatin1(name))->isEnabled()) << name;
        EXPECT_TRUE(child<QWidget>(u"submitProgressIndicator"_s)->isVisibleTo(page));
        session.setStatus(MelvoraAuthStatus::loggedOut);
        EXPECT_TRUE(child<QWidget>(u"submitButton"_s)->isEnabled());
        EXPECT_FALSE(child<QWidget>(u"submitProgressIndicator"_s)->isVisibleTo(page));

        child<material::Button>(u"forgotPasswordButton"_s)->click();
        // The address is the session's panel base exactly as given, with no path added.
        EXPECT_EQ(opened, QList<QUrl> { QUrl(u"https://panel.test"_s) });
    }
}

namespace
{
    TEST(SignInPageLoadTest, theWebEngineIsNotLoadedWithThePage)
    {
        // The page links no web engine: only a security check loads its plugin.
        QFile maps(u"/proc/self/maps"_s);
        // Linux lists here each file mapped into the process, so an engine library shows up
        // whether it was linked in or loaded later. The check covers the whole process: a test run
        // earlier in it that loaded the web view would make this one fail.
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        EXPECT_FALSE(maps.readAll().contains("libQt6WebEngine"));
    }
}
