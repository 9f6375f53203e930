/*
 * Checks with a real window that pausing Render keeps paint events from the widgets inside it. The
 * fixture puts a counting widget in a window and hands that window to Render through a
 * WidgetRenderSurface; each test then moves the fake clock, asks for frames and reads the count.
 * The clock jumps at once, but exposure and painting come from the event loop, so those are waited
 * for in real time.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QVBoxLayout>

#include "FakeClock.h"
#include "Wait.h"
#include "common/Throttler.h"
#include "manager/appstate/Render.h"
#include "manager/appstate/ui/WidgetRenderSurface.h"

using namespace std::chrono_literals;

namespace
{
    /// Counts the paint events it gets.
    class PaintCounter final : public QWidget
    {
    public:
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent *) override { ++paints; }
    };

    class RenderPaintTest : public ::testing::Test
    {
    protected:
        RenderPaintTest()
            : throttler(clock)
            , render(throttler, {})
            , counter(new PaintCounter)
            , surface(&window)
        {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(counter);
            window.resize(400, 300);
            render.setSurface(&surface);
        }

        /// Delivers what the event loop holds now (update requests included).
        static void drainEvents()
        {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }

        // Asks in more than one way, since a stop that held back just the queued update() calls
        // would still let the direct repaint() through. Events are drained last so that a queued
        // paint lands before the caller reads the count.
        void askForFrames()
        {
            counter->update();
            window.update();
            counter->repaint();
            drainEvents();
        }

        FakeClock clock;
        Throttler throttler;
        Render render;
        QWidget window;
        PaintCounter *counter;
        WidgetRenderSurface surface;
    };

    TEST_F(RenderPaintTest, PausedWindowGetsZeroPaintEventsUntilResumed)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(TestWait::until([this] { return counter->paints > 0; }));

        render.pause();
        clock.advance(5s);
        ASSERT_TRUE(render.isPaused());
        // Clears the paints from before the pause, so that the zero below speaks for the paused
        // time alone.
        counter->paints = 0;
        for (int i = 0; i < 5; ++i)
            askForFrames();
        EXPECT_EQ(counter->paints, 0);

        render.resume();
        EXPECT_TRUE(TestWait::until([this] { return counter->paints > 0; }));
    }

    TEST_F(RenderPaintTest, HiddenPausedWindowGetsZeroPaintEvents)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.hide();
        render.pause();
        clock.advance(5s);
        counter->paints = 0;
        for (int i = 0; i < 5; ++i)
            askForFrames();
        EXPECT_EQ(counter->paints, 0);
    }

    TEST_F(RenderPaintTest, PauseWithinFiveSecondsOfResumeNeverStopsPainting)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        render.pause();
        // 4 s is short of the 5 s delay, so the resume cancels the pause; the further 5 s would
        // bring out a pause that was left pending.
        clock.advance(4s);
        render.resume();
        clock.advance(5s);
        counter->paints = 0;
        askForFrames();
        EXPECT_TRUE(TestWait::until([this] { return counter->paints > 0; }));
    }
}
