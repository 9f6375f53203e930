#pragma once

// A value (or error) that arrives later, awaited by any number of coroutines.
// Copies share one state. Completing twice is harmless: the first outcome
// stays and the later call reports false.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

template <typename T = void> class Completer
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State
    {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;

        bool isCompleted() const { return value.has_value() || error != nullptr; }
    };

public:
    Completer()
        : m_state(std::make_shared<State>())
    {
    }

    /// Completes with `value` unless already completed; resumes the waiters in
    /// the order they started waiting. Returns whether this call completed it.
    template <typename U = Stored>
    requires(!std::is_void_v<T>) bool complete(U &&value)
    {
        if (m_state->isCompleted())
            return false;
        m_state->value.emplace(std::forward<U>(value));
        resumeWaiters();
        return true;
    }

    bool complete() requires std::is_void_v<T>
    {
        if (m_state->isCompleted())
            return false;
        m_state->value.emplace();
        resumeWaiters();
        return true;
    }

    /// Completes with an error that every waiter's co_await rethrows.
    bool completeError(std::exception_ptr error)
    {
        if (m_state->isCompleted() || !error)
            return false;
        m_state->error = std::move(error);
        resumeWaiters();
        return true;
    }

    [[nodiscard]] bool isCompleted() const { return m_state->isCompleted(); }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }

        bool await_ready() const noexcept { return m_state->isCompleted(); }

        void await_suspend(std::coroutine_handle<> awaiting) { m_state->waiters.push_back(awaiting); }

        T await_resume() const
        {
            if (m_state->error)
                std::rethrow_exception(m_state->error);
            if constexpr (!std::is_void_v<T>)
                return *m_state->value;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    /// `co_await completer` waits for the outcome; a value is copied to each waiter.
    Awaiter operator co_await() const { return Awaiter(m_state); }

private:
    void resumeWaiters()
    {
        const std::shared_ptr<State> keepAlive = m_state;
        const auto waiters = std::exchange(keepAlive->waiters, {});
        for (const auto waiter : waiters)
            waiter.resume();
    }

    std::shared_ptr<State> m_state;
};
