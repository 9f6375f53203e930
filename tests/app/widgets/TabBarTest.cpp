/*
 * Checks a three-entry segmented tab bar: its geometry, taps and thumb drags, mirroring,
 * accessibility tree and thumb animation. The bar reports a chosen value but does not select it,
 * so tests hand it back through setSelectedValue as a caller would. Entry index, in the order
 * given, and screen index, counted from the left, differ in right-to-left layout. Pointer input
 * comes either as mouse events or through the bar's gesture methods.
 */
#include "AppWidgetTest.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "motion/Spring.h"
#include "widgets/CommonTabBar.h"

using namespace Qt::StringLiterals;

namespace
{
    class TabBarTest : public AppWidgetTest
    {
    protected:
        // At the default width of 301, two separators of one pixel leave 299 pixels for three
        // segments. The selected value need not match an entry. The window owns the bar, and tests
        // that call this in a loop delete it between passes.
        CommonTabBar *make(const QVariant &selected, int width = 301, Qt::LayoutDirection direction = Qt::LeftToRight)
        {
            bar = new CommonTabBar(
                { { u"rule"_s, u"Rule"_s }, { u"global"_s, u"Global"_s }, { u"direct"_s, u"Direct"_s } }, selected,
                [this](const QVariant &value) { reported.append(value.toString()); }, Qt::white, {}, window.get());
            bar->setLayoutDirection(direction);
            bar->setGeometry(0, 0, width, 40);
            bar->show();
            return bar;
        }

        // Counts from the left in both layout directions, so which entry lies there depends on the
        // direction.
        QPointF centreOf(int screenIndex) const { return bar->segmentRect(screenIndex).center(); }

        void mouse(QEvent::Type type, const QPointF &pos, Qt::MouseButtons buttons)
        {
            QMouseEvent event(type, pos, bar->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(bar, &event);
        }

        CommonTabBar *bar = nullptr;
        QStringList reported;
    };

    // Segments are (301 - 2) / 3, about 99.67 wide. The second starts one separator later, at
    // about 100.67, and the third ends on 301 with no rounding gap.
    TEST_F(TabBarTest, threeSegmentsShareA301PixelRow)
    {
        make(u"rule"_s);
        EXPECT_NEAR(bar->currentSegmentWidth(), 299.0 / 3, 1e-9);
        EXPECT_NEAR(bar->segmentRect(2).right(), 301.0, 1e-9);
        EXPECT_NEAR(bar->segmentRect(1).left(), 299.0 / 3 + 1, 1e-9);
    }

    // Children of the accessibility tree keep the entry order in both directions; just their boxes
    // on screen are mirrored.
    TEST_F(TabBarTest, screenReadersSeeTabsWithTheirSelectionAndCanPressThem)
    {
        for (const auto direction : { Qt::LeftToRight, Qt::RightToLeft }) {
            SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
            reported.clear();
            make(u"global"_s, 301, direction);
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(bar);
            ASSERT_TRUE(list);
            EXPECT_EQ(list->role(), QAccessible::PageTabList);
            ASSERT_EQ(list->childCount(), 3);

            // What a reader announces: the tab's name, that it is a tab, and whether it is selected.
            const QStringList names { u"Rule"_s, u"Global"_s, u"Direct"_s };
            for (int i = 0; i < 3; ++i) {
                QAccessibleInterface *tab = list->child(i);
                ASSERT_TRUE(tab);
                EXPECT_EQ(tab->text(QAccessible::Name), names[i]);
                EXPECT_EQ(tab->role(), QAccessible::PageTab);
                EXPECT_TRUE(tab->state().selectable);
                EXPECT_EQ(tab->state().selected, i == 1) << i;
                EXPECT_EQ(tab->parent(), list);
                EXPECT_EQ(list->indexOfChild(tab), i);
                EXPECT_EQ(list->child(i), tab); // the same interface each time
                // Its box is the segment's on screen, mirrored in right-to-left.
                const int screen = direction == Qt::LeftToRight ? i : 2 - i;
                // Looks the tab up by screen coordinates, which must lead back to the same
                // interface. In right-to-left, entry 0 is found at screen segment 2.
                EXPECT_EQ(list->childAt(bar->mapToGlobal(centreOf(screen).toPoint()).x(),
                              bar->mapToGlobal(centreOf(screen).toPoint()).y()),
                    tab);
            }

            // Pressing a tab is a tap: the choice goes to the caller, who passes it back.
            auto *action = list->child(2)->actionInterface();
            ASSERT_TRUE(action);
            EXPECT_EQ(action->actionNames(), QStringList { QAccessibleActionInterface::pressAction() });
            action->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_EQ(reported, QStringList { u"direct"_s });
            EXPECT_TRUE(list->child(1)->state().selected); // not selected until the caller says so
            bar->setSelectedValue(u"direct"_s);
            EXPECT_FALSE(list->child(1)->state().selected);
            EXPECT_TRUE(list->child(2)->state().selected);
            // Pressing the selected tab reports nothing.
            action->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_EQ(reported.size(), 1);
            // The next pass builds its own bar, so this one must not stay behind in the window.
            delete bar;
            bar = nullptr;
        }
    }

