/*
 * Checks dialogs, popups, side and bottom sheets, sheet scaffolds and container transforms, both
 * as pure geometry and as live overlays. The geometry tests call static functions with tables of
 * numbers and need no overlay. The live tests give the window a size, start the task that a show
 * call returns, and wait until the overlay is open or its content is visible. They then close it
 * and wait for the task to finish, because its value is how a caller learns the result. An invalid
 * QVariant means closed without a result.
 */
#include "AppWidgetTest.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroCore>

#include "Wait.h"
#include "controls/IconButton.h"
#include "navigation/PageStack.h"
#include "overlays/BottomSheet.h"
#include "overlays/OverlayHost.h"
#include "overlays/OverlaySurface.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonDialog.h"
#include "widgets/CommonPopup.h"
#include "widgets/ModalSideSheet.h"
#include "widgets/OpenContainer.h"

using namespace Qt::StringLiterals;

namespace
{
    /// A content widget of a fixed wanted size.
    QWidget *sizedContent(int width, int height, bool expanding = false)
    {
        auto *w = new QLabel(u"content"_s);
        // The minimum size carries the wanted size, since a label's own hint follows its short
        // text. The horizontal policy below is what tells a side sheet whether to use its full
        // width.
        w->setMinimumSize(width, height);
        w->setSizePolicy(expanding ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Preferred);
        return w;
    }

    template <class T> T *topOverlay(QWidget *window)
    {
        material::OverlayHost *host = material::OverlayHost::of(window);
        return host ? qobject_cast<T *>(host->topOverlay()) : nullptr;
    }

    class SheetsDialogsTest : public AppWidgetTest
    {
    protected:
        // Sizes are applied through the window system, so the helper waits until the window really
        // has them; the expected geometries depend on the exact numbers.
        void resizeWindow(int w, int h)
        {
            window->resize(w, h);
            ASSERT_TRUE(TestWait::until([&] { return window->width() == w && window->height() == h; }));
        }

        /// Runs a task to its end from the event loop; the value lands in `out`.
        template <class T> void start(QCoro::Task<T> task, std::optional<T> &out, bool &done)
        {
            // The window is the context object: if it goes first, the callback is not run. The
            // callback holds references, so out and done must live until the task has finished.
            QCoro::connect(std::move(task), window.get(), [&out, &done](const T &value) {
                // Stored before done is set, so a test that has seen done may read the value.
                out = value;
                done = true;
            });
        }
    };

    struct DialogBoxCase
    {
        QSizeF view;
        // The height the content asks for; the width is not asked for but follows from the view.
        int wanted;
        QSize box;
    };

    // The cases fit this rule: width is the smaller of 300 and view width - 40; height is the
    // smallest of the wanted height, 500 and view height - 40; neither goes below 0. For a view of
    // 1000 x 520 and 600 wanted, that is 300 wide and min(600, 500, 480) = 480 high.
    TEST_F(SheetsDialogsTest, dialogContentBoxFollowsTheView)
    {
        const std::vector<DialogBoxCase> cases {
            { { 800, 600 }, 1000, { 300, 500 } }, // both limits
            { { 300, 400 }, 1000, { 260, 360 } }, // 40 less than a small view
            { { 800, 600 }, 120, { 300, 120 } }, // short content keeps its height
            { { 340, 540 }, 600, { 300, 500 } }, // exactly at the limits
            { { 1000, 520 }, 600, { 300, 480 } }, { { 30, 20 }, 50, { 0, 0 } }, // never negative
        };
        for (const DialogBoxCase &c : cases) {
            EXPECT_EQ(CommonDialog::contentBoxSize(c.view, c.wanted), c.box)
                << c.view.width() << "x" << c.view.height() << " wanted " << c.wanted;
        }
    }

