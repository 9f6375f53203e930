#pragma once

#include <deque>
#include <memory>
#include <type_traits>

#include <QCoroTask>

#include "async/Completer.h"

/// Runs asynchronous sections strictly one after another, in the order run()
/// was called. A failing section reports to its own caller and does not block
/// the next. Single-threaded. A section that ends after the lock is gone
/// touches nothing of it, and the sections still waiting then never start.
class AsyncLock
{
public:
    AsyncLock() = default;
    ~AsyncLock() { m_state->gone = true; }
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    /// Waits for the sections queued before, then awaits `section()` (a callable
    /// returning QCoro::Task<T>) and returns its result or rethrows its error.
    template <typename Section>
    auto run(Section section) -> QCoro::Task<typename std::invoke_result_t<Section &>::value_type>
    {
        using T = typename std::invoke_result_t<Section &>::value_type;
        // The frame holds the state, not the lock: the owner may go first.
        const std::shared_ptr<State> state = m_state;
        if (state->locked) {
            const Completer<> turn;
            state->waiters.push_back(turn);
            co_await turn;
        } else {
            state->locked = true;
        }
        const Release release { state };
        auto running = section();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(running);
        } else {
            T value = co_await std::move(running);
            co_return value;
        }
    }

    /// True while a section runs or waits.
    [[nodiscard]] bool isLocked() const { return m_state->locked; }

private:
    struct State
    {
        bool locked = false;
        bool gone = false;
        std::deque<Completer<>> waiters;
    };

    // Ownership passes straight to the next waiter, so no later caller can
    // slip in between; the waiter resumes from the event loop.
    struct Release
    {
        std::shared_ptr<State> state;

        ~Release()
        {
            if (state->waiters.empty() || state->gone) {
                state->locked = false;
                return;
            }
            Completer<> next = state->waiters.front();
            state->waiters.pop_front();
            next.complete();
        }
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
