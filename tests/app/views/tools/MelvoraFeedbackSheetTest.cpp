/*
 * Tests the feedback sheet's submit flow from session to collected diagnostics, preview and
 * sending. The fixture replaces each of these services with a small function that reads the
 * fixture's fields, so a test sets a field to make a step fail, wait or change the session. The
 * functions record what they were given. Tests that look at the sheet in the middle of a send hold
 * it there with a completer, check the button, and then complete it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPlainTextEdit>

#include "ActionFakes.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "actions/GlobalState.h"
#include "async/Completer.h"
#include "controls/Button.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "views/tools/MelvoraFeedbackSheet.h"

using namespace Qt::StringLiterals;

namespace
{
    class FeedbackSheetTest : public WidgetTestSupport::WindowTest
    {
    protected:
        FeedbackSheetTest() { texts = AppLocalizations::load(Locale(u"en"_s)); }

        void TearDown() override
        {
            // The body is a child of the window too, so it is deleted while the window still
            // exists and not twice.
            body.reset();
            WidgetTestSupport::WindowTest::TearDown();
        }

        // Builds a new body and drops the one before. The services read the fixture's fields when
        // they are called, so a test may change most of them after opening, and one body can serve
        // several submits.
        void open()
        {
            FeedbackSheetServices s;
            s.global = &global;
            s.session = [this] { return std::pair(token, epoch); };
            // Both parts must match the pair read at the start; raising `epoch` alone is enough to
            // make a session stale.
            s.isStillValidFor = [this](qint64 e, const QString &t) { return e == epoch && token == t; };
            s.collect = [this]() -> QCoro::Task<tl::expected<FeedbackReport, QString>> {
                ++collected;
                if (collectFails)
                    co_return tl::make_unexpected(u"boom"_s);
                // The sheet has already read the session here, so the change makes its later check
                // fail.
                if (changeSessionWhileCollecting)
                    ++epoch;
                // The password is there for the preview test, which expects it to be removed
                // before the user sees the text.
                co_return FeedbackReport { u"diagnostics password=hunter2"_s, u"App 日志 · macos 1.0 · 未连接"_s };
            };
            s.preview = [this](QWidget *, QString message) -> QCoro::Task<bool> {
                previews.append(message);
                if (changeSessionInPreview)
                    ++epoch;
                // The local copy keeps the completer alive while this waits, even if the test sets
                // the field anew.
                if (const auto gate = previewGate) {
                    auto waiting = gate->task();
                    const bool answered = co_await std::move(waiting);
                    co_return answered;
                }
                co_return previewAnswer;
            };
            s.submit = [this](QString t, QString message, MelvoraRetryCallback onRetry,
                           QString subject) -> QCoro::Task<MelvoraFeedbackResult> {
                // Recorded before waiting, so a non-empty `sent` tells a test that the request is
                // under way.
                sent.append({ t, message, subject });
                retry = std::move(onRetry);
                // Keeps this request's own completer, because tests replace `answer` between
                // sends.
                const auto pending = answer;
                auto waiting = pending->task();
                MelvoraFeedbackResult result = co_await std::move(waiting);
                co_return result;
            };
            body = std::make_unique<MelvoraFeedbackBody>(s, window.get());
            body->show();
        }

        struct Sent
        {
            QString token;
            QString message;
            QString subject;
        };

        AppLocalizations texts;
        RecordingUiHost ui;
        GlobalState global { ui, [](const QString &, LogLevel) {} };
        std::unique_ptr<MelvoraFeedbackBody> body;
        // Empty means signed out.
        std::optional<QString> token = u"tok"_s;
        qint64 epoch = 1;
        int collected = 0;
        bool collectFails = false;
        bool changeSessionWhileCollecting = false;
        bool changeSessionInPreview = false;
        bool previewAnswer = true;
        /// When set, the preview waits for it.
        std::shared_ptr<Completer<bool>> previewGate;
        QStringList previews;
        QList<Sent> sent;
        MelvoraRetryCallback retry;
        std::shared_ptr<Completer<MelvoraFeedbackResult>> answer = std::make_shared<Completer<MelvoraFeedbackResult>>();
    };

    // The session is checked first, so nothing is collected for a user who could not send it.
    TEST_F(FeedbackSheetTest, SignedOutShowsTheNotifierAndCollectsNothing)
    {
        token.reset();
        open();
        runTask(body->submit());
        EXPECT_EQ(ui.notices, QStringList { texts.mvSignInBeforeFeedback() });
        EXPECT_EQ(collected, 0);
        EXPECT_FALSE(body->isSubmitting());
    }

    TEST_F(FeedbackSheetTest, CollectionFailureIsReported)
    {
        collectFails = true;
        open();
        runTask(body->submit());
        EXPECT_EQ(ui.notices, QStringList { texts.mvDiagnosticCollectionFailed() });
        EXPECT_TRUE(previews.isEmpty());
        EXPECT_FALSE(body->isSubmitting());
    }

    // The session is compared again after each wait. A change during collection stops before the
    // preview; one during the preview stops before sending.
    TEST_F(FeedbackSheetTest, SessionChangeBeforeOrAfterThePreviewSendsNothing)
    {
        changeSessionWhileCollecting = true;
        open();
        runTask(body->submit());
        EXPECT_TRUE(previews.isEmpty());
        EXPECT_EQ(ui.notices, QStringList { texts.mvSessionChangedRetry() });

        ui.notices.clear();
        changeSessionWhileCollecting = false;
        changeSessionInPreview = true;
        // The same body is used again. It reads the session afresh, so the change from the first
        // round no longer counts against it.
        runTask(body->submit());
        EXPECT_EQ(previews.size(), 1);
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_EQ(ui.notices, QStringList { texts.mvSessionChangedRetry() });
        EXPECT_FALSE(body->isSubmitting());
    }

    // Cancelling is the user's own choice, so there is no notice, and the typed text stays for
    // another try.
    TEST_F(FeedbackSheetTest, CancelledPreviewSendsNothingAndSaysNothing)
    {
        previewAnswer = false;
        open();
        body->description()->setPlainText(u"it broke"_s);
        runTask(body->submit());
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_TRUE(ui.notices.isEmpty());
        EXPECT_EQ(body->description()->toPlainText(), u"it broke"_s);
    }

    TEST_F(FeedbackSheetTest, PreviewIsExactlyWhatIsSentAndRetryStatusShows)
    {
        open();
        body->description()->setPlainText(u"  pages won't load  "_s);
        // A probe and not runTask, because the submit cannot end until `answer` is completed
        // further down.
        TaskProbe<void> submitting(body->submit());
        ASSERT_TRUE(TestWait::until([&] { return !sent.isEmpty(); }));
        ASSERT_EQ(previews.size(), 1);
        EXPECT_EQ(sent.first().message, previews.first());
        EXPECT_EQ(sent.first().token, u"tok"_s);
        // The description is trimmed and comes first, with a blank line between it and the
        // diagnostics.
        EXPECT_TRUE(previews.first().startsWith(u"pages won't load\n\n"_s));
        EXPECT_FALSE(previews.first().contains(u"hunter2"_s));
        EXPECT_TRUE(body->isSubmitting());
        EXPECT_FALSE(body->sendButton()->isEnabled());
        EXPECT_EQ(body->sendButton()->text(), texts.mvSubmitting());
        // Calls back as the sender would, and the button must show the new text at once.
        retry(2, 3);
        EXPECT_EQ(body->sendButton()->text(), texts.mvSubmitRetrying(2, 3));
        answer->complete(MelvoraFeedbackResult { true, texts.mvSubmittedSupportWillFollowUp(), false });
        ASSERT_TRUE(submitting.wait());
        EXPECT_EQ(ui.notices, QStringList { texts.mvSubmittedSupportWillFollowUp() });
        EXPECT_FALSE(body->isSubmitting());
        EXPECT_EQ(body->sendButton()->text(), texts.mvSubmitToSupport());
    }

    TEST_F(FeedbackSheetTest, TheSendButtonSpinsOnlyWhileSending)
    {
        open();
        auto *hint = body->findChild<material::TextLabel *>(u"feedbackHintLabel"_s);
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->textStyle(), material::TextStyle::bodySmall);
        EXPECT_EQ(hint->colorRole(), &material::ColorScheme::onSurfaceVariant);
        auto *send = qobject_cast<material::Button *>(body->sendButton());
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(send->leadingIcon(), std::optional(material::Icon::send));
        EXPECT_EQ(body->sendProgress(), std::nullopt);

        // With the gate set, the submit stops at the preview, which gives the test time to look at
        // the button before anything is sent.
        previewGate = std::make_shared<Completer<bool>>();
        TaskProbe<void> submitting(body->submit());
        ASSERT_TRUE(TestWait::until([&] { return body->isPreviewing(); }));
        // The preview waits for the user: the send icon, no spinner.
        EXPECT_EQ(body->sendProgress(), std::nullopt);
        previewGate->complete(true);
        ASSERT_TRUE(TestWait::until([&] { return !sent.isEmpty(); }));
        EXPECT_EQ(body->sendProgress(), std::optional(MelvoraFeedbackBody::sendSpinnerSize));
        // Pins the number itself, so changing the constant does not go unnoticed.
        EXPECT_EQ(body->sendProgress(), std::optional(18));
        answer->complete(MelvoraFeedbackResult { true, u"done"_s, false });
        ASSERT_TRUE(submitting.wait());
        EXPECT_EQ(body->sendProgress(), std::nullopt);
        EXPECT_EQ(send->leadingIcon(), std::optional(material::Icon::send));
    }

    // The last field of the result decides the wording. True means the report may have arrived, so
    // the message is shown as it is; false means it was not sent, and the message is put into a
    // longer text.
    TEST_F(FeedbackSheetTest, FailedSendsExplainThemselvesAndKeepTheDescription)
    {
        struct Case
        {
            MelvoraFeedbackResult result;
            QString title;
            QString message;
        };
        const QList<Case> cases {
            { { false, u"timed out"_s, true }, texts.mvSubmitMaybeSentTitle(), u"timed out"_s },
            { { false, u"server said no"_s, false }, texts.mvSubmitNotSentTitle(),
                texts.mvSubmitNotSentBody(u"server said no"_s) },
        };
        for (const Case &c : cases) {
            // Each round needs a new completer, since the last one is already completed and would
            // answer at once.
            answer = std::make_shared<Completer<MelvoraFeedbackResult>>();
            ui.messages.clear();
            open();
            body->description()->setPlainText(u"text"_s);
            TaskProbe<void> submitting(body->submit());
            ASSERT_TRUE(TestWait::until([&] { return retry != nullptr; }));
            answer->complete(c.result);
            ASSERT_TRUE(submitting.wait());
            ASSERT_EQ(ui.messages.size(), 1);
            EXPECT_EQ(ui.messages.first().title, c.title);
            EXPECT_EQ(ui.messages.first().message, c.message);
            EXPECT_FALSE(ui.messages.first().cancelable);
            EXPECT_EQ(body->description()->toPlainText(), u"text"_s);
            // The wait above looks at this callback, so it has to be empty before the next round.
            retry = {};
        }
    }

    // The request outlives the sheet. A late retry callback and the final answer must both come to
    // nothing visible, without touching the deleted body.
    TEST_F(FeedbackSheetTest, ClosingWhileSendingLetsTheRequestFinishQuietly)
    {
        open();
        TaskProbe<void> submitting(body->submit());
        ASSERT_TRUE(TestWait::until([&] { return !sent.isEmpty(); }));
        body.reset();
        retry(2, 3);
        answer->complete(MelvoraFeedbackResult { true, u"done"_s, false });
        ASSERT_TRUE(submitting.wait());
        EXPECT_TRUE(ui.notices.isEmpty());
        EXPECT_EQ(sent.size(), 1);
    }

    TEST_F(FeedbackSheetTest, DescriptionStopsAtTwelveHundredCharacters)
    {
        open();
        // Set from code and not typed, so the limit must hold for this way in too; the text is
        // cut, not refused.
        body->description()->setPlainText(QString(1500, u'a'));
        EXPECT_EQ(body->description()->toPlainText().size(), MelvoraFeedbackBody::maxDescription);
    }
}
