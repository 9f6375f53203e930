#pragma once

// A value (or error) that arrives later, awaited by any number of coroutines or
// handed to callbacks. Copies share one state. The first outcome stays; later
// calls report false.
//
// Nothing runs inside complete(): each waiting coroutine is resumed from the
// event loop of the thread it waited on, and each callback from its context's
// thread, so the code that completes finishes its own work first and is never
// re-entered by a waiter. Only a thread without an event loop (before the
// application object exists) resumes its waiters at once.
//
// The toolkit and the app share this one primitive; it needs Qt Core and
// QCoro only.

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace CompleterDetail
{
    /// Resumes `handle` from `loop`'s thread, or at once when there is no loop.
    inline void resumeFrom(QAbstractEventDispatcher *loop, std::coroutine_handle<> handle)
    {
        if (!loop) {
            handle.resume();
            return;
        }
        QMetaObject::invokeMethod(
            loop, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    template <typename T> struct CallbackOf
    {
        using type = std::function<void(const T &)>;
    };

    template <> struct CallbackOf<void>
    {
        using type = std::function<void()>;
    };
}

template <typename T = void> class Completer
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    /// Receives the value (nothing for Completer<>).
    using Callback = typename CompleterDetail::CallbackOf<T>::type;

private:
    struct Waiter
    {
        std::coroutine_handle<> handle;
        QPointer<QAbstractEventDispatcher> loop;
    };

    struct Listener
    {
        QPointer<QObject> context;
        Callback callback;
    };

    struct State
    {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<Waiter> waiters;
        std::vector<Listener> listeners;

        bool isCompleted() const { return value.has_value() || error != nullptr; }
    };

public:
    Completer()
        : m_state(std::make_shared<State>())
    {
    }

    /// Completes with `value` unless already completed; the waiters resume in
    /// the order they started waiting. Returns whether this call completed it.
    template <typename U = Stored>
    requires(!std::is_void_v<T>) bool complete(U &&value)
    {
        if (m_state->isCompleted())
            return false;
        m_state->value.emplace(std::forward<U>(value));
        release();
        return true;
    }

    bool complete() requires std::is_void_v<T>
    {
        if (m_state->isCompleted())
            return false;
        m_state->value.emplace();
        release();
        return true;
    }

    /// Completes with an error that every waiter's co_await rethrows.
    /// Callbacks are not called.
    bool completeError(std::exception_ptr error)
    {
        if (m_state->isCompleted() || !error)
            return false;
        m_state->error = std::move(error);
        release();
        return true;
    }

    [[nodiscard]] bool isCompleted() const { return m_state->isCompleted(); }

    /// Calls `callback` with the value, from the event loop of `context`'s
    /// thread, unless `context` is gone by then. Without a context nothing is
    /// called.
    void then(QObject *context, Callback callback) const
    {
        if (!context)
            return;
        Listener listener { QPointer<QObject>(context), std::move(callback) };
        if (m_state->isCompleted()) {
            deliver(m_state, std::move(listener));
            return;
        }
        m_state->listeners.push_back(std::move(listener));
    }

    /// A task that completes with the outcome.
    [[nodiscard]] QCoro::Task<T> task() const { return waitFor(*this); }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }

        bool await_ready() const noexcept { return m_state->isCompleted(); }

        void await_suspend(std::coroutine_handle<> awaiting)
        {
            m_state->waiters.push_back(Waiter { awaiting, QAbstractEventDispatcher::instance() });
        }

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
    static QCoro::Task<T> waitFor(Completer completer)
    {
        if constexpr (std::is_void_v<T>) {
            co_await completer;
        } else {
            T value = co_await completer;
            co_return value;
        }
    }

    static void deliver(const std::shared_ptr<State> &state, Listener listener)
    {
        if (!listener.context || !state->value)
            return;
        // A context deleted before the call runs takes the posted call with it.
        QMetaObject::invokeMethod(
            listener.context.data(),
            [state, callback = std::move(listener.callback)] {
                if constexpr (std::is_void_v<T>)
                    callback();
                else
                    callback(*state->value);
            },
            Qt::QueuedConnection);
    }

    void release()
    {
        const std::shared_ptr<State> keepAlive = m_state;
        const auto waiters = std::exchange(keepAlive->waiters, {});
        auto listeners = std::exchange(keepAlive->listeners, {});
        for (const Waiter &waiter : waiters)
            CompleterDetail::resumeFrom(waiter.loop.data(), waiter.handle);
        for (Listener &listener : listeners)
            deliver(keepAlive, std::move(listener));
    }

    std::shared_ptr<State> m_state;
};