    TEST_F(SheetsDialogsTest, shownDialogScrollsItsContentWithinTheBox)
    {
        resizeWindow(320, 300);
        auto *dialog = new CommonDialog(u"Title"_s, sizedContent(100, 900), {}, QMargins(8, 16, 8, 16));
        std::optional<QVariant> result;
        bool done = false;
        start(showCommonDialog(window.get(), dialog), result, done);
        ASSERT_TRUE(
            TestWait::until([&] { return dialog->isOpen() && dialog->state() == material::Overlay::State::open; }));
        // The window is 320 x 300, so the box is 320 - 40 by 300 - 40. The content is 900 high and
        // has to scroll, and the dialog's margins do not make the scroll area smaller.
        EXPECT_EQ(dialog->scrollArea()->size(), QSize(280, 260));
        EXPECT_EQ(dialog->barrierColor(), QColor::fromRgba(CommonDialog::barrierRgba));
        dialog->dismiss();
        ASSERT_TRUE(TestWait::until([&] { return done; }));
        // The task completes on dismissal too, but with an invalid QVariant, so a caller can tell
        // this from a chosen value.
        EXPECT_FALSE(result->isValid());
    }

    struct ClampCase
    {
        // The point at which the popup's top right corner should lie, in window coordinates; the
        // expected value is the top left corner after clamping.
        QPointF offset;
        QSizeF child;
        QPointF topLeft;
    };

    // The cases fit x = offset x - child width, held between 0 and 800 - child width - 16, and y =
    // offset y, held between 0 and 600 - child height - 16. For 790 and a width of 200, 590 is cut
    // to 584. When the child is too big, the upper bound turns negative and 0 wins, so the left or
    // top edge stays visible.
    TEST_F(SheetsDialogsTest, popupPlacementClampsToTheWindowEdges)
    {
        const QSizeF space(800, 600);
        const std::vector<ClampCase> cases {
            { { 500, 100 }, { 200, 100 }, { 300, 100 } }, // right edge at the anchor
            { { 790, 100 }, { 200, 100 }, { 584, 100 } }, // 16 px from the right edge
            { { 500, 560 }, { 200, 100 }, { 300, 484 } }, // 16 px from the bottom edge
            { { 100, 50 }, { 200, 100 }, { 0, 50 } }, // near the left edge: x = 0
            { { 500, -20 }, { 200, 100 }, { 300, 0 } }, // above the window: y = 0
            { { 500, 100 }, { 900, 100 }, { 0, 100 } }, // wider than the window: pinned left
            { { 500, 100 }, { 200, 700 }, { 300, 0 } }, // taller than the window: pinned top
            { { 784, 484 }, { 784, 584 }, { 0, 0 } }, // exactly fits the clamp range
        };
        for (const ClampCase &c : cases) {
            EXPECT_EQ(OverflowAwareLayout::place(c.offset, c.child, space), c.topLeft)
                << c.offset.x() << "," << c.offset.y() << " child " << c.child.width() << "x" << c.child.height();
        }
    }

