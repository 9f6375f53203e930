/*
 * Tests a sheet that holds a stack of pages: its form by width, the results its pages return, and
 * the questions asked before it closes. The fixture plays the user and the data owner: questions
 * land in asked, replies come from answers, and changed and saveAccepted steer the editing
 * callbacks. Opening, page changes and closing finish over later event loop turns, so the tests
 * wait for a condition before they act on it. Tests that open several sheets reuse these fields
 * and must reset them in between.
 */
#include "AppWidgetTest.h"

#include <QLabel>
#include <QPointer>

#include <QCoroCore>
#include <QTest>

#include "Wait.h"
#include "l10n/AppLocalizations.h"
#include "motion/Easing.h"
#include "navigation/PageStack.h"
#include "overlays/BottomSheet.h"
#include "overlays/OverlaySurface.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/ModalSideSheet.h"
#include "widgets/PagedSheet.h"

using namespace Qt::StringLiterals;

namespace
{
    class PagedSheetTest : public AppWidgetTest
    {
    protected:
        void SetUp() override
        {
            AppWidgetTest::SetUp();
            window->resize(900, 600);
            // The new width may take effect only after events are handled, so the wait keeps later
            // clicks and measurements from depending on the old size.
            ASSERT_TRUE(TestWait::until([&] { return window->width() == 900; }));
        }

        /// Opens a sheet whose first page is a sheet scaffold; questions are
        /// recorded and answered from `answers` (false once they run out).
        PagedSheet *openSheet(bool narrow)
        {
            AdaptiveSheetScaffold::Options options;
            options.title = u"Editor"_s;
            first = new AdaptiveSheetScaffold(new QLabel(u"first"_s), options);
            sheet = new PagedSheet(first);
            sheet->setAsk([this](const QString &message) -> QCoro::Task<bool> {
                asked.append(message);
                co_return answers.isEmpty() ? false : answers.takeFirst();
            });
            // The first callback tells whether there is something to save; the second counts the
            // attempt and reports whether it succeeded. Both read the fixture's fields when
            // called, so a test may change them while the sheet is open.
            sheet->setEditing({ [this] { return changed; },
                [this] {
                    ++saves;
                    return saveAccepted;
                } });
            // Both fields are set when the task from open() finishes, so closed stays false as
            // long as the sheet has not delivered its result.
            QCoro::connect(sheet->open(window.get(), narrow), window.get(), [this](const QVariant &value) {
                result = value;
                closed = true;
            });
            // guard turns null when the sheet is deleted, while sheet keeps its old address; after
            // closing, only guard can tell whether it still exists.
            guard = sheet;
            // EXPECT is used since the ASSERT macros return without a value and so do not compile
            // in a function that returns a pointer.
            EXPECT_TRUE(TestWait::until([&] { return first->isVisible(); }));
            return sheet;
        }

        void tapOutside() { QTest::mouseClick(sheet->overlay(), Qt::LeftButton, {}, QPoint(20, 20)); }

        QPointer<AdaptiveSheetScaffold> first;
        QPointer<PagedSheet> guard;
        PagedSheet *sheet = nullptr;
        QStringList asked;
        QList<bool> answers;
        bool changed = false;
        bool saveAccepted = true;
        int saves = 0;
        QVariant result;
        bool closed = false;
    };

