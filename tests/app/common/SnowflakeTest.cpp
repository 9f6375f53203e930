/*
 * Checks that generated ids are unique and rising, whatever the clock does. The helpers take an id
 * apart into its milliseconds, worker and sequence, so the tests can look at each part. Fixed
 * clocks give exact ids for the layout, a clock set back and a used-up sequence; the last two
 * tests draw many ids from the system clock, one of them from several threads.
 */
#include "common/Snowflake.h"
#include "common/Clock.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
    // The sequence fills the lowest 12 bits, 0 to 4095.
    constexpr qint64 sequenceOf(qint64 id)
    {
        return id & 4095;
    }

    // The worker number takes the 10 bits above the sequence, 0 to 1023.
    constexpr qint64 workerOf(qint64 id)
    {
        return (id >> 12) & 1023;
    }

    // What is left above the 22 lower bits is the time in milliseconds since epochMs.
    constexpr qint64 millisecondsOf(qint64 id)
    {
        return id >> 22;
    }

    QDateTime epochPlus(qint64 ms)
    {
        return QDateTime::fromMSecsSinceEpoch(Snowflake::epochMs + ms, QTimeZone::utc());
    }

    /// A clock other threads may read while the test moves it.
    class SharedClock final : public Clock
    {
    public:
        explicit SharedClock(qint64 wallMs)
            : m_wallMs(wallMs)
        {
        }

        QDateTime now() const override
        {
            // Wall time and elapsed time move together, since both come from the same counter.
            return QDateTime::fromMSecsSinceEpoch(m_wallMs + m_elapsedMs.load(), QTimeZone::utc());
        }

        std::chrono::milliseconds elapsed() const override { return std::chrono::milliseconds(m_elapsedMs.load()); }

        std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds, TimerMode, std::function<void()>) override
        {
            // This clock offers no timers; the test using it only needs the time.
            return nullptr;
        }

        void advance(qint64 ms) { m_elapsedMs += ms; }

    private:
        // Set once in the constructor and only read afterwards, so it needs no atomic, unlike the
        // counter below.
        qint64 m_wallMs;
        std::atomic<qint64> m_elapsedMs { 0 };
    };

    TEST(SnowflakeTest, IdLayoutOneSecondAfterEpoch)
    {
        FakeClock clock(epochPlus(1000));
        Snowflake generator(clock);

        const qint64 first = generator.id();
        // 1000 * 2^22 + 1 * 2^12 + 0 = 4194304000 + 4096 = 4194308096.
        EXPECT_EQ(first, 4194308096);
        EXPECT_EQ(sequenceOf(first), 0);
        EXPECT_EQ(workerOf(first), 1);
        EXPECT_EQ(millisecondsOf(first), 1000);
        // Same millisecond: the sequence counts up by one.
        EXPECT_EQ(generator.id(), 4194308097);

        clock.advance(1ms);
        const qint64 next = generator.id();
        EXPECT_EQ(millisecondsOf(next), 1001);
        // A new millisecond starts the sequence at 0 again.
        EXPECT_EQ(sequenceOf(next), 0);
    }

    TEST(SnowflakeTest, WallClockSetBackNeitherFailsNorRepeats)
    {
        FakeClock clock(epochPlus(50'000));
        Snowflake generator(clock);
        const qint64 before = generator.id();

        // Only the wall time goes back here; no time has passed, so the next id can rise only by
        // its sequence.
        clock.setNow(clock.now().addMSecs(-5));
        const qint64 afterSmallStep = generator.id();
        EXPECT_GT(afterSmallStep, before);

        clock.setNow(clock.now().addSecs(-3600));
        clock.advance(2ms);
        const qint64 afterHourBack = generator.id();
        EXPECT_GT(afterHourBack, afterSmallStep);
        // Time keeps counting from the anchor, not from the changed wall clock.
        EXPECT_EQ(millisecondsOf(afterHourBack), 50'002);
    }

    TEST(SnowflakeTest, SequenceWrapMovesToTheNextMillisecond)
    {
        SharedClock clock(Snowflake::epochMs + 7'000);
        Snowflake generator(clock);

        std::vector<qint64> ids;
        // 4096 ids use up the 12 bits of sequence while the clock stands still.
        for (int i = 0; i < 4096; ++i)
            ids.push_back(generator.id());
        for (int i = 0; i < 4096; ++i) {
            ASSERT_EQ(millisecondsOf(ids[i]), 7'000);
            ASSERT_EQ(sequenceOf(ids[i]), i);
        }

        // The 4097th id must wait for the clock; it runs elsewhere while the
        // test moves time on.
        auto pending = std::async(std::launch::async, [&generator] { return generator.id(); });
        // The order of the two threads does not matter: if time moves before id() is called, that
        // call finds a new millisecond and also starts at sequence 0.
        clock.advance(1);
        ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
        const qint64 wrapped = pending.get();
        EXPECT_EQ(sequenceOf(wrapped), 0);
        EXPECT_EQ(millisecondsOf(wrapped), 7'001);
        EXPECT_GT(wrapped, ids.back());
    }

    TEST(SnowflakeTest, StrictlyIncreasingOnTheSystemClock)
    {
        Snowflake generator(Clock::system());
        qint64 previous = generator.id();
        // One millisecond holds 4096 ids, so 200'000 of them need at least 48 steps of the clock.
        for (int i = 0; i < 200'000; ++i) {
            const qint64 id = generator.id();
            ASSERT_GT(id, previous);
            previous = id;
        }
    }

    TEST(SnowflakeTest, ThreadsNeverShareAnId)
    {
        constexpr int threadCount = 4;
        constexpr int perThread = 20'000;
        Snowflake generator(Clock::system());
        // Sized before the threads start, so the reference each one holds to its own list stays
        // valid and no list is shared.
        std::vector<std::vector<qint64>> drawn(threadCount);
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&generator, &ids = drawn[t]] {
                ids.reserve(perThread);
                for (int i = 0; i < perThread; ++i)
                    ids.push_back(generator.id());
            });
        }
        // The lists may be read only after all threads have ended.
        for (auto &thread : threads)
            thread.join();

        std::set<qint64> all;
        for (const auto &ids : drawn) {
            EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
            all.insert(ids.begin(), ids.end());
        }
        // A set drops duplicates, so one shared id would bring the size below 4 * 20'000 = 80'000.
        EXPECT_EQ(all.size(), static_cast<std::size_t>(threadCount * perThread));
    }
}
