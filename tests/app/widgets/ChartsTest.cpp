/*
 * Checks the geometry and blending behind a line chart and a ring chart by reading computed
 * points, arcs and values instead of painted pixels. Line data passes through two stages: raw
 * points are scaled into the unit square, then a painter holding a previous and a next list blends
 * them by progress and maps the result to a pixel size. Ring items pass from stored values through
 * a logarithmic blend to arcs separated by gaps. The expected numbers restate the ratios of the
 * painters, so a changed ratio there needs a matching change here.
 */
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "widgets/DonutChart.h"
#include "widgets/LineChart.h"

namespace
{
    // Flattens a path into its raw elements, control points included. QPainterPath stores a
    // quadratic curve as a cubic one, so a single curve adds three entries: two control points and
    // then the end point.
    QList<QPointF> pathPoints(const QPainterPath &path)
    {
        QList<QPointF> points;
        for (int i = 0; i < path.elementCount(); ++i)
            points.append(path.elementAt(i));
        return points;
    }

    // One row of the table below. The name becomes the suffix of the generated test, so it must be
    // unique within the suite and made of characters that gtest accepts in test names.
    struct NormaliseCase
    {
        const char *name;
        QList<Point> points;
        QList<QPointF> expected;
    };

    class LineChartNormalise : public ::testing::TestWithParam<NormaliseCase>
    {
    };

    // QPointF compares with a small tolerance in Qt, so the list comparison does not depend on the
    // last bits of the division.
    TEST_P(LineChartNormalise, scalesIntoTheUnitSquare)
    {
        EXPECT_EQ(LineChartPainter::renderPoints(GetParam().points), GetParam().expected);
    }

