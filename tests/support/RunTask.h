#pragma once

// Coroutines in tests, one way for all: TaskProbe starts a task and lets the
// test look at it while it runs; runTask() runs a task to its end and gives
// its value; awaitTask() does the same but gives nothing when the task has
// not ended in time, for tests that check that themselves.

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "TestPrinters.h"
#include "Wait.h"

/// Starts a task at once and records how it ends: its value (true for a task
/// without one) or its exception. A test drives a fake clock or the event
/// loop meanwhile and then looks at the outcome.
template <typename T> class TaskProbe
{
public:
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

    /// A probe of no task yet, to be assigned one.
    TaskProbe()
        : m_state(std::make_shared<State>())
    {
    }

    explicit TaskProbe(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        watch(std::move(task), m_state);
    }

    /// Whether the task has ended, with a value or an exception.
    [[nodiscard]] bool done() const { return m_state->done; }

    /// Runs the event loop until the task has ended or the deadline passed;
    /// whether it ended.
    [[nodiscard]] bool wait(std::chrono::milliseconds timeout = TestWait::defaultTimeout) const
    {
        return done() || TestWait::until([this] { return done(); }, timeout);
    }

    /// The value once the task returned one.
    [[nodiscard]] const std::optional<Value> &value() const { return m_state->value; }

    /// The value of a task that returned; throws (failing the test) otherwise.
    [[nodiscard]] const Value &result() const
    {
        if (!m_state->value)
            throw std::logic_error(m_state->error ? "the task failed" : "the task has not finished");
        return *m_state->value;
    }

    /// The exception the task ended with, if any.
    [[nodiscard]] std::exception_ptr error() const { return m_state->error; }

    /// Moves the value out (for runTask and awaitTask).
    [[nodiscard]] std::optional<Value> takeValue() { return std::exchange(m_state->value, std::nullopt); }

private:
    struct State
    {
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
    };

    // A fire-and-forget coroutine whose promise records an exception that
    // leaves the body, so nothing awaits inside a try block.
    struct Watcher
    {
        struct promise_type
        {
            promise_type(QCoro::Task<T> &, std::shared_ptr<State> &watched)
                : state(watched)
            {
            }
            Watcher get_return_object() noexcept { return {}; }
            std::suspend_never initial_suspend() noexcept { return {}; }
            std::suspend_never final_suspend() noexcept { return {}; }
            void return_void() noexcept { }
            void unhandled_exception() noexcept
            {
                state->error = std::current_exception();
                state->done = true;
            }

            std::shared_ptr<State> state;
        };
    };

    static Watcher watch(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = true;
        } else {
            T result = co_await std::move(task);
            state->value.emplace(std::move(result));
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
};

/// The text of a recorded exception, or "" when there is none.
inline std::string errorText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

/// Runs `task` on the event loop until it ends and returns its value. A task
/// that throws passes its exception on; one that has not ended by the
/// deadline throws. Either fails the test and ends it, as a failed ASSERT
/// would.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = TestWait::defaultTimeout,
    std::source_location where = std::source_location::current())
{
    TaskProbe<T> probe(std::move(task));
    if (!probe.wait(timeout)) {
        throw std::runtime_error(std::string("task did not finish within ") + std::to_string(timeout.count()) + " ms ("
            + where.file_name() + ":" + std::to_string(where.line()) + ")");
    }
    if (probe.error())
        std::rethrow_exception(probe.error());
    if constexpr (!std::is_void_v<T>)
        return std::move(*probe.takeValue());
}

/// Runs `task` on the event loop until it ends or the deadline passes: its
/// value, or nothing when it has not ended (true/false for a task without a
/// value). A task that throws passes its exception on.
template <typename T>
std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> awaitTask(
    QCoro::Task<T> task, std::chrono::milliseconds timeout = TestWait::defaultTimeout)
{
    TaskProbe<T> probe(std::move(task));
    const bool ended = probe.wait(timeout);
    if (probe.error())
        std::rethrow_exception(probe.error());
    if constexpr (std::is_void_v<T>)
        return ended;
    else
        return probe.takeValue();
}