    TEST_F(SheetsDialogsTest, popupOpensAtItsTargetAndFollowsItOnResize)
    {
        resizeWindow(800, 600);
        auto *layout = new QHBoxLayout(window.get());
        // The stretch pushes the box to the right edge of the window, where the clamping matters.
        layout->addStretch(1);
        CommonPopupBox::Open opener;
        auto *box = new CommonPopupBox(
            [&opener](CommonPopupBox::Open open) {
                // The builder is handed the function that opens the popup. Keeping a copy lets the
                // test open it without a click on the button.
                opener = open;
                return new material::IconButton(material::Icon::moreVert);
            },
            [] {
                return new CommonPopupMenu(
                    { PopupMenuItemData { u"Edit"_s, Callback<void()>([] {}), std::nullopt, false, {} },
                        PopupMenuItemData { u"Delete"_s, Callback<void()>([] {}), std::nullopt, true, {} } });
            });
        layout->addWidget(box, 0, Qt::AlignTop);
        ASSERT_TRUE(TestWait::until([&] { return box->isVisible() && box->target()->isVisible(); }));
        opener({});
        ASSERT_TRUE(
            TestWait::until([&] { return box->isOpen() && box->route()->state() == material::Overlay::State::open; }));
        CommonPopupRoute *route = box->route();
        // Taken in window coordinates, the same system as the surface geometry it is compared
        // with.
        const QPointF anchor = box->target()->mapTo(window.get(), QPoint(0, 0));
        const QRect geometry = route->surface()->geometry();
        // The expected place comes from the tested placement function, fed with the popup's real
        // size, so the check does not depend on fonts or on the height of the entries.
        const QPointF expected = OverflowAwareLayout::place(
            anchor + CommonPopupRoute::anchorShift, QSizeF(geometry.size()), QSizeF(window->size()));
        EXPECT_EQ(geometry.topLeft(), expected.toPoint());
        // The target sits at the right edge: the popup keeps 16 px from it.
        EXPECT_LE(geometry.right() + 1, window->width() - 16);

        resizeWindow(600, 500);
        // The popup stays open during the resize and is placed again. QRect::right() is left +
        // width - 1, so adding 1 gives the outer edge, which may be at most 584 here.
        ASSERT_TRUE(TestWait::until([&] { return route->surface()->geometry().right() + 1 <= 600 - 16; }));

        // Pressing an entry closes the popup.
        auto *entry = route->findChild<QAbstractButton *>(u"popupMenuEntry0Button"_s);
        ASSERT_NE(entry, nullptr);
        entry->click();
        ASSERT_TRUE(TestWait::until([&] { return !box->isOpen(); }));
    }

    TEST_F(SheetsDialogsTest, popupMenuEntriesSubMenusAndDisabledEntries)
    {
        int pressed = 0;
        // Has no action of its own, but its sub-items keep it enabled; a click opens them instead
        // of running a callback.
        PopupMenuItemData nested { u"Sort"_s, {}, std::nullopt, false,
            { PopupMenuItemData {
                u"By name"_s, Callback<void()>([&pressed] { ++pressed; }), std::nullopt, false, {} } } };
        auto *menu = new CommonPopupMenu({ PopupMenuItemData { u"Inert"_s, {}, std::nullopt, false, {} }, nested });
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(menu);
        CommonPopupMenuLevel *level = menu->rootLevel();
        ASSERT_EQ(level->entries().size(), 2);
        // No action and no sub-items: faded and does nothing.
        EXPECT_FALSE(level->entries()[0]->isEnabled());
        // One divider between the two entries, none after the last.
        EXPECT_EQ(level->itemList()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 3);

        // Only swaps what the level shows: the sub menu opens inside the same level, and the back
        // button returns to the entries.
        level->entries()[1]->click();
        EXPECT_TRUE(level->isShowingSubMenu());
        EXPECT_EQ(level->subMenuTitle(), u"Sort"_s);
        ASSERT_NE(level->subLevel(), nullptr);
        auto *back = level->findChild<QAbstractButton *>(u"popupSubMenuBackButton"_s);
        ASSERT_NE(back, nullptr);
        back->click();
        EXPECT_FALSE(level->isShowingSubMenu());
        // Going into the sub menu and back out must not run the action of the entry inside it.
        EXPECT_EQ(pressed, 0);
    }

    TEST_F(SheetsDialogsTest, sideSheetGeometryFollowsTheRouteValue)
    {
        // The left edge is window width - sheet width * value: at 0 the sheet lies just outside at
        // 1000, at 1 it is fully in at 1000 - 300 = 700.
        EXPECT_DOUBLE_EQ(ModalSideSheet::sheetLeft(1000, 300, 0), 1000);
        EXPECT_DOUBLE_EQ(ModalSideSheet::sheetLeft(1000, 300, 1), 700);
        // The position curve (0, 0) (0, 1) runs ahead of the linear value.
        EXPECT_GT(ModalSideSheet::positionCurve(0.5), 0.5);
        EXPECT_LT(ModalSideSheet::barrierCurve(0.05), 0.1);
        EXPECT_DOUBLE_EQ(ModalSideSheet::barrierCurve(1), 1);
    }

