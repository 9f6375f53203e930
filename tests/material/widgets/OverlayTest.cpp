/*
 * Tests popups, dialogs, sheets and menus, from the placement arithmetic up to real mouse and key
 * input. The first part checks pure functions with tables of numbers; the rest opens overlays on a
 * test window and looks at geometry, focus, state and result. An overlay is created, given
 * content, asked for its result and then opened; closing it completes that result, with an invalid
 * value when nothing was chosen. Several tests depend on the window being 800 by 600 at the start.
 * Waits are used where closing, resizing or animation finishes through the event loop.
 */
#include "CaseNames.h"
#include "WidgetTestSupport.h"

#include "controls/Button.h"
#include "overlays/BottomSheet.h"
#include "overlays/Dialog.h"
#include "overlays/OverlayHost.h"
#include "overlays/OverlaySurface.h"
#include "overlays/PopupGeometry.h"
#include "overlays/PopupMenu.h"
#include "overlays/SideSheet.h"

#include "RunTask.h"
#include "Wait.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    // One axis of placing a popup: the wanted position and the popup's length, then the start and
    // length of the room it must fit into.
    struct AxisCase
    {
        const char *name;
        int desired;
        int length;
        int start;
        int boundsLength;
        int expected;
    };

    class ClampAxisTest : public ::testing::TestWithParam<AxisCase>
    {
    };

    TEST_P(ClampAxisTest, keepsThePopupInsideOrPinsIt)
    {
        const AxisCase c = GetParam();
        EXPECT_EQ(PopupGeometry::clampAxis(c.desired, c.length, c.start, c.boundsLength), c.expected);
    }

    // Past the end, 380 with length 50 in 0 to 400 moves back to 400 - 50 = 350. A popup longer
    // than the room is pinned to the start whatever was wanted, so 500 in a room of 400 starting
    // at 8 gives 8. Empty room behaves the same way: 20 doesn't fit into 0, so the result is the
    // start, 16.
    INSTANTIATE_TEST_SUITE_P(Cases, ClampAxisTest,
        ::testing::Values(AxisCase { "inside", 100, 50, 0, 400, 100 }, AxisCase { "pastTheEnd", 380, 50, 0, 400, 350 },
            AxisCase { "beforeTheStart", -30, 50, 0, 400, 0 }, AxisCase { "exactFit", 70, 400, 0, 400, 0 },
            AxisCase { "largerThanBounds", 120, 500, 8, 400, 8 }, AxisCase { "largerAndBefore", -50, 500, 8, 400, 8 },
            AxisCase { "emptyBounds", 10, 20, 16, 0, 16 }, AxisCase { "offsetBounds", 0, 50, 16, 200, 16 }),
        CaseName());

    TEST(PopupGeometryTest, cornerAtTheAnchor)
    {
        // The corner names the part of the popup that touches the anchor point. With the bottom
        // right corner at (300, 200), a 100 by 50 popup starts at (200, 150).
        const QRect bounds(0, 0, 800, 600);
        EXPECT_EQ(PopupGeometry::place({ 100, 50 }, { 300, 200 }, Qt::TopLeftCorner, bounds), QRect(300, 200, 100, 50));
        EXPECT_EQ(
            PopupGeometry::place({ 100, 50 }, { 300, 200 }, Qt::TopRightCorner, bounds), QRect(200, 200, 100, 50));
        EXPECT_EQ(
            PopupGeometry::place({ 100, 50 }, { 300, 200 }, Qt::BottomRightCorner, bounds), QRect(200, 150, 100, 50));
        // Near the right and bottom edges it moves inside; near the left it starts at the edge.
        EXPECT_EQ(PopupGeometry::place({ 100, 50 }, { 780, 590 }, Qt::TopLeftCorner, bounds), QRect(700, 550, 100, 50));
        // Right-aligned at x = 40 it would start at -60, so it is moved to 0 while y stays at 10.
        EXPECT_EQ(PopupGeometry::place({ 100, 50 }, { 40, 10 }, Qt::TopRightCorner, bounds), QRect(0, 10, 100, 50));
    }

    struct GrowthCase
    {
        const char *name;
        // Opening progress, 0 closed and 1 open; values outside that range are tested too.
        qreal t;
        QPointF point;
        QPointF expected;
    };

    class DialogGrowthTest : public ::testing::TestWithParam<GrowthCase>
    {
    };

    // The surface 100 x 50 at (20, 10): its centre is (70, 35).
    TEST_P(DialogGrowthTest, scalesAboutTheSurfaceCentre)
    {
        const GrowthCase c = GetParam();
        // The scale grows from 0.9 to 1 with the progress. At 0 the corner (20, 10) lies (-50,
        // -25) from the centre, which shrinks to (-45, -22.5) and lands on (25, 12.5).
        const QPointF mapped = dialogSnapshotTransform(c.t, QRectF(20, 10, 100, 50)).map(c.point);
        EXPECT_NEAR(mapped.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(mapped.y(), c.expected.y(), 1e-9);
    }

    // Halfway the scale is 0.95, so the offset (50, 25) becomes (47.5, 23.75). Progress below 0 or
    // above 1 is held at the ends, so a curve that overshoots can't shrink the dialog further or
    // enlarge it past full size.
    INSTANTIATE_TEST_SUITE_P(Cases, DialogGrowthTest,
        ::testing::Values(GrowthCase { "centreStays", 0, { 70, 35 }, { 70, 35 } },
            GrowthCase { "topLeftAtNinetyPercent", 0, { 20, 10 }, { 25, 12.5 } },
            GrowthCase { "bottomRightHalfway", 0.5, { 120, 60 }, { 117.5, 58.75 } },
            GrowthCase { "fullSizeWhenOpen", 1, { 120, 60 }, { 120, 60 } },
            GrowthCase { "beforeTheStartStaysAtNinety", -1, { 20, 10 }, { 25, 12.5 } },
            GrowthCase { "pastTheEndStaysFull", 2, { 20, 10 }, { 20, 10 } }),
        CaseName());

    TEST(ScaledAboutTest, keepsTheOriginAndScalesDistancesFromIt)
    {
        const QTransform transform = scaledAbout({ 200, 100 }, 0.5);
        EXPECT_EQ(transform.map(QPointF(200, 100)), QPointF(200, 100));
        EXPECT_EQ(transform.map(QPointF(0, 0)), QPointF(100, 50));
        // The offset (100, 40) from the origin is halved to (50, 20), giving (250, 120).
        EXPECT_EQ(transform.map(QPointF(300, 140)), QPointF(250, 120));
    }

    /// A fixed-size content widget.
    QWidget *block(int w, int h)
    {
        auto *widget = new QWidget;
        // A fixed size makes the surface's expected size and position exact numbers, independent
        // of fonts and style.
        widget->setFixedSize(w, h);
        return widget;
    }

    class OverlayTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();
            auto *layout = new QVBoxLayout(window.get());
            edit = new QLineEdit(window.get());
            edit->setObjectName(u"underneathLineEdit"_s);
            layout->addWidget(edit);
            layout->addStretch(1);
            edit->show();
            // Gives the window a focused widget before any overlay opens, so a test can tell
            // whether closing hands the focus back.
            edit->setFocus();
            EXPECT_TRUE(edit->hasFocus());
        }

        QLineEdit *edit = nullptr;
    };

    TEST_F(OverlayTest, popupStaysInsideTheWindowAndIsPinnedWhenTooLarge)
    {
        auto *popup = new Popup;
        popup->setContent(block(200, 120));
        popup->setAnchorPoint({ 790, 590 }, Qt::TopLeftCorner);
        popup->open(window.get());
        // Popups keep 8 pixels clear of each window edge.
        const QRect inside = window->rect().marginsRemoved({ 8, 8, 8, 8 });
        EXPECT_TRUE(inside.contains(popup->surface()->geometry())) << "popup moved inside the margins";
        // QRect::right() is the last pixel inside, one less than x plus width, hence the + 1. In
        // the 800 by 600 window this gives the top left corner (592, 472).
        EXPECT_EQ(popup->surface()->geometry(), QRect(inside.right() + 1 - 200, inside.bottom() + 1 - 120, 200, 120));

        auto *huge = new Popup;
        huge->setContent(block(1200, 900));
        huge->setAnchorPoint({ 400, 300 }, Qt::TopRightCorner);
        huge->open(window.get());
        // Too large for the window, it keeps its size and overflows to the right and bottom, so
        // its beginning stays visible.
        EXPECT_EQ(huge->surface()->geometry().topLeft(), QPoint(8, 8));
        EXPECT_EQ(huge->surface()->geometry().size(), QSize(1200, 900));
    }

    TEST_F(OverlayTest, popupFollowsItsAnchorWidgetWhenTheWindowResizes)
    {
        auto *anchor = new QWidget(window.get());
        anchor->setGeometry(700, 100, 40, 40);
        anchor->show();
        auto *popup = new Popup;
        popup->setContent(block(150, 80));
        // The first corner belongs to the anchor, the second to the popup: the popup hangs below
        // the anchor with their left edges in line.
        popup->setAnchorWidget(anchor, Qt::BottomLeftCorner, Qt::TopLeftCorner);
        popup->open(window.get());
        // Starting at the anchor's x of 700, a width of 150 would reach 850, so it moves left to
        // 642. The y is the anchor's 100 plus its height of 40.
        EXPECT_EQ(popup->surface()->geometry().topLeft(), QPoint(800 - 8 - 150, 140));
        // Moved before the resize, so the new layout has to read the anchor's current position and
        // not one remembered from opening.
        anchor->move(300, 50);
        window->resize(1000, 700);
        // The overlay covers the whole window, so its geometry catching up shows that the resize
        // has been handled.
        ASSERT_TRUE(TestWait::until([&] { return popup->geometry() == window->rect(); }));
        EXPECT_EQ(popup->surface()->geometry().topLeft(), QPoint(300, 90));
    }

    TEST_F(OverlayTest, dialogClosesWithTheResultOfItsAction)
    {
        auto *dialog = new Dialog;
        dialog->setTitle(u"Delete profile?"_s);
        dialog->setText(u"This cannot be undone."_s);
        dialog->addAction(u"Cancel"_s, false);
        // The second argument is the value the dialog answers with when this button is pressed.
        Button *confirm = dialog->addAction(u"Delete"_s, true);
        // Tracks the dialog without owning it; it turns null once the closed dialog has been
        // deleted, and the raw pointer must not be used after that.
        QPointer<Dialog> alive(dialog);
        // Taken before opening, so the answer is already being watched when the button is clicked.
        TaskProbe result(dialog->result());
        dialog->open(window.get());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(OverlayHost::of(window.get())->topOverlay(), dialog);
        EXPECT_TRUE(window->rect().contains(dialog->surface()->geometry()));
        EXPECT_GE(dialog->surface()->width(), 280);
        EXPECT_LE(dialog->surface()->width(), 560);

        QTest::mouseClick(confirm, Qt::LeftButton);
        // Waits for the deletion as well as the answer, because the checks on the host and the
        // focus concern the state after the dialog is gone.
        ASSERT_TRUE(TestWait::until([&] { return result.done() && alive.isNull(); }));
        EXPECT_TRUE(result.result().toBool());
        EXPECT_EQ(OverlayHost::of(window.get())->topOverlay(), nullptr);
        EXPECT_TRUE(edit->hasFocus()) << "focus returns to where it was, not to "
                                      << (QApplication::focusWidget()
                                                 ? QApplication::focusWidget()->metaObject()->className()
                                                 : "nothing");
    }

    TEST_F(OverlayTest, barrierAndEscapeDismissOnlyWhenAllowed)
    {
        auto *dialog = new Dialog;
        dialog->setTitle(u"Title"_s);
        TaskProbe result(dialog->result());
        dialog->open(window.get());
        // The dialog widget spans the window and its visible surface sits inside it, so a click at
        // (5, 5) hits the barrier.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(TestWait::until([&] { return result.done(); }));
        // An invalid QVariant tells a dismissal apart from an action, whose value could itself be
        // false.
        EXPECT_FALSE(result.result().isValid());

        auto *modal = new Dialog;
        modal->setTitle(u"Must answer"_s);
        modal->setBarrierDismissible(false);
        Button *ok = modal->addAction(u"OK"_s, u"ok"_s);
        TaskProbe answer(modal->result());
        modal->open(window.get());
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(modal, Qt::Key_Escape);
        // Neither the click outside nor Escape may have started closing it; the button is the way
        // out.
        EXPECT_EQ(modal->state(), Overlay::State::open);
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(TestWait::until([&] { return answer.done(); }));
        EXPECT_EQ(answer.result().toString(), u"ok"_s);
    }

    TEST_F(OverlayTest, escapeClosesOnlyTheTopOverlayAndTabStaysInside)
    {
        auto *sheet = new SideSheet;
        sheet->setContent(block(300, 200));
        sheet->open(window.get());
        auto *dialog = new Dialog;
        dialog->setTitle(u"On top"_s);
        dialog->addAction(u"One"_s, 1);
        dialog->addAction(u"Two"_s, 2);
        dialog->open(window.get());

        // Six presses with two actions force the focus to wrap around, which is where it could
        // escape to the sheet or the window below.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(QApplication::focusWidget());
            EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << "focus left the dialog";
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // One Escape takes away the dialog alone; the sheet becomes the top overlay again and
        // stays open.
        ASSERT_TRUE(TestWait::until([&] { return OverlayHost::of(window.get())->topOverlay() == sheet; }));
        EXPECT_EQ(sheet->state(), Overlay::State::open);
    }

    TEST_F(OverlayTest, sideSheetWidthFollowsItsContentUpToTheLimit)
    {
        auto *wide = new SideSheet;
        wide->setContent(block(500, 100));
        wide->open(window.get());
        // The content asks for 500, but the default limit is 360.
        EXPECT_EQ(wide->surface()->width(), 360);
        EXPECT_EQ(wide->surface()->geometry().right(), window->width() - 1);
        EXPECT_EQ(wide->surface()->height(), window->height());
        wide->dismiss();

        auto *narrow = new SideSheet;
        narrow->setContent(block(240, 100));
        narrow->open(window.get());
        EXPECT_EQ(narrow->surface()->width(), 240);
        narrow->dismiss();

        auto *unbounded = new SideSheet;
        // Zero lifts the limit, so the content's width of 500 applies until the window itself is
        // narrower.
        unbounded->setMaximumSheetWidth(0);
        unbounded->setContent(block(500, 100));
        unbounded->open(window.get());
        EXPECT_EQ(unbounded->surface()->width(), 500);
        window->resize(400, 300);
        ASSERT_TRUE(TestWait::until([&] { return unbounded->width() == 400; }));
        EXPECT_EQ(unbounded->surface()->width(), 400) << "never wider than the window";
    }

    TEST_F(OverlayTest, sideSheetSlidesInByItsOwnWidth)
    {
        // Needs real animation time, because the start of the slide is examined as well as its
        // end.
        Motion::setDurationScale(1.0);
        auto *sheet = new SideSheet;
        sheet->setContent(block(200, 100));
        sheet->setEnterDuration(std::chrono::milliseconds(200));
        sheet->open(window.get());
        // Right after opening, the surface is at its final x of 600 or further right, never
        // already past it.
        EXPECT_GE(sheet->surface()->x(), window->width() - 200);
        ASSERT_TRUE(TestWait::until([&] { return sheet->state() == Overlay::State::open; }));
        EXPECT_EQ(sheet->surface()->x(), window->width() - 200);
    }

    TEST_F(OverlayTest, bottomSheetHeightIsLimitedAndDragClosesIt)
    {
        auto *tall = new BottomSheet;
        tall->setContent(block(300, 1000));
        tall->open(window.get());
        // At most nine sixteenths of the window: 600 * 9 / 16 is 337 in whole numbers, although
        // the content wants 1000.
        EXPECT_EQ(tall->surface()->height(), 600 * 9 / 16);
        EXPECT_EQ(tall->surface()->geometry().bottom(), 599);
        // Changed while the sheet is open, and the new height must apply at once: the full 600 of
        // the window, still short of the content.
        tall->setScrollControlled(true);
        EXPECT_EQ(tall->surface()->height(), 600);
        tall->dismiss();

        auto *sheet = new BottomSheet;
        sheet->setContent(block(300, 200));
        TaskProbe result(sheet->result());
        sheet->open(window.get());
        QWidget *surface = sheet->surface();
        // Near the top edge in the middle, where the sheet is taken hold of for dragging.
        const QPoint grip(surface->width() / 2, 10);
        // A short drag settles back open.
        QTest::mousePress(surface, Qt::LeftButton, {}, grip);
        // Thirty pixels is too little to close the sheet.
        QTest::mouseMove(surface, grip + QPoint(0, 30));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, grip + QPoint(0, 30));
        // Both conditions are needed: the state may read open while the sheet is still sliding
        // back, and the next drag should start from rest.
        ASSERT_TRUE(
            TestWait::until([&] { return sheet->state() == Overlay::State::open && sheet->progress() == 1.0; }));
        // A long one closes it.
        QTest::mousePress(surface, Qt::LeftButton, {}, grip);
        // Half the sheet's height is enough to close it on release.
        QTest::mouseMove(surface, grip + QPoint(0, surface->height() / 2));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, grip + QPoint(0, surface->height() / 2));
        ASSERT_TRUE(TestWait::until([&] { return result.done(); }));
    }

    TEST_F(OverlayTest, anOverlayDestroyedWhileOpenStillAnswers)
    {
        auto *dialog = new Dialog;
        TaskProbe result(dialog->result());
        dialog->open(window.get());
        // Destroys the window with the dialog still open in it. Code waiting for the answer must
        // be released with an invalid value and not wait forever; the dialog pointer is dead from
        // here on.
        window.reset();
        ASSERT_TRUE(TestWait::until([&] { return result.done(); }));
        EXPECT_FALSE(result.result().isValid());
    }

    TEST_F(OverlayTest, menuRunsTheChosenItemAfterClosing)
    {
        auto *anchor = new Button(u"More"_s, ButtonVariant::text, window.get());
        anchor->move(20, 80);
        anchor->show();
        int ran = 0;
        auto *menu = new PopupMenu;
        menu->addItem(u"Update"_s, Icon::sync, [&] { ++ran; });
        // Adding 100 makes a wrongly run callback show: the count could then never be the 1
        // awaited below.
        menu->addItem(MenuItem { u"Disabled"_s, std::nullopt, [&] { ran += 100; }, false, false });
        menu->addSeparator();
        menu->addItem(MenuItem { u"Delete"_s, Icon::delete_, {}, true, true });
        TaskProbe result(menu->result());
        menu->popup(anchor);
        // The separator isn't counted as an item.
        EXPECT_EQ(menu->count(), 3);
        // QRect::bottomLeft() is the last row inside the button, so adding 5 leaves a gap of 4
        // pixels below it.
        EXPECT_EQ(menu->surface()->geometry().topLeft(), anchor->geometry().bottomLeft() + QPoint(0, 5));

        // The buttons are named by item index, so this is the second item.
        auto *disabled = menu->findChild<QWidget *>(u"menuItem1Button"_s);
        QTest::mouseClick(disabled, Qt::LeftButton);
        // A click on a disabled item must neither run it nor close the menu.
        EXPECT_EQ(menu->state(), Overlay::State::open);
        QTest::mouseClick(menu->findChild<QWidget *>(u"menuItem0Button"_s), Qt::LeftButton);
        // Waits for the result and the callback together, so the test doesn't depend on which
        // comes first.
        ASSERT_TRUE(TestWait::until([&] { return result.done() && ran == 1; }));
        // The menu answers with the index of the chosen item.
        EXPECT_EQ(result.result().toInt(), 0);
    }
}
