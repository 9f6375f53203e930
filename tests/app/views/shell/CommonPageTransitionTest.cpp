/*
 * Checks the sliding page transition and the navigator that pushes pages with it. The transition
 * is tested through its parts: the shadow is painted into an image and its columns are read back,
 * and the curves are sampled at their ends and at the joint. The navigator is tested with a real
 * page stack in a narrow and a wide layout, where a push gives a task that ends with the value of
 * the pop.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "RunTask.h"
#include "manager/appstate/ui/BaseNavigator.h"
#include "motion/Motion.h"
#include "navigation/CommonPageTransition.h"
#include "navigation/PageStack.h"
#include "providers/RuntimeState.h"
#include "providers/StateServices.h"

using namespace Qt::StringLiterals;

namespace
{
    using material::CommonSlide::paintEdgeShadow;

    /// Columns of a transparent image that the shadow painted into.
    QList<int> shadowedColumns(Qt::LayoutDirection direction)
    {
        // The page will cover 100 to 500, which leaves 100 transparent pixels on either side for
        // the shadow to show in.
        QImage image(600, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Opaque black at the page's edge makes the band easy to find by its alpha.
        paintEdgeShadow(painter, QRectF(100, 0, 400, 10), { QColor(0, 0, 0, 255), QColor(0, 0, 0, 0) }, direction);
        painter.end();
        QList<int> columns;
        // The band looks the same from top to bottom, so one row in the middle is enough.
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, 5)) > 0)
                columns.append(x);
        return columns;
    }

    TEST(CommonPageTransitionTest, PageOfFourHundredPixelsGetsATwentyPixelBandOutsideItsLeadingEdge)
    {
        // The shadow is a twentieth of the page's width: 400 / 20 = 20.
        EXPECT_DOUBLE_EQ(material::CommonSlide::shadowWidth(400), 20);
        const QList<int> ltr = shadowedColumns(Qt::LeftToRight);
        ASSERT_FALSE(ltr.isEmpty());
        // Left to right the band fills 80 to 99 and stops just before the page begins at 100.
        EXPECT_EQ(ltr.first(), 100 - 20);
        EXPECT_EQ(ltr.last(), 99);

        // Right to left: the band lies to the page's right.
        const QList<int> rtl = shadowedColumns(Qt::RightToLeft);
        ASSERT_FALSE(rtl.isEmpty());
        EXPECT_GE(rtl.first(), 499);
        EXPECT_LE(rtl.last(), 500 + 20);
    }

    TEST(CommonPageTransitionTest, ShadowSwitchesOnAtHalfAndCurvesRunFromZeroToOne)
    {
        // There is no fade-in: 0.49 gives no colours and 0.5 gives both, from alpha 4 to fully
        // transparent.
        EXPECT_TRUE(material::CommonSlide::shadowColors(0.49).isEmpty());
        const QList<QColor> on = material::CommonSlide::shadowColors(0.5);
        ASSERT_EQ(on.size(), 2);
        EXPECT_EQ(on[0], QColor(0, 0, 0, 4));
        EXPECT_EQ(on[1].alpha(), 0);

        for (const bool reverse : { false, true }) {
            EXPECT_NEAR(material::CommonSlide::primaryValue(0, reverse), 0, 1e-6);
            EXPECT_NEAR(material::CommonSlide::primaryValue(1, reverse), 1, 1e-6);
            EXPECT_NEAR(material::CommonSlide::secondaryValue(0, reverse), 0, 1e-6);
            EXPECT_NEAR(material::CommonSlide::secondaryValue(1, reverse), 1, 1e-6);
        }
        // The two segments meet at (0.198, 0.541); in reverse the curve is flipped.
        EXPECT_NEAR(material::CommonSlide::primaryValue(0.198, false), 0.541, 0.01);
        // With the numbers filled in: the reversed curve at 0.802 has to give 0.459.
        EXPECT_NEAR(material::CommonSlide::primaryValue(1 - 0.198, true), 1 - 0.541, 0.01);
    }

    // The parameter chooses the layout: true for a width of 500, false for 1200.
    class BaseNavigatorTest : public ::testing::TestWithParam<bool>
    {
    };

    TEST_P(BaseNavigatorTest, PushedPageGivesBackItsPopValue)
    {
        // Runs transitions without duration, so a pop does not have to wait for an animation. The
        // scale is global and is put back at the end.
        material::Motion::setDurationScale(0.0);
        StateServices services;
        StateContainer container(services);
        const double width = GetParam() ? 500 : 1200;
        container.notifier(viewSizeProvider).setValue(QSizeF(width, 700));
        material::PageStack stack;
        auto *first = new QWidget;
        (void)stack.push(first, material::PageTransition::none);
        auto *page = new QWidget;
        // The push starts a task that stays open while the page is on the stack; the probe holds
        // it so that the test can pop in between.
        TaskProbe<QVariant> probe(BaseNavigator::push(container, first, page));
        EXPECT_EQ(stack.currentPage(), page);
        stack.pop(42);
        ASSERT_TRUE(probe.wait());
        ASSERT_TRUE(probe.value().has_value());
        EXPECT_EQ(probe.value()->toInt(), 42);

        auto *other = new QWidget;
        TaskProbe<QVariant> second(BaseNavigator::push(container, first, other));
        stack.pop();
        ASSERT_TRUE(second.wait());
        ASSERT_TRUE(second.value().has_value());
        // Two things are told apart here: the probe's value exists because the task ended, and the
        // QVariant inside is invalid because `pop` was given none.
        EXPECT_FALSE(second.value()->isValid());
        material::Motion::setDurationScale(1.0);
    }

    INSTANTIATE_TEST_SUITE_P(Layouts, BaseNavigatorTest, ::testing::Values(true, false));
}