    // Both axes are scaled by their own minimum and range. In "ramp", x = 20 gives (20 − 10) / 20
    // = 0.5, and in "negative", y = −4 gives (−4 + 4) / 8 = 0. An axis without any range, as in
    // "flat" and "singlePoint", must give 0 rather than a division by zero.
    INSTANTIATE_TEST_SUITE_P(Series, LineChartNormalise,
        ::testing::Values(NormaliseCase { "empty", {}, {} },
            NormaliseCase { "singlePoint", { { 3, 7 } }, { { 0, 0 } } },
            NormaliseCase { "flat", { { 0, 5 }, { 1, 5 }, { 2, 5 } }, { { 0, 0 }, { 0.5, 0 }, { 1, 0 } } },
            NormaliseCase { "ramp", { { 10, 0 }, { 20, 50 }, { 30, 100 } }, { { 0, 0 }, { 0.5, 0.5 }, { 1, 1 } } },
            NormaliseCase { "negative", { { -2, -4 }, { 2, 4 } }, { { 0, 0 }, { 1, 1 } } }),
        [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

    TEST(LineChartPainterTest, flatSeriesDrawsAtSeventyPercentOfTheHeight)
    {
        const QList<QPointF> flat = LineChartPainter::renderPoints({ { 0, 3 }, { 1, 3 }, { 2, 3 }, { 3, 3 } });
        // The same list serves as previous and next, so the blend gives the same points whatever
        // the progress is.
        LineChartPainter painter(Qt::red, flat, flat);
        const QPainterPath &line = painter.linePath(QSizeF(200, 100));
        ASSERT_FALSE(line.isEmpty());
        // Control points are checked too: if one left the height of 70, the line would bulge
        // between its end points.
        for (const QPointF &p : pathPoints(line))
            EXPECT_DOUBLE_EQ(p.y(), 70.0);
        EXPECT_DOUBLE_EQ(pathPoints(line).first().x(), 0.0);
        EXPECT_DOUBLE_EQ(pathPoints(line).last().x(), 200.0);
    }

    TEST(LineChartPainterTest, highestValueAtTheTopAndTwoPointsGiveAStraightLine)
    {
        const QList<QPointF> ramp = LineChartPainter::renderPoints({ { 0, 0 }, { 1, 10 } });
        LineChartPainter painter(Qt::red, ramp, ramp);
        const QList<QPointF> points = pathPoints(painter.linePath(QSizeF(100, 100)));
        ASSERT_EQ(points.size(), 2);
        // The line uses the upper 70 % of the height, so y = (1 − value) × 70: the lowest value
        // lands on 70 and the highest on 0. This is also why a flat series, normalised to 0, is
        // drawn at 70.
        EXPECT_EQ(points[0], QPointF(0, 70));
        EXPECT_EQ(points[1], QPointF(100, 0));
    }

    TEST(LineChartPainterTest, smoothsInnerPointsThroughMidpoints)
    {
        QPainterPath path;
        // Called directly, buildPath uses the full height it is given: value 0 lands on y = 100
        // here, not on 70. The inner point becomes the control point (50, 0), and the curve ends
        // at the midpoint of (50, 0) and (100, 100).
        LineChartPainter::buildPath(path, { { 0, 0 }, { 0.5, 1 }, { 1, 0 } }, QSizeF(100, 100));
        // move, quad (control, end), line.
        const QList<QPointF> points = pathPoints(path);
        // One move, three entries for the curve and one line make five.
        ASSERT_EQ(points.size(), 5);
        EXPECT_EQ(points[0], QPointF(0, 100));
        EXPECT_EQ(points[points.size() - 1], QPointF(100, 100));
        // The curve ends half way between the inner point and the last one.
        EXPECT_EQ(points[3], QPointF(75, 50));
    }

    TEST(LineChartPainterTest, longerSeriesShowsExtraPointsAtTheirPlaces)
    {
        LineChartPainter painter(Qt::red, { { 0, 0 }, { 1, 0 } }, { { 0, 1 }, { 0.5, 1 }, { 1, 1 } });
        const QList<QPointF> mid = painter.interpolatePoints(0.5);
        ASSERT_EQ(mid.size(), 3);
        EXPECT_EQ(mid[0], QPointF(0, 0.5));
        // Points are paired by index, not by x: the old second point (1, 0) moves towards the new
        // second point (0.5, 1), so half way it is at (0.75, 0.5). The third has no partner and
        // stands at its final place from the start.
        EXPECT_EQ(mid[1], QPointF(0.75, 0.5));
        EXPECT_EQ(mid[2], QPointF(1, 1));
    }

    TEST(LineChartPainterTest, shorterSeriesDropsThePreviousTail)
    {
        LineChartPainter painter(Qt::red, { { 0, 0 }, { 0.5, 0 }, { 1, 0 } }, { { 0, 1 } });
        // The next list sets the length of the result, so previous points beyond its end have no
        // target and vanish.
        EXPECT_EQ(painter.interpolatePoints(1).size(), 1);
    }

    TEST(LineChartTest, sameListChangesNothingAndANewListAnimatesFromTheLastOne)
    {
        const QList<Point> first { { 0, 0 }, { 1, 1 } };
        LineChart chart(first, Qt::blue, std::chrono::milliseconds(0));
        const QList<QPointF> before = chart.painter().next();
        chart.setPoints(first);
        EXPECT_EQ(chart.painter().previous(), before);
        EXPECT_EQ(chart.painter().next(), before);
        // These points already span 0 to 1 on both axes, so normalising leaves them unchanged and
        // they can be compared directly.
        chart.setPoints({ { 0, 1 }, { 1, 0 } });
        EXPECT_EQ(chart.painter().previous(), before);
        EXPECT_EQ(chart.painter().next(), (QList<QPointF> { { 0, 1 }, { 1, 0 } }));
        // No duration: the new series shows at once.
        EXPECT_DOUBLE_EQ(chart.progress(), 1.0);
    }

    // Angle of the gap between two arcs, in radians. A chord as long as the stroke spans 2 ×
    // asin(stroke / diameter) on the ring, and the factor 1.2 widens that by a fifth. For a stroke
    // of 10 on a diameter of 70 this is about 0.344.
    double donutGap(double stroke, double diameter)
    {
        return 2 * std::asin(stroke / diameter) * 1.2;
    }

    // The constructor adds 1 to its argument, so an item made from 0 still has a positive value
    // for the logarithm and a visible share. Equality takes the colour into account as well as the
    // value.
    TEST(DonutChartTest, storesValuePlusOneAndPrintsIt)
    {
        const DonutChartData item(0, Qt::red);
        EXPECT_DOUBLE_EQ(item.value(), 1.0);
        EXPECT_EQ(item.toString(), QStringLiteral("DonutChartData{_value: 1}"));
        EXPECT_EQ(item, DonutChartData(0, Qt::red));
        EXPECT_FALSE(item == DonutChartData(0, Qt::blue));
    }

    TEST(DonutChartTest, emptyListDrawsNothing)
    {
        DonutChartPainter painter({}, {});
        EXPECT_TRUE(painter.arcs(QSizeF(100, 100)).isEmpty());
    }

    TEST(DonutChartTest, oneItemLeavesOneGapStartingRightOfTwelve)
    {
        const QList<DonutChartData> one { DonutChartData(5, Qt::red) };
        DonutChartPainter painter(one, one);
        const QList<DonutArc> arcs = painter.arcs(QSizeF(100, 80));
        ASSERT_EQ(arcs.size(), 1);
        // The shorter side decides: (40 − 5) × 2.
        EXPECT_DOUBLE_EQ(DonutChartPainter::ringDiameter(QSizeF(100, 80)), 70.0);
        const double gap = donutGap(10, 70);
        // Angles start at three o'clock, so −π/2 is twelve. Half of the gap lies on either side of
        // it, which centres the single gap at the top.
        EXPECT_NEAR(arcs[0].start, -std::numbers::pi / 2 + gap / 2, 1e-12);
        EXPECT_NEAR(arcs[0].sweep, 2 * std::numbers::pi - gap, 1e-12);
        EXPECT_EQ(arcs[0].color, QColor(Qt::red));
    }

    TEST(DonutChartTest, zeroItemsKeepASmallArcAndGapsAreEqual)
    {
        const QList<DonutChartData> items { DonutChartData(0, Qt::red), DonutChartData(98, Qt::blue) };
        DonutChartPainter painter(items, items);
        const QList<DonutArc> arcs = painter.arcs(QSizeF(100, 100));
        ASSERT_EQ(arcs.size(), 2);
        const double gap = donutGap(10, 90);
        // Two items need two gaps, because the ring is closed. With a diameter of 90 a gap is
        // about 0.267, which leaves about 5.749 radians to share out.
        const double available = 2 * std::numbers::pi - 2 * gap;
        // Stored 1 and 99; the shown items are made with the constructor again (2 and 100).
        EXPECT_NEAR(arcs[0].sweep, available * 2 / 102, 1e-9);
        EXPECT_NEAR(arcs[1].start, arcs[0].start + arcs[0].sweep + gap, 1e-12);
        EXPECT_NEAR(arcs[1].sweep, available * 100 / 102, 1e-9);
    }

    TEST(DonutChartTest, logarithmicTransitionPassesTheGeometricMeanHalfWay)
    {
        DonutChartPainter painter({ DonutChartData(10, Qt::red) }, { DonutChartData(10000, Qt::red) }, 0.5);
        const QList<DonutChartData> &mid = painter.interpolatedData();
        ASSERT_EQ(mid.size(), 1);
        // Stored values 11 and 10001; the shown one is their geometric mean, plus 1 again.
        EXPECT_NEAR(mid[0].value(), std::sqrt(11.0 * 10001.0) + 1, 1e-6);
        // Rules out a linear blend: the geometric mean is about 332, while the arithmetic mean of
        // 11 and 10001 would be 5006.
        EXPECT_LT(mid[0].value(), 400);
        painter.setProgress(1);
        EXPECT_NEAR(painter.interpolatedData()[0].value(), 10002, 1e-6);
    }

    TEST(DonutChartTest, changedItemCountSwitchesWithoutAnimation)
    {
        const QList<DonutChartData> next { DonutChartData(1, Qt::red), DonutChartData(2, Qt::blue) };
        DonutChartPainter painter({ DonutChartData(100, Qt::red) }, next, 0.3);
        // With one old item and two new ones there is no pairing, so the new list comes back as it
        // is, without the extra 1 that blended items get.
        EXPECT_EQ(painter.interpolatedData(), next);
    }

    TEST(DonutChartTest, interpolatedItemsAreComputedOncePerProgress)
    {
        DonutChartPainter painter({ DonutChartData(1, Qt::red) }, { DonutChartData(100, Qt::red) }, 0.25);
        const QList<DonutChartData> *first = &painter.interpolatedData();
        // Copied out before the progress changes, because the pointer refers to the painter's own
        // list, whose contents may then be replaced.
        const double value = first->at(0).value();
        EXPECT_EQ(&painter.interpolatedData(), first);
        painter.setProgress(0.75);
        EXPECT_GT(painter.interpolatedData().at(0).value(), value);
    }
}