    TEST(FadeAndSlideTransitionTest, coveredPageFadesFastAndEnteringPageLate)
    {
        // Halfway the entering page is still almost invisible, while a covered
        // page has almost faded out.
        const FadeAndSlideFrame entering = fadeAndSlideTransition(0.5, 0);
        EXPECT_LT(entering.opacity, 0.1);
        EXPECT_NEAR(entering.opacity, material::Easing::cubic(0.95, 0.05, 0.795, 0.035).valueForProgress(0.5), 1e-9);
        const FadeAndSlideFrame covered = fadeAndSlideTransition(1, 0.5);
        EXPECT_LT(covered.opacity, 0.1);
        EXPECT_NEAR(covered.opacity, 1.0 - material::Easing::cubic(0.19, 1.0, 0.22, 1.0).valueForProgress(0.5), 1e-9);

        struct Case
        {
            qreal primary;
            qreal secondary;
            qreal opacity;
        };
        // In order: fully entered and uncovered gives opacity 1, not yet entered gives 0, fully
        // entered but fully covered gives 0.
        for (const Case &c : { Case { 1, 0, 1 }, Case { 0, 0, 0 }, Case { 1, 1, 0 } })
            EXPECT_NEAR(fadeAndSlideTransition(c.primary, c.secondary).opacity, c.opacity, 1e-6)
                << c.primary << " " << c.secondary;
        EXPECT_DOUBLE_EQ(fadeAndSlideTransition(1, 0).slide, 1);
        EXPECT_DOUBLE_EQ(fadeAndSlideTransition(0, 0).slide, 0);
        EXPECT_GT(fadeAndSlideTransition(1, 0.5).aside, 0.5);
    }

    TEST_F(PagedSheetTest, narrowIsABottomSheetAndWideA400PixelSideSheet)
    {
        for (const bool narrow : { true, false }) {
            openSheet(narrow);
            EXPECT_EQ(sheet->sheetType(), narrow ? SheetType::bottomSheet : SheetType::sideSheet);
            EXPECT_EQ(SheetProvider::of(first)->type(), sheet->sheetType());
            if (narrow) {
                EXPECT_NE(qobject_cast<material::BottomSheet *>(sheet->overlay()), nullptr);
            } else {
                ASSERT_NE(qobject_cast<ModalSideSheet *>(sheet->overlay()), nullptr);
                // The surface is measured only in the open state, so a size still changing during
                // opening cannot affect the check.
                ASSERT_TRUE(
                    TestWait::until([&] { return sheet->overlay()->state() == material::Overlay::State::open; }));
                EXPECT_EQ(sheet->overlay()->surface()->width(), PagedSheet::sideSheetWidth);
            }
            sheet->close(u"done"_s);
            // The result and the deletion are separate events; waiting for both lets the next pass
            // start without the old sheet.
            ASSERT_TRUE(TestWait::until([&] { return closed && guard.isNull(); }));
            EXPECT_EQ(result.toString(), u"done"_s);
            closed = false;
        }
    }

    TEST_F(PagedSheetTest, pushReturnsThePageResultAndBackLeavesTheInnerPageFirst)
    {
        openSheet(false);
        // The optional tells a page that has not finished from one that finished with an invalid
        // QVariant, which is what Escape yields below.
        std::optional<QVariant> chosen;
        auto *page = new QLabel(u"selector"_s);
        QCoro::connect(sheet->push(page), window.get(), [&](const QVariant &value) { chosen = value; });
        ASSERT_TRUE(TestWait::until([&] { return page->isVisible() && !sheet->stack()->isTransitioning(); }));
        EXPECT_EQ(sheet->depth(), 2);
        EXPECT_TRUE(sheet->pop(u"DOMAIN"_s));
        ASSERT_TRUE(TestWait::until([&] { return chosen.has_value(); }));
        EXPECT_EQ(chosen->toString(), u"DOMAIN"_s);

        // Back on an inner page goes back without a question, even when changed.
        changed = true;
        chosen.reset();
        QCoro::connect(
            sheet->push(new QLabel(u"again"_s)), window.get(), [&](const QVariant &value) { chosen = value; });
        ASSERT_TRUE(TestWait::until([&] { return sheet->depth() == 2; }));
        QTest::keyClick(sheet->overlay(), Qt::Key_Escape);
        ASSERT_TRUE(TestWait::until([&] { return chosen.has_value(); }));
        EXPECT_FALSE(chosen->isValid());
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_FALSE(guard.isNull());
        EXPECT_EQ(sheet->depth(), 1);
    }