    struct SideSheetWidthCase
    {
        qreal maxWidth;
        bool expanding;
        int contentWidth;
        int expected;
    };

    // Expanding content takes the maximum width, other content its own width up to that maximum.
    // Without a limit, the window's 800 px bound expanding content.
    TEST_F(SheetsDialogsTest, sideSheetWidthAndPlacement)
    {
        resizeWindow(800, 500);
        const std::vector<SideSheetWidthCase> cases {
            { 360, false, 200, 200 }, // narrower than the maximum: its own width
            { 360, true, 200, 360 }, // expanding content takes the maximum
            { 360, false, 500, 360 }, // never wider than the maximum
            { ModalSideSheet::unbounded, true, 200, 800 }, // no limit: the window
            { ModalSideSheet::unbounded, false, 450, 450 },
        };
        for (const SideSheetWidthCase &c : cases) {
            auto *sheet = new ModalSideSheet;
            sheet->setMaximumSheetWidth(c.maxWidth);
            sheet->setContent(sizedContent(c.contentWidth, 100, c.expanding));
            sheet->open(window.get());
            ASSERT_TRUE(TestWait::until([&] { return sheet->state() == material::Overlay::State::open; }));
            // The sheet sits against the right edge at full height: an expected width of 360 gives
            // x = 800 - 360 = 440.
            EXPECT_EQ(sheet->surface()->geometry(), QRect(800 - c.expected, 0, c.expected, 500)) << c.contentWidth;
            QPointer<ModalSideSheet> guard(sheet);
            sheet->dismiss();
            // A dismissed sheet deletes itself once it has closed. Waiting for that keeps it from
            // lying over the sheet of the next case.
            ASSERT_TRUE(TestWait::until([&] { return guard.isNull(); }));
        }
    }

