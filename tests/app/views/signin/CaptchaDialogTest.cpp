/*
 * Drives the captcha dialog with no web engine: a recording view notes the URLs it is told to
 * load, and the tests play the engine's part by calling handleLoadError and handleMessage on the
 * dialog themselves. The fixture's make() passes in a view factory that counts its calls and can
 * be told to fail, so rotation, retry and set-up failure show up in loads, warnings and setUps.
 * Those callbacks write to fixture members, so a dialog must not outlive its test. The last test
 * goes through showMelvoraCaptcha instead and waits for the task's answer.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "controls/Button.h"
#include "l10n/AppLocalizations.h"
#include "views/signin/CaptchaDialog.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Records the pages it is asked to load.
    class RecordingCaptchaView final : public CaptchaWebView
    {
    public:
        // The list belongs to the caller and must outlive the view. Keeping it outside means the
        // record is still readable after the view is gone.
        explicit RecordingCaptchaView(QWidget *parent, QList<QUrl> *loads)
            : m_widget(new QWidget(parent))
            , m_loads(loads)
        {
        }
        // The widget has a Qt parent too, so the view must be destroyed before that parent; in the
        // other order the widget would be deleted twice.
        ~RecordingCaptchaView() override { delete m_widget; }
        QWidget *widget() const override { return m_widget; }
        void load(const QUrl &page) override { m_loads->append(page); }

    private:
        QWidget *m_widget;
        QList<QUrl> *m_loads;
    };

    TEST(CaptchaTokenTest, tokenAndBareTextRules)
    {
        // The letters a to u, 21 of them: the shortest bare text the cases accept, as left(20) is
        // refused.
        const QString twentyOne = u"abcdefghijklmnopqrstu"_s;
        struct Case
        {
            QString message;
            std::optional<QString> token;
        };
        // A numeric value is taken as its text, so 12 gives "12". An array or a JSON string gives
        // nothing, however long, and text that starts with a brace but does not parse is not
        // accepted as a bare token either.
        const QList<Case> cases {
            { uR"({"kind":"token","value":"abc"})"_s, u"abc"_s },
            { uR"({"kind":"status","value":"abc"})"_s, std::nullopt },
            { uR"({"kind":"token"})"_s, std::nullopt },
            { uR"({"kind":"token","value":12})"_s, u"12"_s },
            { uR"(["token","abc"])"_s, std::nullopt },
            { uR"("a JSON text that is long enough")"_s, std::nullopt },
            { twentyOne, twentyOne },
            { twentyOne.left(20), std::nullopt },
            { u"{not json but long enough to count"_s, std::nullopt },
            // Too deep to decode: not a token message, and no stack exhausted.
            { uR"({"kind":"token","value":)"_s + QString(100000, u'[') + QString(100000, u']') + u"}"_s, std::nullopt },
        };
        for (const Case &c : cases)
            EXPECT_EQ(MelvoraCaptchaDialog::tokenFromMessage(c.message), c.token) << c.message.toStdString();
    }

    TEST(CaptchaTokenTest, pageUrlReplacesTheQueryAndFollowsTheTheme)
    {
        // The base's own query x=1 and fragment f are dropped while its path stays, and the
        // trailing slash is not doubled. The fully encoded form is compared so that the blank in
        // the key shows as %20.
        EXPECT_EQ(MelvoraCaptchaDialog::pageUrl(u"https://p.test/base/?x=1#f"_s, u"site key"_s, true)
                      .toString(QUrl::FullyEncoded),
            u"https://p.test/base/mw/captcha.html?k=site%20key&t=dark"_s);
        EXPECT_EQ(MelvoraCaptchaDialog::pageUrl(u"https://p.test"_s, u"0xKEY"_s, false).toString(),
            u"https://p.test/mw/captcha.html?k=0xKEY&t=light"_s);
    }

    class CaptchaDialogTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();
            AppLocalizations::load(Locale(u"en"_s));
        }

        // The dialog gets no parent and is not shown, so the tests ask isVisibleTo(dialog) rather
        // than isVisible(). The factory runs during construction, and the first page is expected
        // in loads as soon as this returns.
        std::unique_ptr<MelvoraCaptchaDialog> make(QStringList bases)
        {
            auto dialog = std::make_unique<MelvoraCaptchaDialog>(CaptchaDialogOptions {
                .siteKey = u"key"_s,
                .dark = false,
                .bases = std::move(bases),
                .makeWebView = [this](QWidget *parent) -> tl::expected<std::unique_ptr<CaptchaWebView>, QString> {
                    // Counted before the failure check, so an attempt that fails counts as well.
                    ++setUps;
                    if (failSetUp)
                        return tl::unexpected(u"no engine"_s);
                    return std::make_unique<RecordingCaptchaView>(parent, &loads);
                },
                .logWarning = [this](const QString &text) { warnings.append(text); },
            });
            return dialog;
        }

        // Any code other than abortedLoadCode will do here; the code, text and URL all reappear in
        // the logged warning.
        static CaptchaWebView::LoadError refused(const QUrl &url) { return { -102, u"ERR_CONNECTION_REFUSED"_s, url }; }

        QList<QUrl> loads;
        QStringList warnings;
        int setUps = 0;
        bool failSetUp = false;
    };

    TEST_F(CaptchaDialogTest, failedLoadsRotateThroughEveryBaseOnceThenRetryStartsOver)
    {
        auto dialog = make({ u"https://a.test"_s, u"https://b.test"_s, u"https://c.test"_s });
        ASSERT_EQ(loads.size(), 1);
        EXPECT_EQ(loads.last().host(), u"a.test"_s);

        // An aborted load is not a host failure: index, error and number of loads all stay as they
        // were.
        dialog->handleLoadError({ CaptchaWebView::abortedLoadCode, u"ERR_ABORTED"_s, loads.last() });
        EXPECT_EQ(dialog->hostIndex(), 0);
        EXPECT_FALSE(dialog->lastError());
        EXPECT_EQ(loads.size(), 1);

        dialog->handleLoadError(refused(loads.last()));
        EXPECT_EQ(dialog->hostIndex(), 1);
        EXPECT_EQ(dialog->lastError(), u"-102 ERR_CONNECTION_REFUSED"_s);
        EXPECT_EQ(warnings.last(),
            u"[captcha] host#0 load error: -102 ERR_CONNECTION_REFUSED (https://a.test/mw/captcha.html?k=key&t=light)"_s);
        // The second error moves from b to c. The third finds no base left, so it ends in the
        // failed state instead of wrapping round to a, and loads stays at 3.
        dialog->handleLoadError(refused(loads.last()));
        dialog->handleLoadError(refused(loads.last()));
        EXPECT_TRUE(dialog->isAllFailed());
        EXPECT_EQ(loads.size(), 3);
        EXPECT_EQ(loads.at(2).host(), u"c.test"_s);
        EXPECT_TRUE(dialog->findChild<QWidget *>(u"captchaFailurePanel"_s)->isVisibleTo(dialog.get()));

        // A late error while all failed changes the text only.
        dialog->handleLoadError({ -105, u"ERR_NAME_NOT_RESOLVED"_s, loads.last() });
        EXPECT_EQ(loads.size(), 3);

        // Retry goes back to base 0 with the same view, hence setUps is still 1. The last error is
        // kept, which also proves that the late -105 was recorded.
        dialog->findChild<material::Button *>(u"captchaRetryButton"_s)->click();
        EXPECT_FALSE(dialog->isAllFailed());
        EXPECT_EQ(dialog->hostIndex(), 0);
        EXPECT_EQ(loads.last().host(), u"a.test"_s);
        EXPECT_EQ(dialog->lastError(), u"-105 ERR_NAME_NOT_RESOLVED"_s);
        EXPECT_EQ(setUps, 1);
    }

    TEST_F(CaptchaDialogTest, onlyTheFirstTokenCounts)
    {
        auto dialog = make({ u"https://a.test"_s });
        QSignalSpy tokens(dialog.get(), &MelvoraCaptchaDialog::tokenReceived);
        // Neither a status note nor an empty token may use up the single token the dialog reports,
        // or "first" would be lost below.
        dialog->handleMessage(uR"({"kind":"ready"})"_s);
        dialog->handleMessage(uR"({"kind":"token","value":""})"_s);
        EXPECT_EQ(tokens.count(), 0);
        dialog->handleMessage(uR"({"kind":"token","value":"first"})"_s);
        dialog->handleMessage(uR"({"kind":"token","value":"second"})"_s);
        ASSERT_EQ(tokens.count(), 1);
        EXPECT_EQ(tokens.at(0).at(0).toString(), u"first"_s);
        // A load error after the token moves nowhere.
        dialog->handleLoadError(refused(loads.last()));
        EXPECT_EQ(loads.size(), 1);
    }

    TEST_F(CaptchaDialogTest, failedSetUpShowsTheFailureAndRetrySetsUpAgain)
    {
        // Must be set before make(), because the factory already runs while the dialog is being
        // constructed.
        failSetUp = true;
        auto dialog = make({ u"https://a.test"_s });
        EXPECT_TRUE(dialog->isAllFailed());
        EXPECT_EQ(dialog->lastError(), u"no engine"_s);
        EXPECT_EQ(warnings, QStringList { u"[captcha] webview init failed: no engine"_s });
        failSetUp = false;
        // With no view from the first attempt, retry has to call the factory again before it can
        // load anything, so setUps goes to 2 and loads gets its first entry.
        dialog->retryAll();
        EXPECT_EQ(setUps, 2);
        EXPECT_FALSE(dialog->isAllFailed());
        ASSERT_EQ(loads.size(), 1);
        EXPECT_TRUE(dialog->webView()->widget()->isVisibleTo(dialog.get()));
    }

    TEST_F(CaptchaDialogTest, closeButtonAnswersNothing)
    {
        QWidget *over = window.get();
        auto task = showMelvoraCaptcha(over,
            CaptchaDialogOptions { .siteKey = u"key"_s,
                .dark = true,
                .bases = { u"https://a.test"_s },
                .makeWebView = [this](QWidget *parent) -> tl::expected<std::unique_ptr<CaptchaWebView>, QString> {
                    return std::make_unique<RecordingCaptchaView>(parent, &loads);
                },
                .logWarning = {} });
        ASSERT_TRUE(TestWait::until([&] { return window->findChild<QWidget *>(u"captchaCloseButton"_s); }));
        // value(0) gives an empty URL if nothing was loaded, so the check fails instead of
        // stopping the program.
        EXPECT_EQ(loads.value(0).query(), u"k=key&t=dark"_s);
        window->findChild<QAbstractButton *>(u"captchaCloseButton"_s)->click();
        // The outer optional tells whether the task gave a result at all; the inner one is the
        // captcha answer, which is empty when the dialog was closed.
        const std::optional<std::optional<QString>> answer = awaitTask(std::move(task));
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
    }
}
