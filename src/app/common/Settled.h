#pragma once

// Awaiting a task without a try block: g++ 12 miscompiles co_await inside try,
// so the error is caught in the awaiter and handled after the await.

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <QCoroTask>
#include <QString>

/// How a task ended: its value, or the exception it threw.
template <typename T> struct Settled
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Stored> value;
    std::exception_ptr error;

    [[nodiscard]] bool succeeded() const { return !error; }
};

/// `co_await waiting` on `Settle waiting(task)` waits for the named task and
/// hands back a Settled instead of rethrowing what the task threw.
template <typename T> class Settle
{
public:
    explicit Settle(const QCoro::Task<T> &task)
        : m_inner(task.operator co_await())
    {
    }

    bool await_ready() { return m_inner.await_ready(); }

    void await_suspend(std::coroutine_handle<> awaiting) { m_inner.await_suspend(awaiting); }

    Settled<T> await_resume()
    {
        Settled<T> outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                m_inner.await_resume();
                outcome.value.emplace();
            } else {
                outcome.value.emplace(m_inner.await_resume());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }

private:
    decltype(std::declval<const QCoro::Task<T> &>().operator co_await()) m_inner;
};

/// The text of what a task threw. Only standard exceptions have one; any other
/// error is rethrown, as a handler for std::exception would not have caught it.
inline QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    }
}
