/*
 * Pins down the timing, order and lifetime rules of the coroutine helpers: delays, completions,
 * retries, serialised sections, shared loads, guarded waits and timeouts. Tasks are put into
 * probes, which let a test ask whether a task is done and read its value or error without awaiting
 * it. With a FakeClock, time moves only through advance, so exact durations can be asserted.
 * Resumptions through a Completer come from the event loop instead, so those tests spin the loop
 * until the probes are done.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <memory>

#include "FakeClock.h"
#include "RunTask.h"
#include "Wait.h"
#include "async/Completer.h"
#include "common/AsyncLock.h"
#include "common/OwnerLifetime.h"
#include "common/Retry.h"
#include "common/SharedLoad.h"
#include "common/WithTimeout.h"

using namespace std::chrono_literals;

namespace
{
    // --- Clock ---------------------------------------------------------------

    QCoro::Task<std::chrono::milliseconds> sleepOn(Clock &clock, std::chrono::milliseconds duration)
    {
        // The wait is measured on the clock it runs on, so a fake clock yields exactly the
        // requested duration and the system clock at least that much.
        const auto start = clock.elapsed();
        auto delayTask = clock.delay(duration);
        co_await std::move(delayTask);
        co_return clock.elapsed() - start;
    }

    TEST(FakeClockTest, FiresTimersInDueOrderAndRepeats)
    {
        FakeClock clock;
        QList<QString> fired;
        auto late = clock.singleShot(300ms, [&] { fired.append(QStringLiteral("late")); });
        auto early = clock.singleShot(100ms, [&] { fired.append(QStringLiteral("early")); });
        auto tick = clock.repeating(150ms, [&] { fired.append(QStringLiteral("tick")); });
        // Due times up to 310 ms are 100 (early), 150 (tick), 300 (late) and 300 (tick). Where two
        // fall together, the timer registered first, late, fires first; the next tick at 450 is
        // out of reach.
        clock.advance(310ms);
        EXPECT_EQ(fired,
            QList<QString>(
                { QStringLiteral("early"), QStringLiteral("tick"), QStringLiteral("late"), QStringLiteral("tick") }));
        EXPECT_EQ(clock.elapsed(), 310ms);
        EXPECT_EQ(clock.now(), QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 310), QTimeZone::utc()));
        tick.reset(); // dropping the handle stops the timer
        clock.advance(1s);
        // A tick still running would have fired again from 450 ms on, so an unchanged size proves
        // it stopped.
        EXPECT_EQ(fired.size(), 4);
        EXPECT_EQ(clock.pendingTimers(), 0);
    }

    TEST(FakeClockTest, DelayResumesCoroutineWhenTimeArrives)
    {
        FakeClock clock;
        TaskProbe probe(sleepOn(clock, 250ms));
        // Stopping 1 ms short shows that the delay does not end early; the next step lands exactly
        // on it.
        clock.advance(249ms);
        EXPECT_FALSE(probe.done());
        clock.advance(1ms);
        ASSERT_TRUE(probe.done());
        EXPECT_EQ(*probe.value(), 250ms);
    }

    TEST(SystemClockTest, DelayAndTimersRunOnTheEventLoop)
    {
        TaskProbe probe(sleepOn(Clock::system(), 20ms));
        int ticks = 0;
        auto timer = Clock::system().repeating(5ms, [&] { ++ticks; });
        ASSERT_TRUE(TestWait::until([&] { return probe.done() && ticks >= 2; }));
        // Real timers may fire late, so only the lower bound can be asserted.
        EXPECT_GE(*probe.value(), 20ms);
        timer->stop();
        EXPECT_FALSE(timer->isActive());
    }

    // --- Completer -----------------------------------------------------------

    QCoro::Task<int> waitFor(Completer<int> completer)
    {
        // The completer is taken by value and kept in the coroutine frame. Copies share one
        // outcome, so completing the caller's copy resumes this wait.
        auto awaited = co_await completer;
        co_return awaited;
    }

    TEST(CompleterTest, SecondCompletionIsIgnoredAndEveryWaiterGetsTheValue)
    {
        Completer<int> completer;
        TaskProbe first(waitFor(completer));
        TaskProbe second(waitFor(completer));
        // The return value tells whether this call settled the outcome: true for the first, false
        // for later values and errors alike, which change nothing.
        EXPECT_TRUE(completer.complete(7));
        EXPECT_FALSE(completer.complete(8));
        EXPECT_FALSE(completer.completeError(std::make_exception_ptr(std::runtime_error("late"))));
        ASSERT_TRUE(TestWait::until([&] { return first.done() && second.done(); }));
        EXPECT_EQ(*first.value(), 7);
        EXPECT_EQ(*second.value(), 7);
        // Awaiting a completer that already has its value goes straight on, so the result can be
        // read without spinning the loop.
        TaskProbe after(waitFor(completer));
        EXPECT_EQ(*after.value(), 7);
    }

    TEST(CompleterTest, WaitersAndCallbacksRunFromTheEventLoopNotInsideComplete)
    {
        Completer<int> completer;
        QList<QString> order;
        // The coroutine reaches its captures through the lambda object, so the lambda is a named
        // local that outlives the suspended wait.
        auto waiting = [&]() -> QCoro::Task<> {
            const int value = co_await completer;
            order.append(QStringLiteral("waiter %1").arg(value));
        };
        TaskProbe waiter(waiting());
        QObject screen;
        completer.then(&screen, [&](int value) { order.append(QStringLiteral("callback %1").arg(value)); });
        completer.complete(4);
        // This entry coming first shows that complete only queues the deliveries. The waiter and
        // the callback then follow in the order they registered.
        order.append(QStringLiteral("after complete"));
        ASSERT_TRUE(TestWait::until([&] { return order.size() == 3; }));
        EXPECT_EQ(order,
            QList<QString>(
                { QStringLiteral("after complete"), QStringLiteral("waiter 4"), QStringLiteral("callback 4") }));
    }

    TEST(CompleterTest, CallbackOfADestroyedContextNeverRuns)
    {
        Completer<> completer;
        int calls = 0;
        auto closed = std::make_unique<QObject>();
        // The callbacks add different amounts, 1 for those that must not run and 10 for the one
        // that must, so a final 10 tells exactly which ran.
        completer.then(closed.get(), [&] { ++calls; });
        QObject open;
        completer.then(&open, [&] { calls += 10; });
        completer.complete();
        // Gone after completing but before the loop delivers.
        closed.reset();
        ASSERT_TRUE(TestWait::until([&] { return calls != 0; }));
        auto late = std::make_unique<QObject>();
        // On a finished completer the callback is still queued rather than called at once, so
        // destroying the context straight afterwards is enough to drop it.
        completer.then(late.get(), [&] { ++calls; });
        late.reset();
        // A null context is treated like one that is gone: the callback does not run.
        completer.then(nullptr, [&] { ++calls; });
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(calls, 10);
    }

    // --- retry ---------------------------------------------------------------

    class RetryTest : public ::testing::Test
    {
    protected:
        // Returns the number of the attempt, counted from 1, so a result of retry also tells how
        // many attempts were made.
        QCoro::Task<int> attempt()
        {
            times.append(clock.elapsed());
            co_return static_cast<int>(times.size());
        }

        FakeClock clock;
        QList<std::chrono::milliseconds> times;
    };

    TEST_F(RetryTest, AlwaysRetryingRunsMaxAttemptsWithDelayBetween)
    {
        // The first attempt counts towards maxAttempts: three attempts mean two delays, at 0, 200
        // and 400 ms. When they are used up, the last result is returned even though the predicate
        // still asks for more.
        TaskProbe probe(retry([](int) { return true; }, [this] { return attempt(); },
            { .delay = 200ms, .maxAttempts = 3, .clock = &clock }));
        clock.advance(1s);
        ASSERT_TRUE(probe.done());
        EXPECT_EQ(*probe.value(), 3);
        EXPECT_EQ(times, QList<std::chrono::milliseconds>({ 0ms, 200ms, 400ms }));
    }

    TEST_F(RetryTest, StopsAsSoonAsThePredicateIsSatisfied)
    {
        // The predicate answers whether to try again, not whether the result is good: 1 < 2 asks
        // for another attempt, 2 ends it with three attempts unused.
        TaskProbe probe(retry([](int result) { return result < 2; }, [this] { return attempt(); },
            { .delay = 50ms, .maxAttempts = 5, .clock = &clock }));
        clock.advance(1s);
        EXPECT_EQ(*probe.value(), 2);
        EXPECT_EQ(times.size(), 2);
    }

    TEST_F(RetryTest, TaskErrorEndsAtOnceAndNonPositiveAttemptsFail)
    {
        int runs = 0;
        auto failing = [&runs]() -> QCoro::Task<int> {
            ++runs;
            throw std::runtime_error("down");
            // Never reached, but the co_return makes this lambda a coroutine, so the exception is
            // stored in the task instead of leaving the call.
            co_return 0;
        };
        TaskProbe failed(retry([](int) { return true; }, failing, { .clock = &clock }));
        clock.advance(1s);
        // An error goes to the caller without asking the predicate, which here would always have
        // asked for another attempt.
        EXPECT_EQ(errorText(failed.error()), "down");
        EXPECT_EQ(runs, 1);

        // With no attempt allowed there is no result to return, so retry fails with its own error
        // and the attempt is not run.
        TaskProbe refused(
            retry([](int) { return true; }, [this] { return attempt(); }, { .maxAttempts = 0, .clock = &clock }));
        EXPECT_EQ(errorText(refused.error()), "retry error");
        EXPECT_TRUE(times.isEmpty());
    }

    TEST_F(RetryTest, NoAttemptAfterTheContextIsDestroyed)
    {
        auto screen = std::make_unique<QObject>();
        TaskProbe probe(retry([](int) { return true; }, [this] { return attempt(); },
            { .delay = 200ms, .maxAttempts = 3, .clock = &clock, .context = screen.get() }));
        // Attempts have now run at 0 and 200 ms, and the third is waiting for 400 ms when the
        // context goes.
        clock.advance(200ms);
        EXPECT_EQ(times.size(), 2);
        screen.reset();
        clock.advance(1s);
        ASSERT_TRUE(probe.done());
        // Losing the context ends the retry with the last result, 2, so the caller is still
        // answered.
        EXPECT_EQ(*probe.value(), 2);
        EXPECT_EQ(times.size(), 2);
    }

    // --- AsyncLock -----------------------------------------------------------

    TEST(AsyncLockTest, SectionsRunOneAfterAnotherInCallOrder)
    {
        FakeClock clock;
        AsyncLock lock;
        QList<QString> events;
        auto section = [&](QString name, std::chrono::milliseconds duration) {
            // The name and duration are copied because they are parameters of the outer lambda,
            // which has returned by the time the section runs.
            return [&, name, duration]() -> QCoro::Task<QString> {
                events.append(name + QStringLiteral(" start"));
                auto delayTask = clock.delay(duration);
                co_await std::move(delayTask);
                events.append(name + QStringLiteral(" end"));
                co_return name;
            };
        };
        // The durations shrink on purpose: run side by side, c and b would end before a. Behind
        // the lock, a ends at 300 ms and b at 400 ms, and c follows.
        TaskProbe a(lock.run(section(QStringLiteral("a"), 300ms)));
        TaskProbe b(lock.run(section(QStringLiteral("b"), 100ms)));
        TaskProbe c(lock.run(section(QStringLiteral("c"), 0ms)));
        clock.advance(1s);
        EXPECT_EQ(events,
            QList<QString>({ QStringLiteral("a start"), QStringLiteral("a end"), QStringLiteral("b start"),
                QStringLiteral("b end"), QStringLiteral("c start"), QStringLiteral("c end") }));
        EXPECT_EQ(*c.value(), QStringLiteral("c"));
        EXPECT_FALSE(lock.isLocked());
    }

    TEST(AsyncLockTest, FailedSectionReportsToItsCallerAndDoesNotBlockTheNext)
    {
        FakeClock clock;
        AsyncLock lock;
        TaskProbe failing(lock.run([&]() -> QCoro::Task<int> {
            auto delayTask = clock.delay(100ms);
            co_await std::move(delayTask);
            throw std::runtime_error("start failed");
        }));
        TaskProbe next(lock.run([&]() -> QCoro::Task<int> { co_return 2; }));
        // This section has nothing to wait for itself, so only the lock held by the failing one
        // can keep it from being done.
        EXPECT_FALSE(next.done());
        clock.advance(100ms);
        EXPECT_EQ(errorText(failing.error()), "start failed");
        ASSERT_TRUE(next.done());
        EXPECT_EQ(*next.value(), 2);
        EXPECT_FALSE(lock.isLocked());
    }

    // The owner of a lock may go while a section still runs (a session torn
    // down during its clean-up): the section ends without touching the lock,
    // and the sections that waited behind it never start.
    TEST(AsyncLockTest, ASectionEndingAfterTheLockIsGoneStartsNoOther)
    {
        auto lock = std::make_unique<AsyncLock>();
        Completer<> gate;
        bool laterStarted = false;
        TaskProbe running(lock->run([gate]() -> QCoro::Task<int> {
            co_await gate;
            co_return 1;
        }));
        TaskProbe waiting(lock->run([&laterStarted]() -> QCoro::Task<int> {
            laterStarted = true;
            co_return 2;
        }));
        // At this point the first section is suspended inside the lock and the second is still
        // queued behind it.
        lock.reset();
        gate.complete();
        ASSERT_TRUE(running.wait());
        EXPECT_EQ(*running.value(), 1);
        // Further rounds give the queued section the chance to start by mistake before the checks.
        // Its caller gets neither a value nor an error.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(laterStarted);
        EXPECT_FALSE(waiting.done());
    }

    // --- SharedLoad ----------------------------------------------------------

    TEST(SharedLoadTest, CallersJoinOneLoadUntilReset)
    {
        SharedLoad<int> load;
        QList<Completer<int>> started;
        // Each entry is one load that really started. Keeping its completer lets the test decide
        // when that load finishes.
        auto start = [&started](Completer<int> done) { started.append(done); };
        TaskProbe first(waitFor(load.join(start)));
        TaskProbe second(waitFor(load.join(start)));
        ASSERT_EQ(started.size(), 1);
        started.front().complete(5);
        ASSERT_TRUE(TestWait::until([&] { return first.done() && second.done(); }));
        EXPECT_EQ(*first.value(), 5);
        EXPECT_EQ(*second.value(), 5);

        // A finished load still answers until it is reset.
        TaskProbe later(waitFor(load.join(start)));
        EXPECT_EQ(started.size(), 1);
        EXPECT_EQ(*later.value(), 5);

        // Reset forgets the finished load, so the next join starts a second one and waits for its
        // value, 6, instead of receiving the old 5.
        load.reset();
        TaskProbe fresh(waitFor(load.join(start)));
        ASSERT_EQ(started.size(), 2);
        EXPECT_FALSE(fresh.done());
        started.back().complete(6);
        ASSERT_TRUE(TestWait::until([&] { return fresh.done(); }));
        EXPECT_EQ(*fresh.value(), 6);
    }

    // --- OwnerLifetime -------------------------------------------------------

    TEST(OwnerLifetimeTest, AGuardedWaitResumesOnlyWhileTheOwnerLives)
    {
        // With ended the lifetime object still exists but end() was called on it; with destroyed
        // the owner itself is gone. A QObject has no such end call, so the table has no row for
        // that pair.
        enum class Owner
        {
            kept,
            ended,
            destroyed,
        };
        const struct
        {
            Owner owner;
            bool qobject; // the owner is a QObject watched through a QPointer
            bool resumes;
        } cases[] = {
            { Owner::kept, false, true },
            { Owner::ended, false, false },
            { Owner::destroyed, false, false },
            { Owner::kept, true, true },
            { Owner::destroyed, true, false },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(static_cast<int>(c.owner));
            SCOPED_TRACE(c.qobject);
            // Both kinds of owner are made for every row, but the wait is guarded by only one of
            // them, as chosen by c.qobject.
            auto lifetime = std::make_unique<OwnerLifetime>();
            auto object = std::make_unique<QObject>();
            Completer<int> source;
            std::optional<int> resumedWith;
            auto guarded = [&]() -> QCoro::Task<> {
                auto waiting = c.qobject ? OwnerLifetime::guard(QPointer<QObject>(object.get()), source.task())
                                         : lifetime->guard(source.task());
                resumedWith = co_await std::move(waiting);
            };
            TaskProbe owned(guarded());
            // Registered after the guarded wait, so it resumes after it.
            TaskProbe witness(waitFor(source));
            if (c.owner == Owner::ended) {
                lifetime->end();
            } else if (c.owner == Owner::destroyed) {
                lifetime.reset();
                object.reset();
            }
            source.complete(3);
            ASSERT_TRUE(TestWait::until([&] { return witness.done(); }));
            // A wait whose owner is gone stays suspended, so its task never finishes. The witness
            // has received the value by now, so this is not merely a late delivery.
            EXPECT_EQ(owned.done(), c.resumes);
            EXPECT_EQ(resumedWith, c.resumes ? std::optional<int>(3) : std::nullopt);
        }
    }

    // --- withTimeout ---------------------------------------------------------

    class WithTimeoutTest : public ::testing::Test
    {
    protected:
        // Turns a completer into the task that withTimeout awaits, so each test chooses when, or
        // whether, the work completes.
        static QCoro::Task<int> valueAt(Completer<int> source)
        {
            const int value = co_await source;
            co_return value;
        }

        FakeClock clock;
        Completer<int> source;
        Completer<int> neverTimeoutValue;
        int runLastCount = 0;
    };

    TEST_F(WithTimeoutTest, ResultInTimeRunsLastOnceAndCancelsTimers)
    {
        TaskProbe probe(withTimeout<int>(
            valueAt(source), [this] { ++runLastCount; }, []() -> QCoro::Task<int> { co_return -1; }, 1s, clock));
        clock.advance(500ms);
        source.complete(5);
        ASSERT_TRUE(TestWait::until([&] { return probe.done(); }));
        EXPECT_EQ(*probe.value(), 5);
        EXPECT_EQ(runLastCount, 1);
        // Moving far beyond the 1 s limit shows that the timeout no longer acts, and the empty
        // timer count shows that nothing was left scheduled.
        clock.advance(10s);
        EXPECT_EQ(runLastCount, 1);
        EXPECT_EQ(clock.pendingTimers(), 0);
    }

    TEST_F(WithTimeoutTest, TimeoutSuppliesTheResultAndLateValueIsIgnored)
    {
        TaskProbe probe(withTimeout<int>(
            valueAt(source), [this] { ++runLastCount; }, []() -> QCoro::Task<int> { co_return -1; }, 1s, clock));
        // Exactly at the limit the timeout function supplies -1. The 5 that arrives later changes
        // neither the result nor the run-last count.
        clock.advance(1s);
        ASSERT_TRUE(probe.done());
        EXPECT_EQ(*probe.value(), -1);
        EXPECT_EQ(runLastCount, 1);
        source.complete(5);
        clock.advance(0ms);
        EXPECT_EQ(*probe.value(), -1);
        EXPECT_EQ(runLastCount, 1);
    }

    TEST_F(WithTimeoutTest, ErrorOfTheTaskReachesTheCallerAfterRunLast)
    {
        TaskProbe probe(withTimeout<int>(
            valueAt(source), [this] { ++runLastCount; }, []() -> QCoro::Task<int> { co_return -1; }, 1s, clock));
        // The error arrives before the limit, so the caller gets it rather than the -1 of the
        // timeout function; run-last is still called once.
        source.completeError(std::make_exception_ptr(std::runtime_error("reply failed")));
        ASSERT_TRUE(TestWait::until([&] { return probe.done(); }));
        EXPECT_EQ(errorText(probe.error()), "reply failed");
        EXPECT_EQ(runLastCount, 1);
    }

    TEST_F(WithTimeoutTest, GuardRunsLastWhenNeitherSideEverCompletes)
    {
        // The timeout function returns a task that waits as well, so reaching the limit alone does
        // not finish the call.
        TaskProbe probe(withTimeout<int>(
            valueAt(source), [this] { ++runLastCount; }, [this] { return valueAt(neverTimeoutValue); }, 3min, clock));
        clock.advance(3min);
        EXPECT_EQ(runLastCount, 0);
        // Run-last is forced 300 ms after the limit: nothing at 3 min + 299 ms, one call a
        // millisecond later. Only the clean-up is forced, and the caller goes on waiting for an
        // outcome.
        clock.advance(299ms);
        EXPECT_EQ(runLastCount, 0);
        clock.advance(1ms);
        EXPECT_EQ(runLastCount, 1);
        clock.advance(1h);
        EXPECT_EQ(runLastCount, 1);
        EXPECT_FALSE(probe.done());
        // A late outcome from the timeout side completes the call without a second run-last.
        neverTimeoutValue.complete(9);
        ASSERT_TRUE(TestWait::until([&] { return probe.done(); }));
        EXPECT_EQ(*probe.value(), 9);
        EXPECT_EQ(runLastCount, 1);
    }
}