    // The row needs count times label plus 20, with a pixel between neighbours. That total is held
    // between min and max and shared out again. For 10, 2, 101, 500: 2 × 30 + 1 = 61 is raised to
    // 101, and (101 - 1) / 2 = 50.
    TEST(TabBarWidthTest, widestLabelPlusTwentyWithinTheRoomLeft)
    {
        struct Case
        {
            double widest;
            int count;
            double min;
            double max;
            double expected;
        };
        // A label of 40 gives 60 when no limit binds. With both limits at 301 the segments stretch
        // to 299 / 3, and a label of 400 is cut to the same width. A single segment has no
        // separator, so zero room gives 0.
        for (const Case &c : { Case { 40, 3, 301, 301, 299.0 / 3 }, Case { 40, 3, 0, 1000, 60 },
                 Case { 400, 3, 0, 301, 299.0 / 3 }, Case { 10, 2, 101, 500, 50 }, Case { 10, 1, 0, 0, 0 } })
            EXPECT_NEAR(CommonTabBar::segmentWidth(c.widest, c.count, c.min, c.max), c.expected, 1e-9) << c.widest;
    }

    // The limit is the straight distance to the box, so a corner counts both axes. At y = 80 the
    // point is exactly 50 below and still near; 81 is too far. The point (330, 60) is 30 off both
    // ways, and 900 + 900 stays under 2500.
    TEST(TabBarWidthTest, draggedTooFarIsMoreThanFiftyPixelsOutside)
    {
        const QSizeF box(300, 30);
        EXPECT_FALSE(CommonTabBar::hasDraggedTooFar({ 150, 15 }, box));
        EXPECT_FALSE(CommonTabBar::hasDraggedTooFar({ 150, 80 }, box));
        EXPECT_TRUE(CommonTabBar::hasDraggedTooFar({ 150, 81 }, box));
        EXPECT_TRUE(CommonTabBar::hasDraggedTooFar({ -51, 15 }, box));
        EXPECT_TRUE(CommonTabBar::hasDraggedTooFar({ 340, 70 }, box)); // 40² + 40² > 2500
        EXPECT_FALSE(CommonTabBar::hasDraggedTooFar({ 330, 60 }, box));
    }

