#pragma once

#include <deque>
#include <type_traits>

#include <QCoroTask>

#include "async/Completer.h"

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
        using T = typename std::invoke_result_t<Section &>::value_type;
        if (m_locked) {
            const Completer<> turn;
            m_waiters.push_back(turn);
            co_await turn;
        } else {
            m_locked = true;
        }
        const Release release { this };
        auto running = section();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(running);
        } else {
            T value = co_await std::move(running);
            co_return value;
        }
    }

    /// True while a section runs or waits.
    [[nodiscard]] bool isLocked() const { return m_locked; }

private:
    struct Release
    {
        AsyncLock *lock;

        ~Release() { lock->releaseToNext(); }
    };

    // Ownership passes straight to the next waiter, so no later caller can
    // slip in between; the waiter resumes from the event loop.
    void releaseToNext()
    {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        Completer<> next = m_waiters.front();
        m_waiters.pop_front();
        next.complete();
    }

    bool m_locked = false;
    std::deque<Completer<>> m_waiters;
};
