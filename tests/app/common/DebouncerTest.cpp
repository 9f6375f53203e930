#include <gtest/gtest.h>

#include <memory>

#include <QObject>

#include "FakeClock.h"
#include "common/Debouncer.h"
#include "common/Throttler.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace
{
    class DebouncerTest : public ::testing::Test
    {
    protected:
        FakeClock clock;
        Debouncer debouncer { clock };
        QObject screen;
        QList<int> calls;
    };

    TEST_F(DebouncerTest, BurstRunsLastCallOnceAfterQuietPeriod)
    {
        for (int i = 1; i <= 3; ++i) {
            debouncer.call(&screen, FunctionTag::savePreferences, [this, i] { calls.append(i); });
            clock.advance(100ms);
        }
        // Third call was made at 200 ms; it runs at 800 ms.
        clock.advance(499ms);
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_TRUE(debouncer.isPending(FunctionTag::savePreferences));
        clock.advance(1ms);
        EXPECT_EQ(calls, QList<int>({ 3 }));
        EXPECT_FALSE(debouncer.isPending(FunctionTag::savePreferences));
        clock.advance(10s);
        EXPECT_EQ(calls.size(), 1);
    }

    TEST_F(DebouncerTest, KeysAreIndependentIncludingTextKeys)
    {
        debouncer.call(
            &screen, FunctionTag::checkIp, [this] { calls.append(1); }, 300ms);
        debouncer.call(&screen, FunctionTag::updateGroups, [this] { calls.append(2); });
        debouncer.call(
            &screen, u"rule-editor"_s, [this] { calls.append(3); }, 350ms);
        // A text key that spells a tag's name is still its own key.
        debouncer.call(
            &screen, u"checkIp"_s, [this] { calls.append(4); }, 450ms);
        clock.advance(600ms);
        EXPECT_EQ(calls, QList<int>({ 1, 3, 4, 2 }));
    }

    TEST_F(DebouncerTest, CancelDropsThePendingCall)
    {
        debouncer.call(&screen, FunctionTag::applyProfile, [this] { calls.append(1); });
        debouncer.cancel(FunctionTag::applyProfile);
        debouncer.cancel(FunctionTag::changeProxy); // nothing pending: no effect
        clock.advance(1s);
        EXPECT_TRUE(calls.isEmpty());
    }

    TEST_F(DebouncerTest, CallbackMayDebounceAgainUnderItsOwnKey)
    {
        debouncer.call(
            &screen, FunctionTag::updateDelay,
            [this] {
                calls.append(1);
                debouncer.call(
                    &screen, FunctionTag::updateDelay, [this] { calls.append(2); }, 5s);
            },
            5s);
        clock.advance(5s);
        EXPECT_EQ(calls, QList<int>({ 1 }));
        EXPECT_TRUE(debouncer.isPending(FunctionTag::updateDelay));
        clock.advance(5s);
        EXPECT_EQ(calls, QList<int>({ 1, 2 }));
    }

    TEST_F(DebouncerTest, ThrowingFunctionDoesNotWedgeTheKey)
    {
        debouncer.call(&screen, FunctionTag::updateConfig, [] { throw std::runtime_error("boom"); });
        clock.advance(600ms);
        debouncer.call(&screen, FunctionTag::updateConfig, [this] { calls.append(1); });
        clock.advance(600ms);
        EXPECT_EQ(calls, QList<int>({ 1 }));
    }

    TEST_F(DebouncerTest, CallOfADestroyedContextNeverRuns)
    {
        auto closed = std::make_unique<QObject>();
        debouncer.call(closed.get(), FunctionTag::checkIp, [this] { calls.append(1); });
        debouncer.call(&screen, FunctionTag::updateGroups, [this] { calls.append(2); });
        closed.reset();
        EXPECT_FALSE(debouncer.isPending(FunctionTag::checkIp));
        clock.advance(1s);
        EXPECT_EQ(calls, QList<int>({ 2 }));
        debouncer.call(nullptr, FunctionTag::checkIp, [this] { calls.append(3); });
        clock.advance(1s);
        EXPECT_EQ(calls, QList<int>({ 2 }));
    }

    class ThrottlerTest : public ::testing::Test
    {
    protected:
        FakeClock clock;
        Throttler throttler { clock };
        QObject screen;
        QList<int> calls;
    };

    TEST_F(ThrottlerTest, LeadingEdgeRunsAtOnceAndDropsCallsInsideWindow)
    {
        EXPECT_FALSE(throttler.call(
            &screen, FunctionTag::logs, [this] { calls.append(1); }, 600ms, true));
        EXPECT_EQ(calls, QList<int>({ 1 }));
        clock.advance(100ms);
        EXPECT_TRUE(throttler.call(
            &screen, FunctionTag::logs, [this] { calls.append(2); }, 600ms, true));
        clock.advance(500ms);
        EXPECT_FALSE(throttler.call(
            &screen, FunctionTag::logs, [this] { calls.append(3); }, 600ms, true));
        EXPECT_EQ(calls, QList<int>({ 1, 3 }));
    }

    TEST_F(ThrottlerTest, TrailingEdgeRunsFirstCallOnceAtWindowEnd)
    {
        EXPECT_FALSE(throttler.call(
            &screen, FunctionTag::requests, [this] { calls.append(1); }, 300ms));
        clock.advance(100ms);
        EXPECT_TRUE(throttler.call(
            &screen, FunctionTag::requests, [this] { calls.append(2); }, 300ms));
        clock.advance(199ms);
        EXPECT_TRUE(calls.isEmpty());
        clock.advance(1ms);
        EXPECT_EQ(calls, QList<int>({ 1 }));
        EXPECT_FALSE(throttler.isPending(FunctionTag::requests));
        clock.advance(1s);
        EXPECT_EQ(calls, QList<int>({ 1 }));
    }

    TEST_F(ThrottlerTest, CallFromInsideTrailingFunctionIsStillDropped)
    {
        bool inner = true;
        throttler.call(
            &screen, FunctionTag::renderPause,
            [this, &inner] {
                calls.append(1);
                inner = throttler.call(
                    &screen, FunctionTag::renderPause, [this] { calls.append(2); }, 5s);
            },
            5s);
        clock.advance(5s);
        EXPECT_TRUE(inner);
        EXPECT_EQ(calls, QList<int>({ 1 }));
        EXPECT_EQ(clock.pendingTimers(), 0);
    }

    TEST_F(ThrottlerTest, CancelClosesTheWindowWithoutRunning)
    {
        throttler.call(&screen, FunctionTag::logs, [this] { calls.append(1); });
        throttler.cancel(FunctionTag::logs);
        EXPECT_FALSE(throttler.isPending(FunctionTag::logs));
        clock.advance(1s);
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_FALSE(throttler.call(
            &screen, FunctionTag::logs, [this] { calls.append(2); }, 600ms, true));
        EXPECT_EQ(calls, QList<int>({ 2 }));
    }

    TEST_F(ThrottlerTest, TrailingCallOfADestroyedContextNeverRuns)
    {
        auto closed = std::make_unique<QObject>();
        EXPECT_FALSE(throttler.call(
            closed.get(), FunctionTag::requests, [this] { calls.append(1); }, 300ms));
        closed.reset();
        clock.advance(1s);
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_FALSE(throttler.isPending(FunctionTag::requests));
    }
}
