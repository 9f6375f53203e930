/*
 * Checks animated wrapper widgets, the curves behind them and a few input and painting helpers.
 * Pure curve functions are tested with plain numbers, while the widgets go into one shared column
 * in the test window and are polled until they reach a state. Tests that must catch an animation
 * half-way first set the duration scale to 1. The recurring rules are that an animation starts on
 * a real change of state, can be interrupted without a jump or a stray callback, and leaves its
 * child in a usable state.
 */
#include "AppWidgetTest.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Wait.h"
#include "widgets/Effects.h"
#include "widgets/Transitions.h"

using namespace Qt::StringLiterals;

namespace
{
    // Adds a lazily made column layout and labels of known height to the app fixture. gtest builds
    // a new fixture object for each test, so the cached layout never outlives its window into
    // another test.
    class EffectsTest : public AppWidgetTest
    {
    protected:
        // A widget can have one layout, so repeated calls must return the first one; a second
        // QVBoxLayout on the window would be refused by Qt. Tests that never call this leave the
        // window without a layout.
        QVBoxLayout *column()
        {
            if (!m_layout)
                m_layout = new QVBoxLayout(window.get());
            return m_layout;
        }

        // The fixed height lets a test predict the height of the wrapper around it. The label has
        // no parent yet, so it must be handed to a widget that adopts it.
        QLabel *sized(const QString &text, int height)
        {
            auto *label = new QLabel(text);
            label->setFixedHeight(height);
            return label;
        }

    private:
        QVBoxLayout *m_layout = nullptr;
    };

    TEST_F(EffectsTest, fadeScaleEnterCurves)
    {
        // Opacity is linear over the first 30 % of the time and then stays at 1: 0.15 / 0.3 = 0.5.
        EXPECT_DOUBLE_EQ(FadeScaleEnterTransition::opacity(0.15), 0.5);
        EXPECT_DOUBLE_EQ(FadeScaleEnterTransition::opacity(0.3), 1.0);
        EXPECT_DOUBLE_EQ(FadeScaleEnterTransition::opacity(0.8), 1.0);
        EXPECT_DOUBLE_EQ(FadeScaleEnterTransition::opacity(0), 0.0);
        EXPECT_DOUBLE_EQ(FadeScaleEnterTransition::scale(0), 0.7);
        EXPECT_DOUBLE_EQ(FadeScaleEnterTransition::scale(1), 1.0);
        // Decelerating: most of the growth happens early.
        EXPECT_GT(FadeScaleEnterTransition::scale(0.5), 0.7 + 0.3 * 0.75);
    }

    TEST_F(EffectsTest, proxyDecoratorGrowsTheLiftedRowByTwoPercent)
    {
        EXPECT_DOUBLE_EQ(commonProxyDecoratorScale(0), 1.0);
        EXPECT_DOUBLE_EQ(commonProxyDecoratorScale(1), 1.02);
        EXPECT_NEAR(commonProxyDecoratorScale(0.5), 1.01, 1e-6);
    }

    TEST_F(EffectsTest, switcherFramesAtTheirEnds)
    {
        // The arguments are the style, the child's own progress and whether it is the entering
        // child. A leaving child runs from 1 down to 0. The frame holds opacity, scale and turns
        // in that order.
        EXPECT_EQ(switchFrame(SwitchStyle::fade, 1, true), (SwitchFrame { 1, 1, 0 }));
        EXPECT_EQ(switchFrame(SwitchStyle::fade, 0, false), (SwitchFrame { 0, 1, 0 }));
        EXPECT_EQ(switchFrame(SwitchStyle::fadeRotationScale, 1, true), (SwitchFrame { 1, 1, 1 }));
        const SwitchFrame start = switchFrame(SwitchStyle::fadeRotationScale, 0, true);
        // The entering child starts partly opaque but with scale 0, so it is still invisible. Its
        // turns run from 0.8 to 1, and a full turn looks the same as none.
        EXPECT_DOUBLE_EQ(start.opacity, 0.6);
        EXPECT_DOUBLE_EQ(start.scale, 0);
        EXPECT_DOUBLE_EQ(start.turns, 0.8);
        // Fade-through: the new child waits until the old one is gone.
        EXPECT_DOUBLE_EQ(switchFrame(SwitchStyle::fadeThrough, 0.3, true).opacity, 0);
        // The old one is gone once 35 % of the time has passed (its own progress 0.65).
        EXPECT_DOUBLE_EQ(switchFrame(SwitchStyle::fadeThrough, 1, false).opacity, 1);
        EXPECT_DOUBLE_EQ(switchFrame(SwitchStyle::fadeThrough, 0.65, false).opacity, 0);
        // The leaving child must keep fading between 1 and 0.65; the two end values alone would
        // also allow a sudden cut.
        EXPECT_GT(switchFrame(SwitchStyle::fadeThrough, 0.9, false).opacity,
            switchFrame(SwitchStyle::fadeThrough, 0.8, false).opacity);
    }

