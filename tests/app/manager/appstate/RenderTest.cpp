/*
 * Pins down the timing rules of Render's delayed pause without a window or a real timer. Render
 * schedules the pause on a Throttler driven by the fake clock and reports to a surface and a log
 * function. Both are recorded here, so a test advances the clock and reads what was called.
 */
#include <gtest/gtest.h>

#include "FakeClock.h"
#include "common/Throttler.h"
#include "manager/appstate/Render.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    struct RecordingSurface final : RenderSurface
    {
        bool stopped = false;
        int frames = 0;
        void stopFrames() override { stopped = true; }
        void startFrames() override { stopped = false; }
        void requestFrame() override { ++frames; }
    };

    class RenderTest : public ::testing::Test
    {
    protected:
        RenderTest()
            : throttler(clock)
            , render(throttler, [this](const QString &text, LogLevel) { log.append(text); })
        {
            render.setSurface(&surface);
        }

        // Render is declared last and so destroyed first, while the throttler, log and surface it
        // was given still exist.
        FakeClock clock;
        Throttler throttler;
        QStringList log;
        RecordingSurface surface;
        Render render;
    };

    TEST_F(RenderTest, PauseStopsFramesFiveSecondsLaterAndLogsOnce)
    {
        render.pause();
        clock.advance(4999ms);
        EXPECT_FALSE(render.isPaused());
        EXPECT_FALSE(surface.stopped);
        // 4999 ms + 1 ms = 5000 ms: the pause takes effect exactly on the limit, not a step later.
        clock.advance(1ms);
        EXPECT_TRUE(render.isPaused());
        EXPECT_TRUE(surface.stopped);
        EXPECT_EQ(log, QStringList { u"pause"_s });

        render.resume();
        EXPECT_FALSE(surface.stopped);
        EXPECT_EQ(surface.frames, 1);
        EXPECT_EQ(log, (QStringList { u"pause"_s, u"resume"_s }));
    }

    TEST_F(RenderTest, ResumeWithinFiveSecondsMeansRenderingNeverStops)
    {
        render.pause();
        clock.advance(3s);
        render.resume();
        clock.advance(10s);
        EXPECT_FALSE(render.isPaused());
        EXPECT_FALSE(surface.stopped);
        // Not paused, so a resume only cancels: nothing is logged.
        EXPECT_TRUE(log.isEmpty());
        EXPECT_EQ(surface.frames, 0);
    }

    TEST_F(RenderTest, SecondPauseDoesNotRestartTheFiveSeconds)
    {
        render.pause();
        clock.advance(4s);
        render.pause();
        // 4 s + 1 s reaches 5 s counted from the first pause. Had the second call restarted the
        // wait, the pause would be due at 9 s and the next check would fail.
        clock.advance(1s);
        EXPECT_TRUE(render.isPaused());
        clock.advance(10s);
        EXPECT_EQ(log, QStringList { u"pause"_s });
    }

    TEST_F(RenderTest, ActiveDrawsOneFrameAndStopsAgainFiveSecondsLater)
    {
        render.pause();
        clock.advance(5s);
        ASSERT_TRUE(render.isPaused());

        render.active();
        EXPECT_FALSE(render.isPaused());
        EXPECT_EQ(surface.frames, 1);
        // No second pause() is made here: active() itself starts the next five-second wait.
        clock.advance(5s);
        EXPECT_TRUE(render.isPaused());
        EXPECT_EQ(log, (QStringList { u"pause"_s, u"resume"_s, u"pause"_s }));
    }

    TEST_F(RenderTest, DestroyedRenderLeavesNoPendingPause)
    {
        // Shares the fixture's throttler, so that destroying this Render shows whether its pending
        // entry goes with it; a callback left behind would run on a dead object.
        auto own = std::make_unique<Render>(throttler, [this](const QString &text, LogLevel) { log.append(text); });
        own->pause();
        own.reset();
        EXPECT_FALSE(throttler.isPending(FunctionTag::renderPause));
        clock.advance(10s);
        EXPECT_TRUE(log.isEmpty());
    }
}
