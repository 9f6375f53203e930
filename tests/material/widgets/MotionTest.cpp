/*
 * Tests the easing curves, the spring physics, the running spring animation and the global
 * duration scale. Curves are compared with an independent Bézier solver and springs with
 * properties of a damped oscillator, so the expected values don't come from the code under test.
 * The simulation is sampled at chosen times, with no clock involved, whereas the animation test
 * runs in real time and waits on the event loop. The scale test changes a process-wide setting and
 * ends with it at 1.0.
 */
#include "motion/Motion.h"
#include "CaseNames.h"
#include "motion/Easing.h"
#include "motion/Spring.h"

#include "Wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace material;

namespace
{
    /// y of the cubic Bézier (0,0) (x1,y1) (x2,y2) (1,1) at the given x, by bisection on t.
    double referenceBezier(double x1, double y1, double x2, double y2, double x)
    {
        // One axis of the curve. The end points are 0 and 1, so the first Bernstein term drops out
        // and the last is plain t cubed.
        const auto coord = [](double a, double b, double t) {
            const double u = 1 - t;
            return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
        };
        double lo = 0, hi = 1;
        // Bisection works because x never decreases with t while x1 and x2 lie in 0 to 1, as in
        // all the cases below. Eighty halvings shrink the interval beyond what a double can
        // resolve. The y values may leave that range, since they aren't searched.
        for (int i = 0; i < 80; ++i) {
            const double mid = (lo + hi) / 2;
            (coord(x1, x2, mid) < x ? lo : hi) = mid;
        }
        return coord(y1, y2, (lo + hi) / 2);
    }

    struct CurveCase
    {
        const char *name;
        std::function<QEasingCurve()> make;
        // Control points the curve must follow, written out here as the reference.
        double x1, y1, x2, y2;
    };

    class EasingTest : public ::testing::TestWithParam<CurveCase>
    {
    };

