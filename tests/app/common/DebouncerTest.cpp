#include <gtest/gtest.h>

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
        QList<int> calls;
    };

    TEST_F(DebouncerTest, BurstRunsLastCallOnceAfterQuietPeriod)
    {
        for (int i = 1; i <= 3; ++i) {
            debouncer.call(FunctionTag::savePreferences, [this, i] { calls.append(i); });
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
            FunctionTag::checkIp, [this] { calls.append(1); }, 300ms);
        debouncer.call(FunctionTag::updateGroups, [this] { calls.append(2); });
        debouncer.call(
            u"rule-editor"_s, [this] { calls.append(3); }, 350ms);
        // A text key that spells a tag's name is still its own key.
        debouncer.call(
            u"checkIp"_s, [this] { calls.append(4); }, 450ms);
        clock.advance(600ms);
        EXPECT_EQ(calls, QList<int>({ 1, 3, 4, 2 }));
    }

    TEST_F(DebouncerTest, CancelDropsThePendingCall)
    {
        debouncer.call(FunctionTag::applyProfile, [this] { calls.append(1); });
        debouncer.cancel(FunctionTag::applyProfile);
        debouncer.cancel(FunctionTag::changeProxy); // nothing pending: no effect
        clock.advance(1s);
        EXPECT_TRUE(calls.isEmpty());
    }

    TEST_F(DebouncerTest, CallbackMayDebounceAgainUnderItsOwnKey)
    {
        debouncer.call(
            FunctionTag::updateDelay,
            [this] {
                calls.append(1);
                debouncer.call(
                    FunctionTag::updateDelay, [this] { calls.append(2); }, 5s);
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
        debouncer.call(FunctionTag::updateConfig, [] { throw std::runtime_error("boom"); });
        clock.advance(600ms);
        debouncer.call(FunctionTag::updateConfig, [this] { calls.append(1); });
        clock.advance(600ms);
        EXPECT_EQ(calls, QList<int>({ 1 }));
    }

    class ThrottlerTest : public ::testing::Test
    {
    protected:
        FakeClock clock;
        Throttler throttler { clock };
        QList<int> calls;
    };

    TEST_F(ThrottlerTest, LeadingEdgeRunsAtOnceAndDropsCallsInsideWindow)
    {
        EXPECT_FALSE(throttler.call(
            FunctionTag::logs, [this] { calls.append(1); }, 600ms, true));
        EXPECT_EQ(calls, QList<int>({ 1 }));
        clock.advance(100ms);
        EXPECT_TRUE(throttler.call(
            FunctionTag::logs, [this] { calls.append(2); }, 600ms, true));
        clock.advance(500ms);
        EXPECT_FALSE(throttler.call(
            FunctionTag::logs, [this] { calls.append(3); }, 600ms, true));
        EXPECT_EQ(calls, QList<int>({ 1, 3 }));
    }

    TEST_F(ThrottlerTest, TrailingEdgeRunsFirstCallOnceAtWindowEnd)
    {
        EXPECT_FALSE(throttler.call(
            FunctionTag::requests, [this] { calls.append(1); }, 300ms));
        clock.advance(100ms);
        EXPECT_TRUE(throttler.call(
            FunctionTag::requests, [this] { calls.append(2); }, 300ms));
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
            FunctionTag::renderPause,
            [this, &inner] {
                calls.append(1);
                inner = throttler.call(
                    FunctionTag::renderPause, [this] { calls.append(2); }, 5s);
            },
            5s);
        clock.advance(5s);
        EXPECT_TRUE(inner);
        EXPECT_EQ(calls, QList<int>({ 1 }));
        EXPECT_EQ(clock.pendingTimers(), 0);
    }

    TEST_F(ThrottlerTest, CancelClosesTheWindowWithoutRunning)
    {
        throttler.call(FunctionTag::logs, [this] { calls.append(1); });
        throttler.cancel(FunctionTag::logs);
        EXPECT_FALSE(throttler.isPending(FunctionTag::logs));
        clock.advance(1s);
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_FALSE(throttler.call(
            FunctionTag::logs, [this] { calls.append(2); }, 600ms, true));
        EXPECT_EQ(calls, QList<int>({ 2 }));
    }
}