    TEST_F(EffectsTest, switcherAnimatesOnlyWhenTheKeyChanges)
    {
        material::Motion::setDurationScale(1.0);
        auto *box = new FadeRotationScaleBox;
        column()->addWidget(box);
        box->setChild(new QLabel(u"a"_s), u"connect"_s);
        ASSERT_TRUE(TestWait::until([&] { return box->child()->isVisible(); }));
        // The key, not the widget, decides: a new label under the same key is swapped in without
        // animation, which suits a mere change of content.
        box->setChild(new QLabel(u"a2"_s), u"connect"_s);
        EXPECT_FALSE(box->isAnimating());
        box->setChild(new QLabel(u"b"_s), u"stop"_s);
        EXPECT_TRUE(box->isAnimating());
        // While the switch runs, child() already returns the new widget but keeps it hidden, so
        // visibility is a sign that the animation is over.
        EXPECT_FALSE(box->child()->isVisible());
        ASSERT_TRUE(TestWait::until([&] { return !box->isAnimating(); }));
        EXPECT_TRUE(box->child()->isVisible());
        EXPECT_EQ(static_cast<QLabel *>(box->child())->text(), u"b"_s);
    }

    TEST_F(EffectsTest, fadeScaleEnterBoxRunsOnceWhenFirstShown)
    {
        material::Motion::setDurationScale(1.0);
        auto *box = new FadeScaleEnterBox(new QLabel(u"card"_s));
        column()->addWidget(box);
        ASSERT_TRUE(TestWait::until([&] { return box->isAnimating(); }));
        EXPECT_FALSE(box->child()->isVisible());
        ASSERT_TRUE(TestWait::until([&] { return !box->isAnimating(); }));
        EXPECT_DOUBLE_EQ(box->progress(), 1.0);
        EXPECT_TRUE(box->child()->isVisible());
        // Hiding and showing again must not replay the entrance, or a card would animate each time
        // its page comes back.
        box->hide();
        box->show();
        EXPECT_FALSE(box->isAnimating());
    }

