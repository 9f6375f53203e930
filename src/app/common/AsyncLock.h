#pragma once

#include <coroutine>
#include <deque>
#include <type_traits>

#include <QCoroTask>

/// Runs asynchronous sections strictly one after another, in the order run()
/// was called. A failing section reports to its own caller and does not block
/// the next. Single-threaded; the lock must outlive its queued sections.
class AsyncLock
{
public:
    AsyncLock() = default;
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    /// Waits for the sections queued before, then awaits `section()` (a callable
    /// returning QCoro::Task<T>) and returns its result or rethrows its error.
    template <typename Section>
    auto run(Section section) -> QCoro::Task<typename std::invoke_result_t<Section &>::value_type>
    {
        co_await Acquire { this };
        const Release release { this };
        co_return co_await section();
    }

    /// True while a section runs or waits.
    [[nodiscard]] bool isLocked() const { return m_locked; }

private:
    struct Acquire
    {
        AsyncLock *lock;

        bool await_ready() const noexcept
        {
            if (lock->m_locked)
                return false;
            lock->m_locked = true;
            return true;
        }

        void await_suspend(std::coroutine_handle<> awaiting) { lock->m_waiters.push_back(awaiting); }

        void await_resume() const noexcept { }
    };

    struct Release
    {
        AsyncLock *lock;

        ~Release() { lock->releaseToNext(); }
    };

    // Ownership passes straight to the next waiter, so no later caller can
    // slip in between.
    void releaseToNext()
    {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        const auto next = m_waiters.front();
        m_waiters.pop_front();
        next.resume();
    }

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};