    // A segment's right edge belongs to it, and the separator beyond goes to the next segment on
    // the right, in both layouts. So x = w is still the first, w + 0.5 is the second, and 2w + 1,
    // where the second ends, is still the second.
    TEST_F(TabBarTest, positionsMapToSegmentsAndEdgesCountLeft)
    {
        make(u"rule"_s);
        const double w = bar->currentSegmentWidth();
        struct Case
        {
            double x;
            QString ltr;
            QString rtl;
        };
        // Positions outside the row, -40 and 900, fall to the end segments. Right-to-left swaps
        // rule and direct while the middle entry stays.
        for (const Case &c : { Case { -40, u"rule"_s, u"direct"_s }, Case { 0, u"rule"_s, u"direct"_s },
                 Case { w, u"rule"_s, u"direct"_s }, Case { w + 0.5, u"global"_s, u"global"_s },
                 Case { 2 * w + 1, u"global"_s, u"global"_s }, Case { 2 * w + 1.5, u"direct"_s, u"rule"_s },
                 Case { 900, u"direct"_s, u"rule"_s } }) {
            bar->setLayoutDirection(Qt::LeftToRight);
            EXPECT_EQ(bar->segmentForXPosition(c.x).toString(), c.ltr) << c.x;
            bar->setLayoutDirection(Qt::RightToLeft);
            EXPECT_EQ(bar->segmentForXPosition(c.x).toString(), c.rtl) << c.x;
        }
    }

    // The thumb reaches one pixel past its segment on both sides to hide the separators. At the
    // ends that pixel lies outside the row: for screen segment 0 its left edge is -1.
    TEST_F(TabBarTest, thumbCoversTheHighlightedSegmentAndBothSeparators)
    {
        for (const auto direction : { Qt::LeftToRight, Qt::RightToLeft }) {
            make(u"rule"_s, 301, direction);
            const QList<QString> values { u"rule"_s, u"global"_s, u"direct"_s };
            for (int i = 0; i < 3; ++i) {
                bar->setSelectedValue(values[i]);
                const int screen = direction == Qt::RightToLeft ? 2 - i : i;
                const auto thumb = bar->thumbRect();
                ASSERT_TRUE(thumb.has_value());
                EXPECT_EQ(*thumb, bar->segmentRect(screen).adjusted(-1, 0, 1, 0)) << i;
                // Takes the entry index, unlike segmentRect, and answers with the place on screen.
                EXPECT_EQ(bar->segmentLocation(i),
                    screen == 0 ? SegmentLocation::leftmost
                                : (screen == 2 ? SegmentLocation::rightmost : SegmentLocation::inbetween));
            }
            delete bar;
        }
    }

    // In the leftmost segment the left edge stays fixed while the thumb shrinks to 95 percent:
    // about 101.67 becomes 96.58, all taken from the right. Its vertical middle stays put.
    TEST_F(TabBarTest, heldThumbShrinksTowardsItsOuterEdge)
    {
        make(u"rule"_s);
        bar->onDown(centreOf(0));
        const QRectF thumb = *bar->thumbRect();
        const QRectF scaled = *bar->scaledThumbRect();
        EXPECT_DOUBLE_EQ(scaled.left(), thumb.left());
        EXPECT_NEAR(scaled.width(), thumb.width() * 0.95, 1e-9);
        EXPECT_NEAR(scaled.center().y(), thumb.center().y(), 1e-9);
    }

    // No entry has this value. Both optionals must be empty rather than fall back to some segment.
    TEST_F(TabBarTest, selectedValueOutsideTheSegmentsShowsNoThumb)
    {
        make(u"tun"_s);
        EXPECT_FALSE(bar->thumbRect().has_value());
        EXPECT_FALSE(bar->highlightedScreenIndex().has_value());
    }

    TEST_F(TabBarTest, tappingTheSelectedSegmentReportsNothing)
    {
        make(u"global"_s);
        mouse(QEvent::MouseButtonPress, centreOf(1), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, centreOf(1), Qt::NoButton);
        EXPECT_TRUE(reported.isEmpty());
        // This state belongs to one gesture, so it must be empty again after the release.
        EXPECT_FALSE(bar->startedOnSelected().has_value());
    }

