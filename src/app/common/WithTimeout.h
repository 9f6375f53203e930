#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QCoroTask>

#include "async/Completer.h"
#include "common/Clock.h"
#include "common/Settled.h"

namespace WithTimeoutDetail
{
    /// Hands the outcome of `task` to `target` unless `accepting` was cleared meanwhile.
    template <typename T>
    QCoro::Task<> forward(QCoro::Task<T> task, Completer<T> target, std::shared_ptr<const bool> accepting)
    {
        Settle<T> waiting(task);
        Settled<T> outcome = co_await waiting;
        if (!*accepting)
            co_return;
        if (outcome.error) {
            target.completeError(outcome.error);
        } else if constexpr (std::is_void_v<T>) {
            target.complete();
        } else {
            target.complete(std::move(*outcome.value));
        }
    }

    struct Guard
    {
        bool done = false;
        std::function<void()> runLast;
        std::unique_ptr<ClockTimer> timeoutTimer;
        std::unique_ptr<ClockTimer> guardTimer;

        void finish()
        {
            if (done)
                return;
            done = true;
            // Dropping the timers also breaks the reference cycle through
            // their callbacks.
            const auto last = std::move(runLast);
            timeoutTimer.reset();
            guardTimer.reset();
            if (last)
                last();
        }
    };

    /// Finishes the guard however the awaiting coroutine ends.
    struct FinishOnExit
    {
        std::shared_ptr<Guard> guard;

        ~FinishOnExit() { guard->finish(); }
    };
}

/// Completes with the outcome of `task`, or, when that has not arrived within
/// `timeout`, with the outcome of `onTimeout()`. `runLast` runs exactly once:
/// when the returned task completes, or at timeout + 300 ms if it has not by
/// then (for instance because `onTimeout` never completes).
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::function<void()> runLast,
    std::function<QCoro::Task<T>()> onTimeout, std::chrono::milliseconds timeout = std::chrono::minutes(3),
    Clock &clock = Clock::system())
{
    using namespace std::chrono_literals;
    Completer<T> outcome;
    auto guard = std::make_shared<WithTimeoutDetail::Guard>();
    guard->runLast = std::move(runLast);
    // Once the timeout has passed, a late outcome of `task` is ignored.
    auto taskAccepted = std::make_shared<bool>(true);
    guard->timeoutTimer = clock.singleShot(timeout, [outcome, taskAccepted, onTimeout = std::move(onTimeout)] {
        if (outcome.isCompleted())
            return;
        *taskAccepted = false;
        Completer<T> target = outcome;
        try {
            WithTimeoutDetail::forward(onTimeout(), target, std::make_shared<const bool>(true));
        } catch (...) {
            target.completeError(std::current_exception());
        }
    });
    guard->guardTimer = clock.singleShot(timeout + 300ms, [guard] { guard->finish(); });
    WithTimeoutDetail::forward(std::move(task), outcome, std::shared_ptr<const bool>(taskAccepted));

    const WithTimeoutDetail::FinishOnExit finishing { guard };
    if constexpr (std::is_void_v<T>) {
        co_await outcome;
    } else {
        T value = co_await outcome;
        co_return value;
    }
}