    TEST_P(EasingTest, matchesItsControlPointsAndEndsAtZeroAndOne)
    {
        const CurveCase c = GetParam();
        const QEasingCurve curve = c.make();
        EXPECT_NEAR(curve.valueForProgress(0.0), 0.0, 1e-6);
        // The ends are held to 1e-6, far tighter than the 2e-3 allowed between them, because an
        // animation must land exactly on its target.
        EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-6);
        for (double x = 0.05; x < 1.0; x += 0.05)
            EXPECT_NEAR(curve.valueForProgress(x), referenceBezier(c.x1, c.y1, c.x2, c.y2, x), 2e-3) << "x = " << x;
    }

    INSTANTIATE_TEST_SUITE_P(Curves, EasingTest,
        ::testing::Values(CurveCase { "ease", Easing::ease, 0.25, 0.1, 0.25, 1.0 },
            CurveCase { "easeIn", Easing::easeIn, 0.42, 0.0, 1.0, 1.0 },
            CurveCase { "easeOut", Easing::easeOut, 0.0, 0.0, 0.58, 1.0 },
            CurveCase { "easeInOut", Easing::easeInOut, 0.42, 0.0, 0.58, 1.0 },
            CurveCase { "fastOutSlowIn", Easing::fastOutSlowIn, 0.4, 0.0, 0.2, 1.0 },
            CurveCase { "decelerate", Easing::decelerate, 0.0, 0.0, 0.2, 1.0 },
            CurveCase { "easeOutBack", Easing::easeOutBack, 0.175, 0.885, 0.32, 1.275 },
            CurveCase { "easeInBack", Easing::easeInBack, 0.6, -0.28, 0.735, 0.045 },
            CurveCase { "standard", Easing::standard, 0.2, 0.0, 0.0, 1.0 },
            CurveCase { "emphasizedDecelerate", Easing::emphasizedDecelerate, 0.05, 0.7, 0.1, 1.0 },
            CurveCase { "emphasizedAccelerate", Easing::emphasizedAccelerate, 0.3, 0.0, 0.8, 0.15 }),
        CaseName());

    TEST(EasingShapeTest, backCurvesLeaveTheUnitRange)
    {
        double maxOut = 0, minIn = 0;
        // Samples the whole range for extremes; starting both at 0 means a curve that stays within
        // 0 to 1 can't satisfy the limits below.
        for (double x = 0; x <= 1.0; x += 0.01) {
            maxOut = std::max(maxOut, Easing::easeOutBack().valueForProgress(x));
            minIn = std::min(minIn, Easing::easeInBack().valueForProgress(x));
        }
        EXPECT_GT(maxOut, 1.05);
        EXPECT_LT(minIn, -0.05);
        // The control points (0.42, 0) and (0.58, 1) mirror each other about the centre, so the
        // curve passes through (0.5, 0.5).
        EXPECT_NEAR(Easing::easeInOut().valueForProgress(0.5), 0.5, 1e-3);
        // The two-segment emphasized curve passes its joint.
        EXPECT_NEAR(Easing::emphasized().valueForProgress(0.166666), 0.4, 0.02);
        EXPECT_NEAR(Easing::emphasized().valueForProgress(1.0), 1.0, 1e-6);
    }

    struct SpringCase
    {
        const char *name;
        // Damping ratio: below 1 the spring swings past its target, at 1 and above it approaches
        // from one side.
        double ratio;
        bool overshoots;
    };

    class SpringTest : public ::testing::TestWithParam<SpringCase>
    {
    };

    TEST_P(SpringTest, settlesAtTheEndAndOvershootsOnlyWhenUnderdamped)
    {
        const SpringCase c = GetParam();
        const auto spring = SpringDescription::withDampingRatio(1.0, 200.0, c.ratio);
        // Starts at rest at 0 and heads for 100. With ratio 0.3 theory puts the first peak near
        // 137, well clear of the limit checked below.
        const SpringSimulation sim(spring, 0.0, 100.0, 0.0);
        EXPECT_NEAR(sim.x(0), 0.0, 1e-9);
        EXPECT_NEAR(sim.dx(0), 0.0, 1e-9);
        double peak = 0;
        // Negative means not done yet; the loop then keeps the first time at which the simulation
        // reports rest.
        double doneAt = -1;
        for (double t = 0; t < 10.0; t += 0.001) {
            peak = std::max(peak, sim.x(t));
            if (doneAt < 0 && sim.isDone(t))
                doneAt = t;
        }
        // The small margin stops rounding near 100 from counting as overshoot in the critical and
        // overdamped cases.
        EXPECT_EQ(peak > 100.0 + 1e-6, c.overshoots) << "peak " << peak;
        // Fails both when the spring never settles within ten seconds and when it claims to be
        // done at the very start.
        ASSERT_GT(doneAt, 0.0);
        EXPECT_NEAR(sim.x(doneAt), 100.0, 1e-2);
        // The derivative matches the motion.
        const double t = 0.05;
        // Compares the reported velocity with a central difference of the position, taken a
        // microsecond to either side.
        EXPECT_NEAR(sim.dx(t), (sim.x(t + 1e-6) - sim.x(t - 1e-6)) / 2e-6, 1e-2);
    }

    INSTANTIATE_TEST_SUITE_P(Damping, SpringTest,
        ::testing::Values(SpringCase { "under", 0.3, true }, SpringCase { "critical", 1.0, false },
            SpringCase { "over", 2.5, false }),
        CaseName());

    TEST(SpringSimulationTest, startVelocityCarriesIntoTheMotion)
    {
        // Start and end are both 0, so any movement comes from the initial velocity alone.
        const SpringSimulation sim(SpringDescription::withDampingRatio(1.0, 300.0, 1.0), 0.0, 0.0, 50.0);
        EXPECT_NEAR(sim.dx(0), 50.0, 1e-9);
        EXPECT_GT(sim.x(0.02), 0.0);
    }

    TEST(SpringSimulationTest, invalidSpringsAreAtRestAtTheEnd)
    {
        // Covers a zero, a negative and a NaN parameter. NaN deserves its own case because
        // ordinary comparisons with it are false and can slip past a range check.
        for (const SpringDescription bad :
            { SpringDescription { 0.0, 100.0, 10.0 }, SpringDescription { 1.0, -1.0, 10.0 },
                SpringDescription { 1.0, 100.0, -1.0 }, SpringDescription { NAN, 100.0, 10.0 } }) {
            EXPECT_FALSE(bad.isValid());
            const SpringSimulation sim(bad, 3.0, 7.0, 1.0);
            // The end value 7, not the start value 3: an unusable spring jumps to its target
            // instead of producing NaN or running forever.
            EXPECT_EQ(sim.x(0), 7.0);
            EXPECT_TRUE(sim.isDone(0));
        }
    }

    TEST(SpringAnimationTest, runsToTheTargetAndRetargetsWithoutAJump)
    {
        SpringAnimation animation;
        animation.setSpring(SpringDescription::withDampingRatio(1.0, 400.0, 1.0));
        QSignalSpy finished(&animation, &QAbstractAnimation::finished);
        animation.animate(0.0, 100.0);
        // Waits until the spring is well under way, so the retarget hits a moving value and not
        // one still at its start.
        ASSERT_TRUE(TestWait::until([&] { return animation.value() > 20.0; }));
        const double before = animation.value();
        animation.retarget(-50.0);
        // No events run between the two reads, so a difference could come only from retargeting
        // itself.
        EXPECT_DOUBLE_EQ(animation.value(), before);
        ASSERT_TRUE(TestWait::until([&] { return finished.count() == 1; }));
        // Exact values are expected: finishing must snap to the target and clear the velocity, not
        // stop merely close to it.
        EXPECT_DOUBLE_EQ(animation.value(), -50.0);
        EXPECT_DOUBLE_EQ(animation.velocity(), 0.0);
    }

    TEST(MotionScaleTest, scalesDurationsAndRejectsBadFactors)
    {
        Motion::setDurationScale(0.5);
        EXPECT_EQ(Motion::scaled(std::chrono::milliseconds(300)), 150);
        Motion::setDurationScale(-2);
        // A negative factor is clamped to 0, which means no animation time.
        EXPECT_EQ(Motion::durationScale(), 0.0);
        Motion::setDurationScale(NAN);
        // NaN falls back to normal speed. Coming last, this also leaves the shared scale at 1.0
        // for later tests.
        EXPECT_EQ(Motion::durationScale(), 1.0);
    }
}