    TEST_F(TabBarTest, tappingAnotherSegmentReportsItAndTheCallerMovesTheThumb)
    {
        make(u"rule"_s);
        mouse(QEvent::MouseButtonPress, centreOf(2), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, centreOf(2), Qt::NoButton);
        EXPECT_EQ(reported, QStringList { u"direct"_s });
        // The thumb stays until the caller passes the new value.
        EXPECT_EQ(bar->highlightedValue().toString(), u"rule"_s);
        bar->setSelectedValue(u"direct"_s);
        EXPECT_EQ(bar->highlightedValue().toString(), u"direct"_s);
    }

    // Pressing the selected segment starts a thumb drag at once, before any move. The full size is
    // expected after the tap-up and cancel pair, and nothing is reported because the press stayed
    // on rule.
    TEST_F(TabBarTest, pressingTheSelectedSegmentShrinksThumbAndLabelUntilRelease)
    {
        make(u"rule"_s);
        bar->onDown(centreOf(0));
        EXPECT_TRUE(bar->isThumbDragging());
        EXPECT_DOUBLE_EQ(bar->thumbScale(), 0.95);
        EXPECT_DOUBLE_EQ(bar->labelScale(0), 0.95);
        bar->onTapUp(centreOf(0));
        bar->onCancel();
        EXPECT_DOUBLE_EQ(bar->thumbScale(), 1.0);
        EXPECT_DOUBLE_EQ(bar->labelScale(0), 1.0);
        EXPECT_TRUE(reported.isEmpty());
    }

    // A drag that starts on the selected segment carries the highlight along, but the report is
    // held back until release, so passing over global is not announced.
    TEST_F(TabBarTest, draggingTheThumbVisitsEachSegmentAndReportsOnlyTheLast)
    {
        make(u"rule"_s);
        mouse(QEvent::MouseButtonPress, centreOf(0), Qt::LeftButton);
        mouse(QEvent::MouseMove, centreOf(1), Qt::LeftButton);
        EXPECT_EQ(bar->highlightedValue().toString(), u"global"_s);
        EXPECT_EQ(*bar->thumbRect(), bar->segmentRect(1).adjusted(-1, 0, 1, 0));
        // The shrink follows the thumb: label 1 takes it over as label 0 returns to full size.
        EXPECT_DOUBLE_EQ(bar->labelScale(1), 0.95);
        EXPECT_DOUBLE_EQ(bar->labelScale(0), 1.0);
        // The highlighted label takes the heavier face.
        EXPECT_DOUBLE_EQ(bar->labelBoldness(1), 1.0);
        EXPECT_DOUBLE_EQ(bar->labelBoldness(0), 0.0);
        mouse(QEvent::MouseMove, centreOf(2), Qt::LeftButton);
        EXPECT_EQ(bar->highlightedValue().toString(), u"direct"_s);
        EXPECT_TRUE(reported.isEmpty());
        mouse(QEvent::MouseButtonRelease, centreOf(2), Qt::NoButton);
        EXPECT_EQ(reported, QStringList { u"direct"_s });
        EXPECT_DOUBLE_EQ(bar->thumbScale(), 1.0);
    }

    // A dragged thumb has no distance limit: x = -80 is more than 50 pixels outside, yet it still
    // picks the end segment.
    TEST_F(TabBarTest, draggingThumbBeyondTheEndsPinsItToTheEndSegments)
    {
        make(u"global"_s);
        bar->onDown(centreOf(1));
        bar->onUpdate({ -80, 10 });
        EXPECT_EQ(bar->highlightedValue().toString(), u"rule"_s);
        bar->onUpdate({ 900, 10 });
        EXPECT_EQ(bar->highlightedValue().toString(), u"direct"_s);
        // Takes no position, so the value reported is the last one highlighted.
        bar->onEnd();
        EXPECT_EQ(reported, QStringList { u"direct"_s });
    }