    // The initial state is applied without animation: the value is 1 from the start and the height
    // is that of the second child. The faded first child still lies in the same place, so it has
    // to let mouse events through.
    TEST_F(EffectsTest, crossSlideFirstShownWithTheSecondShowsItAtOnce)
    {
        auto *slide
            = new AnimatedCrossSlide(sized(u"first"_s, 40), sized(u"second"_s, 90), CrossSlideState::showSecond);
        column()->addWidget(slide);
        EXPECT_FALSE(slide->isAnimating());
        EXPECT_DOUBLE_EQ(slide->value(), 1.0);
        EXPECT_TRUE(slide->secondOnTop());
        EXPECT_EQ(slide->height(), 90);
        EXPECT_DOUBLE_EQ(slide->secondOpacity(), 1.0);
        EXPECT_DOUBLE_EQ(slide->firstOpacity(), 0.0);
        EXPECT_TRUE(slide->firstChild()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    TEST_F(EffectsTest, crossSlideReversesFromThePointReachedAndFollowsTheTopChildsHeight)
    {
        material::Motion::setDurationScale(1.0);
        auto *slide = new AnimatedCrossSlide(sized(u"first"_s, 40), sized(u"second"_s, 90), CrossSlideState::showFirst);
        column()->addWidget(slide);
        ASSERT_TRUE(TestWait::until([&] { return slide->isVisible(); }));
        EXPECT_EQ(slide->height(), 40);
        slide->setCrossSlideState(CrossSlideState::showSecond);
        EXPECT_TRUE(slide->secondOnTop());
        // Waits for real progress before turning back; reversing at value 0 would prove nothing.
        ASSERT_TRUE(TestWait::until([&] { return slide->value() > 0.2; }));
        slide->setCrossSlideState(CrossSlideState::showFirst);
        // Read right after the reversal. A restart would have put the value at 0 or 1, so a value
        // strictly between them shows that the animation goes on from where it was.
        const qreal reached = slide->value();
        EXPECT_GT(reached, 0.2);
        EXPECT_LT(reached, 1.0);
        EXPECT_FALSE(slide->secondOnTop());
        // The first child is shifted left by the share it has gone, the second right.
        EXPECT_NEAR(slide->firstShift(), -reached, 0.05);
        EXPECT_GT(slide->secondShift(), 0);
        ASSERT_TRUE(TestWait::until([&] { return !slide->isAnimating(); }));
        EXPECT_DOUBLE_EQ(slide->value(), 0.0);
        // The height is awaited on its own, since it may settle slightly later than the slide.
        ASSERT_TRUE(TestWait::until([&] { return slide->height() == 40; }));
        slide->setCrossSlideState(CrossSlideState::showSecond);
        ASSERT_TRUE(TestWait::until([&] { return !slide->isAnimating() && slide->height() == 90; }));
    }

    // The initial state is taken over without animation, so an icon built expanded does not spin
    // when it first appears. Half a turn, 0.5, stands for expanded and 0 for collapsed.
    TEST_F(EffectsTest, expandIconStartsHalfTurnedWhenShownExpanded)
    {
        CommonExpandIcon expanded(true);
        EXPECT_DOUBLE_EQ(expanded.turns(), 0.5);
        EXPECT_FALSE(expanded.isAnimating());
        CommonExpandIcon collapsed(false);
        EXPECT_DOUBLE_EQ(collapsed.turns(), 0.0);
        collapsed.setExpand(true);
        EXPECT_DOUBLE_EQ(collapsed.turns(), 0.5);
        collapsed.setExpand(false);
        EXPECT_DOUBLE_EQ(collapsed.turns(), 0.0);
    }

    // Passing true at construction is enough to start, without a later call. Changing the flag in
    // mid-run neither stops nor restarts the run, so the callback comes once.
    TEST_F(EffectsTest, dismissibleStartsAtOnceIgnoresASecondTriggerAndCallsBackOnce)
    {
        material::Motion::setDurationScale(1.0);
        int dismissed = 0;
        auto *row = new ExternalDismissible(
            sized(u"row"_s, 48), ExternalDismissibleEffect::normal, true, [&dismissed] { ++dismissed; });
        column()->addWidget(row);
        ASSERT_TRUE(TestWait::until([&] { return row->isDismissing(); }));
        row->setDismiss(false);
        row->setDismiss(true); // while dismissing: ignored
        ASSERT_TRUE(TestWait::until([&] { return dismissed > 0; }));
        EXPECT_EQ(dismissed, 1);
        EXPECT_FALSE(row->isDismissing());
        // At the end the row has slid out by its full width and its size factor is 0, so it takes
        // no room until the owner removes it.
        EXPECT_DOUBLE_EQ(row->sizeFactor(), 0.0);
        EXPECT_DOUBLE_EQ(row->slide(), 1.0);
        EXPECT_EQ(row->height(), 0);
        // Clearing the flag leaves the row collapsed.
        row->setDismiss(false);
        EXPECT_EQ(row->height(), 0);
    }

    // With the resize effect the row fades and shrinks together. No callback is given, so
    // finishing must also work without one.
    TEST_F(EffectsTest, dismissibleIntervalsByEffect)
    {
        ExternalDismissible fade(sized(u"row"_s, 48), ExternalDismissibleEffect::resize, false);
        EXPECT_DOUBLE_EQ(fade.opacity(), 1.0);
        EXPECT_DOUBLE_EQ(fade.sizeFactor(), 1.0);
        EXPECT_DOUBLE_EQ(fade.slide(), 0.0);
        fade.setDismiss(true);
        ASSERT_TRUE(TestWait::until([&] { return !fade.isDismissing(); }));
        EXPECT_DOUBLE_EQ(fade.opacity(), 0.0);
        EXPECT_DOUBLE_EQ(fade.sizeFactor(), 0.0);
    }

    TEST_F(EffectsTest, dismissibleRemovedBeforeTheEndDoesNotCallBack)
    {
        material::Motion::setDurationScale(1.0);
        int dismissed = 0;
        auto *row = new ExternalDismissible(
            sized(u"row"_s, 48), ExternalDismissibleEffect::normal, false, [&dismissed] { ++dismissed; });
        column()->addWidget(row);
        row->setDismiss(true);
        // Makes sure the animation has begun; otherwise the deletion would not interrupt anything.
        ASSERT_TRUE(TestWait::until([&] { return row->value() > 0; }));
        delete row;
        // Gives queued events a chance to run, so a callback that had been posted before the
        // deletion would show up in the count.
        QTest::qWait(0);
        EXPECT_EQ(dismissed, 0);
    }

    // Puts a long list into a scroll-to-end box. The box gets the list twice, as its child and as
    // the area to scroll, and counts user scrolls through the callback.
    class ScrollToEndTest : public EffectsTest
    {
    protected:
        void SetUp() override
        {
            // The inherited set-up comes first, because the column and the resize below need the
            // window.
            EffectsTest::SetUp();
            list = new QListWidget;
            // Scrolling by pixel gives a fine-grained range, so an animated scroll has
            // intermediate positions.
            list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
            for (int i = 0; i < 200; ++i)
                list->addItem(u"line %1"_s.arg(i));
            box = new ScrollToEndBox(list, list, [this] { ++manual; });
            column()->addWidget(box);
            window->resize(400, 300);
            // 200 rows in a window 300 high must overflow. The range is known after layout, and
            // without it the start and the end would be the same position. A failure here also
            // keeps the test body from running.
            ASSERT_TRUE(TestWait::until([&] { return list->verticalScrollBar()->maximum() > 0; }));
        }

        QScrollBar *bar() const { return list->verticalScrollBar(); }
        // Sends a wheel event straight to the viewport, where the list handles scrolling. Delivery
        // is synchronous, so the callback count can be read right after the call. A positive dy
        // scrolls up; 120 is one notch of an ordinary wheel.
        void wheel(int dy)
        {
            const QPointF pos(20, 20);
            QWheelEvent event(pos, list->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &event);
        }

        QListWidget *list = nullptr;
        ScrollToEndBox *box = nullptr;
        int manual = 0;
        // Entries that the box compares to detect a change. They are unrelated to the 200 rows
        // shown.
        QList<int> items { 1, 2, 3 };
    };

    TEST_F(ScrollToEndTest, enablingWithUnchangedItemsStillScrollsToTheEnd)
    {
        // Sets the baseline while disabled, so the next call differs in the flag alone.
        box->update(items, false);
        QSignalSpy reached(box, &ScrollToEndBox::reachedEnd);
        box->update(items, true);
        ASSERT_TRUE(TestWait::until([&] { return reached.count() == 1; }));
        EXPECT_EQ(bar()->value(), bar()->maximum());
        EXPECT_FALSE(box->isFastToEnd());
    }

    TEST_F(ScrollToEndTest, onlyAChangeOfEntriesWhileEnabledScrolls)
    {
        box->update(items, false);
        QSignalSpy reached(box, &ScrollToEndBox::reachedEnd);
        box->update(QList<int> { 1, 2, 3, 4 }, false); // disabled: nothing
        QCoreApplication::processEvents();
        EXPECT_EQ(bar()->value(), 0);
        box->update(QList<int> { 1, 2, 3, 4 }, true);
        ASSERT_TRUE(TestWait::until([&] { return reached.count() == 1; }));
        // Moves away from the end, so that an unwanted scroll in the next step would be visible.
        bar()->setValue(0);
        // A new list object with the same entries is no change.
        box->update(QList<int> { 1, 2, 3, 4 }, true);
        QCoreApplication::processEvents();
        EXPECT_EQ(reached.count(), 1);
        EXPECT_EQ(bar()->value(), 0);
        box->update(QList<int> { 1, 2, 3, 4, 5 }, true);
        ASSERT_TRUE(TestWait::until([&] { return reached.count() == 2; }));
        EXPECT_EQ(bar()->value(), bar()->maximum());
    }

    // During the automatic run to the end a wheel event is not reported, so it is not mistaken for
    // the user leaving the end. After the run the same event counts.
    TEST_F(ScrollToEndTest, userScrollsReportButNotDuringTheFastToEnd)
    {
        material::Motion::setDurationScale(1.0);
        box->update(items, false);
        box->update(items, true);
        ASSERT_TRUE(TestWait::until([&] { return box->isScrolling(); }));
        EXPECT_TRUE(box->isFastToEnd());
        wheel(120);
        EXPECT_EQ(manual, 0);
        ASSERT_TRUE(TestWait::until([&] { return !box->isFastToEnd(); }));
        wheel(120);
        EXPECT_EQ(manual, 1);
        // Scrolling by code, once the input has been handled, is not the user's.
        QCoreApplication::processEvents();
        bar()->setValue(5);
        QCoreApplication::processEvents();
        bar()->setValue(50);
        EXPECT_EQ(manual, 1);
    }

    TEST_F(EffectsTest, commonScrollBarIsSixPixelsThickAndCanBeKeptShown)
    {
        auto *list = new QListWidget;
        for (int i = 0; i < 100; ++i)
            list->addItem(u"row %1"_s.arg(i));
        // The second argument keeps the bar shown permanently, which appears as the always-on
        // policy below.
        applyCommonScrollBar(list, true);
        column()->addWidget(list);
        ASSERT_TRUE(TestWait::until([&] { return list->verticalScrollBar()->isVisible(); }));
        EXPECT_EQ(list->verticalScrollBar()->width(), 6);
        EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    TEST_F(EffectsTest, disabledMaskGreysAndKeepsTheChildsState)
    {
        // Each colour channel becomes the weighted brightness plus 30, limited to 255, and alpha
        // is kept. Black gives 30, and white would give 285 and stops at 255.
        EXPECT_EQ(disabledMaskColor(qRgba(0, 0, 0, 128)), qRgba(30, 30, 30, 128));
        EXPECT_EQ(disabledMaskColor(qRgba(255, 255, 255, 255)), qRgba(255, 255, 255, 255));
        // Red has the weight 0.2126: 0.2126 × 200 + 30 = 72.52, which rounds to 73.
        const int red = static_cast<int>(std::lround(0.2126 * 200 + 30));
        EXPECT_EQ(disabledMaskColor(qRgba(200, 0, 0, 10)), qRgba(red, red, red, 10));

        auto *edit = new QLineEdit(u"typed"_s);
        auto *mask = new DisabledMask(edit, false);
        column()->addWidget(mask);
        mask->setDisabledMask(true);
        // The mask is a graphics effect that exists only while it is on. Turning it off removes
        // the effect and leaves the child widget in place, so typed text survives.
        EXPECT_TRUE(mask->graphicsEffect());
        mask->setDisabledMask(false);
        EXPECT_FALSE(mask->graphicsEffect());
        EXPECT_EQ(mask->child(), edit);
        EXPECT_EQ(edit->text(), u"typed"_s);
    }

    // While inactive, a shield widget lies over the child and takes the pointer input.
    TEST_F(EffectsTest, activateBoxSwallowsPointerInputWhileInactive)
    {
        auto *edit = new QLineEdit;
        auto *box = new ActivateBox(edit, false);
        column()->addWidget(box);
        ASSERT_TRUE(TestWait::until([&] { return edit->isVisible() && box->width() > 0; }));
        // The position is in window coordinates, because both the clicks and childAt work from the
        // window. A click sent directly to the line edit would bypass the shield.
        const QPoint inside = edit->mapTo(window.get(), edit->rect().center());
        // Clicks go through the window, as a real pointer would.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inside);
        EXPECT_FALSE(edit->hasFocus());
        EXPECT_EQ(window->childAt(inside)->objectName(), u"activateBoxShield"_s);
        box->setActive(true);
        EXPECT_EQ(window->childAt(inside), edit);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inside);
        ASSERT_TRUE(TestWait::until([&] { return edit->hasFocus(); }));
    }

    // The wrapper adds 32 to the height of its child, so a 40 high label gives 72.
    TEST_F(EffectsTest, floatLayoutPutsTheWidgetInTheBottomRightCorner)
    {
        auto *floating = new FloatWrapper(sized(u"fab"_s, 40));
        auto *layout = new FloatLayout(new QLabel(u"page"_s), floating);
        // Without margins the layout fills the window, so its height settles at the window's 600.
        column()->setContentsMargins(0, 0, 0, 0);
        column()->addWidget(layout);
        ASSERT_TRUE(TestWait::until([&] { return layout->height() == 600; }));
        // QRect::right() and bottom() are the last pixels inside the rectangle, hence the − 1 for
        // a widget that touches the edge.
        EXPECT_EQ(floating->geometry().right(), layout->width() - 1);
        EXPECT_EQ(floating->geometry().bottom(), layout->height() - 1);
        EXPECT_EQ(floating->height(), 40 + 32);
    }
}