    TEST_F(SheetsDialogsTest, tappingOutsideTheSideSheetClosesItWithoutResult)
    {
        resizeWindow(800, 500);
        // The callback answers whether the view counts as mobile; false leads to a side sheet.
        AdaptivePresenter desktop([] { return false; });
        std::optional<QVariant> result;
        bool done = false;
        start(desktop.showSheet(window.get(), [](QWidget *) { return sizedContent(200, 100); }), result, done);
        // Can be read without a wait, because the show call opens the sheet before the task first
        // suspends.
        auto *sheet = qobject_cast<ModalSideSheet *>(desktop.lastOpened());
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return sheet->state() == material::Overlay::State::open; }));
        // The value is in ARGB order: black with alpha 0x8A, which is 138 of 255 or about 54 %.
        EXPECT_EQ(sheet->barrierColor(), QColor::fromRgba(0x8A000000));
        // The 200 px sheet covers x from 600 to 799, so x = 100 hits the barrier. The overlay
        // widget itself takes the click, as it also covers the area beside its surface.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(100, 100));
        ASSERT_TRUE(TestWait::until([&] { return done; }));
        EXPECT_FALSE(result->isValid());
    }

    struct PresentationCase
    {
        const char *name;
        bool mobile;
        bool extend;
        bool forcePage;
        SheetType expected;
    };

    // A plain sheet becomes a bottom sheet on mobile and a side sheet on desktop. An extended one
    // becomes a page on mobile, and on desktop a side sheet unless forcePage is set. Each case
    // then closes from inside, so all three presentations must return their value in the same way.
    TEST_F(SheetsDialogsTest, presentationByViewMode)
    {
        resizeWindow(800, 500);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *stack = new material::PageStack;
        auto *home = new QLabel(u"home"_s);
        stack->push(home, material::PageTransition::none);
        layout->addWidget(stack);
        ASSERT_TRUE(TestWait::until([&] { return home->isVisible(); }));

        const std::vector<PresentationCase> cases {
            { "sheet, mobile", true, false, false, SheetType::bottomSheet },
            { "sheet, desktop", false, false, false, SheetType::sideSheet },
            { "extend, mobile", true, true, false, SheetType::page },
            { "extend, desktop", false, true, false, SheetType::sideSheet },
            { "extend, desktop, forcePage", false, true, true, SheetType::page },
        };
        for (const PresentationCase &c : cases) {
            AdaptivePresenter presenter([mobile = c.mobile] { return mobile; });
            // Filled when the presenter calls the builder. It turns null if the content is
            // deleted, so the wait below never touches a dead widget.
            QPointer<QWidget> built;
            auto builder = [&built](QWidget *) {
                built = sizedContent(200, 100);
                return built.data();
            };
            std::optional<QVariant> result;
            bool done = false;
            if (c.extend) {
                ExtendProps props;
                props.forcePage = c.forcePage;
                start(presenter.showExtend(home, builder, props), result, done);
            } else {
                start(presenter.showSheet(home, builder), result, done);
            }
            ASSERT_TRUE(TestWait::until([&] { return built && built->isVisible(); })) << c.name;
            // Looked up from the content itself, the way content finds out how it is being
            // presented.
            const SheetProvider *provider = SheetProvider::of(built);
            ASSERT_NE(provider, nullptr) << c.name;
            EXPECT_EQ(provider->type(), c.expected) << c.name;
            if (c.expected == SheetType::bottomSheet) {
                EXPECT_NE(qobject_cast<material::BottomSheet *>(presenter.lastOpened()), nullptr) << c.name;
            }
            if (c.expected == SheetType::page) {
                EXPECT_EQ(stack->currentPage(), presenter.lastOpened()) << c.name;
            }
            // The content need not know what holds it: the same call closes a sheet or pops a page
            // and hands the value to the waiting task.
            safeNestedPop(built, u"done"_s);
            ASSERT_TRUE(TestWait::until([&] { return done; })) << c.name;
            EXPECT_EQ(result->toString(), u"done"_s) << c.name;
            // The next case needs the stack back at the home page alone; a pop still in transition
            // would get in its way.
            ASSERT_TRUE(TestWait::until([&] { return !stack->isTransitioning() && stack->depth() == 1; })) << c.name;
        }
    }

    // Without actions, the close button goes to the right and is the only entry among the action
    // buttons. With actions, it moves to the leading side and the right side is left to them.
    TEST_F(SheetsDialogsTest, sheetScaffoldPlacesItsCloseButton)
    {
        resizeWindow(800, 500);
        AdaptivePresenter desktop([] { return false; });
        for (const bool withActions : { false, true }) {
            QPointer<AdaptiveSheetScaffold> scaffold;
            std::optional<QVariant> result;
            bool done = false;
            start(desktop.showSheet(window.get(),
                      [&](QWidget *) {
                          AdaptiveSheetScaffold::Options options;
                          options.title = u"Edit"_s;
                          if (withActions)
                              options.actions.append(IconButtonData { 0xe567, Callback<void()>([] {}) });
                          scaffold = new AdaptiveSheetScaffold(new QLabel(u"body"_s), options);
                          return scaffold.data();
                      }),
                result, done);
            ASSERT_TRUE(TestWait::until([&] { return scaffold && scaffold->isVisible(); }));
            EXPECT_EQ(scaffold->sheetType(), SheetType::sideSheet);
            EXPECT_TRUE(scaffold->isCloseMode());
            // The list has one entry in both runs, so the object names checked below are what tell
            // the close button from the caller's action.
            EXPECT_EQ(scaffold->isCloseOnRight(), !withActions);
            if (withActions) {
                ASSERT_NE(scaffold->leadingButton(), nullptr);
                EXPECT_EQ(scaffold->leadingButton()->objectName(), u"sheetCloseButton"_s);
                EXPECT_EQ(scaffold->actionButtons().size(), 1);
            } else {
                EXPECT_EQ(scaffold->leadingButton(), nullptr);
                ASSERT_EQ(scaffold->actionButtons().size(), 1);
                EXPECT_EQ(scaffold->actionButtons().front()->objectName(), u"sheetCloseButton"_s);
            }
            auto *close = scaffold->findChild<QAbstractButton *>(u"sheetCloseButton"_s);
            ASSERT_NE(close, nullptr);
            close->click();
            // The callback writes to locals of this loop pass, so the pass may not end before the
            // task does.
            ASSERT_TRUE(TestWait::until([&] { return done; }));
        }
    }

    // With no provider above it, the scaffold falls back to the page type: no close mode and the
    // theme's plain surface colour.
    TEST_F(SheetsDialogsTest, sheetScaffoldOutsideAnySheetIsAPage)
    {
        auto *layout = new QVBoxLayout(window.get());
        auto *scaffold = new AdaptiveSheetScaffold(new QLabel(u"body"_s), { u"Plain"_s, false, {}, {} });
        layout->addWidget(scaffold);
        ASSERT_TRUE(TestWait::until([&] { return scaffold->isVisible(); }));
        EXPECT_EQ(scaffold->sheetType(), SheetType::page);
        EXPECT_FALSE(scaffold->isCloseMode());
        EXPECT_EQ(scaffold->surfaceColor(), QColor::fromRgb(material::Theme::instance().scheme().surface));
        EXPECT_EQ(sheetTopPadding(scaffold), 10);
    }

    TEST_F(SheetsDialogsTest, overlayHeaderTurnsTranslucentOnceScrolledPastSixPixels)
    {
        resizeWindow(400, 700);
        AdaptivePresenter mobile([] { return true; });
        QPointer<AdaptiveSheetScaffold> scaffold;
        QPointer<QScrollArea> scroll;
        std::optional<QVariant> result;
        bool done = false;
        start(mobile.showSheet(window.get(),
                  [&](QWidget *) {
                      scroll = new QScrollArea;
                      scroll->setWidget(sizedContent(200, 2000));
                      // Much lower than the 2000 px content, so there is a scroll range in which
                      // to reach 6 and 7.
                      scroll->setMinimumHeight(300);
                      scaffold = new AdaptiveSheetScaffold(scroll, { u"Quick settings"_s, true, {}, {} });
                      return scaffold.data();
                  }),
            result, done);
        ASSERT_TRUE(TestWait::until([&] { return scaffold && scaffold->isVisible(); }));
        EXPECT_EQ(scaffold->sheetType(), SheetType::bottomSheet);
        // The overlay header lies on top of the content, so content asking from within the
        // scaffold is told to keep 68 px free. The plain scaffold in the test above gives 10.
        EXPECT_EQ(sheetTopPadding(scroll), 68);
        EXPECT_EQ(scaffold->headerBackground().alpha(), 255);
        // First value past the limit. The header has to react during setValue() itself, as no wait
        // follows.
        scroll->verticalScrollBar()->setValue(7);
        EXPECT_TRUE(scaffold->isScrolled());
        // 0x99 is 153 of 255, or 60 % opaque.
        EXPECT_EQ(scaffold->headerBackground().alpha(), 0x99);
        // Exactly 6 still counts as not scrolled, so the limit itself is excluded, and scrolling
        // back undoes the change.
        scroll->verticalScrollBar()->setValue(6);
        EXPECT_FALSE(scaffold->isScrolled());
        safeNestedPop(scaffold);
        ASSERT_TRUE(TestWait::until([&] { return done; }));
    }

    TEST_F(SheetsDialogsTest, nestedPopGoesToTheNestedEditorFirst)
    {
        QVariant seen;
        auto *inner = new QLabel(u"inner"_s);
        SheetProvider outer(SheetType::sideSheet, nullptr);
        // The copy takes over the outer type but has its own pop handler. The search from inner
        // meets it first, so the value goes to this handler and not to the outer sheet.
        std::unique_ptr<SheetProvider> nested(outer.copyWith(inner, [&seen](const QVariant &r) { seen = r; }));
        EXPECT_EQ(nested->type(), SheetType::sideSheet);
        safeNestedPop(inner, 7);
        EXPECT_EQ(seen.toInt(), 7);
    }

    // Forwards, t = 0.3 lies halfway through the fade from 0.2 to 0.4, which gives (0.3 - 0.2) /
    // 0.2 = 0.5. Flipped, the opacity at t equals the forward one at 1 - t: 0.7 gives the value
    // for 0.3, again 0.5, and from 0.8 on the page is invisible.
    TEST(ContainerTransformMotionTest, tweenSequencesOverTheTransition)
    {
        struct Point
        {
            qreal t;
            qreal page;
            qreal flippedPage;
        };
        // Forwards: invisible for 20 %, fading in up to 40 %, then opaque.
        // Flipped: the segments in reverse order with their tweens reversed.
        const std::vector<Point> points { { 0.0, 0.0, 1.0 }, { 0.1, 0.0, 1.0 }, { 0.2, 0.0, 1.0 }, { 0.3, 0.5, 1.0 },
            { 0.4, 1.0, 1.0 }, { 0.7, 1.0, 0.5 }, { 0.8, 1.0, 0.0 }, { 1.0, 1.0, 0.0 } };
        for (const Point &p : points) {
            // Compared with a tolerance because fractions such as 0.3 and 0.2 have no exact binary
            // form.
            EXPECT_NEAR(ContainerTransformMotion::pageOpacity(p.t), p.page, 1e-9) << p.t;
            EXPECT_NEAR(ContainerTransformMotion::pageOpacity(p.t, true), p.flippedPage, 1e-9) << p.t;
            EXPECT_DOUBLE_EQ(ContainerTransformMotion::closedOpacity(p.t), 1.0);
        }
        // The widths are 200 and 400, so a linear motion would be at 300 halfway; the checks at
        // 0.5 measure the easing against that.
        const QRectF begin(10, 100, 200, 50);
        const QRectF end(0, 0, 400, 800);
        EXPECT_EQ(ContainerTransformMotion::rect(begin, end, 0, false), begin);
        EXPECT_EQ(ContainerTransformMotion::rect(begin, end, 1, false), end);
        // Flipping changes only the timing, so the end rectangle is still reached at 1.
        EXPECT_EQ(ContainerTransformMotion::rect(begin, end, 1, true), end);
        // Fast-out-slow-in is past the middle at half time; its flip is short of it.
        EXPECT_GT(ContainerTransformMotion::rect(begin, end, 0.5, false).width(), 300);
        EXPECT_LT(ContainerTransformMotion::rect(begin, end, 0.5, true).width(), 300);
    }

    TEST_F(SheetsDialogsTest, openContainerPushesThePageAndCompletesWithItsResult)
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *stack = new material::PageStack;
        auto *home = new QWidget;
        auto *column = new QVBoxLayout(home);
        auto *row = new QLabel(u"row"_s);
        column->addWidget(row);
        column->addStretch(1);
        stack->push(home, material::PageTransition::none);
        layout->addWidget(stack);
        ASSERT_TRUE(TestWait::until([&] { return row->isVisible(); }));
        auto *page = new QLabel(u"detail"_s);
        std::optional<QVariant> result;
        bool done = false;
        // Only a widget inside the page is passed; the stack that receives the new page is found
        // from it.
        start(OpenContainer::open(row, page), result, done);
        ASSERT_TRUE(TestWait::until([&] { return stack->currentPage() == page; }));
        // The value given to pop() is what the task from open() completes with, so the opener gets
        // it without a separate signal.
        stack->pop(42);
        ASSERT_TRUE(TestWait::until([&] { return done; }));
        EXPECT_EQ(result->toInt(), 42);
    }
}