    TEST_F(TabBarTest, pressedUnselectedSegmentDimsUntilThePointerLeavesFarBelow)
    {
        make(u"rule"_s);
        mouse(QEvent::MouseButtonPress, centreOf(1), Qt::LeftButton);
        EXPECT_DOUBLE_EQ(bar->labelOpacity(1), 0.2);
        EXPECT_DOUBLE_EQ(bar->labelOpacity(0), 1.0);
        // At 60 pixels under the bottom edge the pointer is past the 50-pixel limit, so the press
        // is given up: the label brightens during the move and the release reports nothing.
        const QPointF below(centreOf(1).x(), bar->height() + 60);
        mouse(QEvent::MouseMove, below, Qt::LeftButton);
        EXPECT_DOUBLE_EQ(bar->labelOpacity(1), 1.0);
        mouse(QEvent::MouseButtonRelease, below, Qt::NoButton);
        EXPECT_TRUE(reported.isEmpty());
        EXPECT_EQ(bar->highlightedValue().toString(), u"rule"_s);
    }

    TEST_F(TabBarTest, rightToLeftDrawsTheFirstEntryRightmostAndAPressThereSelectsIt)
    {
        make(u"global"_s, 301, Qt::RightToLeft);
        EXPECT_EQ(bar->segmentLocation(0), SegmentLocation::rightmost);
        // With a width of 301 this is x = 296, in the rightmost screen segment, which holds entry
        // 0 in this layout.
        const QPointF rightEnd(bar->width() - 5, 10);
        mouse(QEvent::MouseButtonPress, rightEnd, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, rightEnd, Qt::NoButton);
        EXPECT_EQ(reported, QStringList { u"rule"_s });
    }

    TEST_F(TabBarTest, thumbSpringsToANewTargetFromWhereItIs)
    {
        // Full-length motion, so that the thumb can be caught on its way.
        material::Motion::setDurationScale(1.0);
        make(u"rule"_s);
        const QRectF start = *bar->thumbRect();
        bar->setSelectedValue(u"direct"_s);
        auto *spring = bar->thumbController();
        ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
        EXPECT_EQ(*bar->thumbRect(), start);
        // Sets the animation's time by hand, so the midway position does not depend on how fast
        // the test runs.
        spring->setCurrentTime(60);
        const QRectF mid = *bar->thumbRect();
        EXPECT_GT(mid.left(), start.left());
        EXPECT_LT(mid.left(), bar->segmentRect(2).left() - 1);
        // Retargeted mid-flight: the path starts where the thumb is.
        bar->setSelectedValue(u"global"_s);
        EXPECT_EQ(*bar->thumbRect(), mid);
        // Well past the end of the spring. The animation stops, and the thumb must stand exactly
        // on its goal, not just near it.
        spring->setCurrentTime(5000);
        EXPECT_EQ(spring->state(), QAbstractAnimation::Stopped);
        EXPECT_EQ(*bar->thumbRect(), bar->segmentRect(1).adjusted(-1, 0, 1, 0));
    }

    // Critical damping is twice the square root of stiffness times mass. For a mass of 1 that is 2
    // × √503.551 ≈ 44.88, so a change to one constant needs a matching change to the other.
    TEST(TabBarSpringTest, settlesLikeTheCriticallyDampedThumbSpring)
    {
        const material::SpringDescription spring = CommonTabBar::thumbSpring();
        EXPECT_DOUBLE_EQ(spring.stiffness, 503.551);
        EXPECT_DOUBLE_EQ(spring.damping, 44.8799);
        const material::SpringSimulation sim(spring, 0, 1, 0, { 0.001, 0.001 });
        // Critically damped: it never overshoots the target.
        for (double t = 0; t < 1; t += 0.01)
            EXPECT_LE(sim.x(t), 1.0) << t;
        EXPECT_GT(sim.x(0.1), 0.5);
        EXPECT_TRUE(sim.isDone(1.0));
    }
}