    TEST_F(PagedSheetTest, outsideTapAsksOnlyWhileAnInnerPageIsOpen)
    {
        const AppLocalizations texts = AppLocalizations::current();
        openSheet(true);
        QCoro::connect(sheet->push(new QLabel(u"selector"_s)), window.get(), [](const QVariant &) {});
        ASSERT_TRUE(TestWait::until([&] { return sheet->depth() == 2; }));
        answers = { false };
        tapOutside();
        ASSERT_TRUE(TestWait::until([&] { return asked.size() == 1; }));
        EXPECT_EQ(asked.first(), texts.confirmExitWindow());
        EXPECT_FALSE(closed);
        EXPECT_EQ(sheet->depth(), 2);

        // Confirmed with nothing changed: closes without another question.
        answers = { true };
        tapOutside();
        ASSERT_TRUE(TestWait::until([&] { return closed; }));
        // Two taps give two entries, the declined one and the confirmed one. A save question would
        // appear as a third.
        EXPECT_EQ(asked, QStringList({ texts.confirmExitWindow(), texts.confirmExitWindow() }));

        // Only the first page: no question at all.
        asked.clear();
        closed = false;
        openSheet(true);
        // answers is used up here, so a question would be answered false but still show in asked.
        tapOutside();
        ASSERT_TRUE(TestWait::until([&] { return closed; }));
        EXPECT_TRUE(asked.isEmpty());
    }

    // One row of the save test: what the user answers, whether saving succeeds, and what must
    // follow. staysOpen marks the row in which the test itself has to close the sheet.
    struct ExitCase
    {
        const char *name;
        QList<bool> answers;
        bool saveAccepted;
        bool staysOpen;
        int saves;
    };

    TEST_F(PagedSheetTest, changedDataAsksWhetherToSave)
    {
        // In the refused row the answer true leads to one save call that returns false, so the
        // sheet stays open with saves at 1. The declined row closes with saves at 0: answering no
        // discards the changes and does not keep the sheet.
        const std::vector<ExitCase> cases {
            { "confirmed, stored", { true }, true, false, 1 },
            { "confirmed, refused", { true }, false, true, 1 },
            { "declined", { false }, true, false, 0 },
        };
        for (const ExitCase &c : cases) {
            asked.clear();
            closed = false;
            saves = 0;
            changed = true;
            saveAccepted = c.saveAccepted;
            answers = c.answers;
            openSheet(false);
            ASSERT_TRUE(TestWait::until([&] { return sheet->overlay()->state() == material::Overlay::State::open; }));
            tapOutside();
            ASSERT_TRUE(TestWait::until([&] { return asked.size() == 1; })) << c.name;
            EXPECT_EQ(asked.first(), AppLocalizations::current().dataChangedSave()) << c.name;
            if (c.staysOpen) {
                // Waiting for the save first matters: right after the question the sheet would
                // look open even if it were about to close.
                ASSERT_TRUE(TestWait::until([&] { return saves == c.saves; })) << c.name;
                EXPECT_FALSE(closed) << c.name;
                EXPECT_FALSE(sheet->isClosing()) << c.name;
                sheet->close();
            }
            ASSERT_TRUE(TestWait::until([&] { return closed && guard.isNull(); })) << c.name;
            EXPECT_EQ(saves, c.saves) << c.name;
        }
    }

    TEST_F(PagedSheetTest, closeButtonClosesAtOnceWithoutTheSaveQuestion)
    {
        changed = true;
        openSheet(false);
        ASSERT_TRUE(TestWait::until(
            [&] { return first->leadingButton() || first->findChild<QWidget *>(u"sheetCloseButton"_s); }));
        auto *close = first->findChild<QWidget *>(u"sheetCloseButton"_s);
        ASSERT_NE(close, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return close->isVisible(); }));
        QTest::mouseClick(close, Qt::LeftButton);
        ASSERT_TRUE(TestWait::until([&] { return closed; }));
        // With changed set, an outside tap would have asked; the close button skips both the
        // question and the save callback.
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_EQ(saves, 0);
    }
}
