#pragma once

#include <chrono>
#include <stdexcept>
#include <type_traits>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "common/Clock.h"

struct RetryOptions
{
    std::chrono::milliseconds delay { 200 };
    int maxAttempts = 3;
    Clock *clock = nullptr; ///< the system clock when null
    /// When set, an attempt after a delay runs only while this object exists;
    /// once it is gone the last result is returned without another attempt.
    QObject *context = nullptr;
};

/// Runs `task` (a callable returning QCoro::Task<T>) and hands its result to
/// `shouldRetry`; while that says true and fewer than maxAttempts attempts were
/// made, waits `delay` and runs the task again. Returns the last result. An
/// exception of the task ends the retries and reaches the caller; maxAttempts
/// of 0 or less throws std::invalid_argument("retry error").
template <typename Predicate, typename TaskFunction>
auto retry(Predicate shouldRetry, TaskFunction task, RetryOptions options = {})
    -> QCoro::Task<typename std::invoke_result_t<TaskFunction &>::value_type>
{
    if (options.maxAttempts <= 0)
        throw std::invalid_argument("retry error");
    Clock &clock = options.clock ? *options.clock : Clock::system();
    const bool bound = options.context != nullptr;
    const QPointer<QObject> context(options.context);
    for (int attempt = 1;; ++attempt) {
        auto attempting = task();
        auto result = co_await std::move(attempting);
        if (attempt >= options.maxAttempts || !shouldRetry(result))
            co_return result;
        auto pause = clock.delay(options.delay);
        co_await std::move(pause);
        if (bound && !context)
            co_return result;
    }
}
