#pragma once

#include <QCoreApplication>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace material
{
    /// A value that arrives later, handed out as a QCoro task or to callbacks.
    /// The first resolve() wins. Waiters are resumed from the event loop, never
    /// inside resolve(), so the code that resolves finishes its own work first.
    template <typename T> class Promise
    {
    public:
        Promise()
            : m_state(std::make_shared<State>())
        {
        }

        /// Delivers the value; later calls are ignored. Returns whether this call delivered it.
        bool resolve(T value)
        {
            if (m_state->value)
                return false;
            m_state->value = std::move(value);
            auto waiters = std::move(m_state->waiters);
            auto callbacks = std::move(m_state->callbacks);
            for (auto handle : waiters)
                post([handle] { handle.resume(); });
            for (auto &callback : callbacks) {
                post([state = m_state, context = callback.context, hasContext = callback.hasContext,
                         fn = std::move(callback.fn)] {
                    if (!hasContext || context)
                        fn(*state->value);
                });
            }
            return true;
        }

        bool isResolved() const { return m_state->value.has_value(); }

        /// A task that completes with the value.
        QCoro::Task<T> task() const { return waitFor(m_state); }

        /// Calls fn with the value once it arrives, unless context is gone by then.
        void then(QObject *context, std::function<void(const T &)> fn)
        {
            Callback callback { QPointer<QObject>(context), context != nullptr, std::move(fn) };
            if (m_state->value) {
                post([state = m_state, context = callback.context, hasContext = callback.hasContext,
                         fn = std::move(callback.fn)] {
                    if (!hasContext || context)
                        fn(*state->value);
                });
                return;
            }
            m_state->callbacks.push_back(std::move(callback));
        }

    private:
        struct Callback
        {
            QPointer<QObject> context;
            bool hasContext = false;
            std::function<void(const T &)> fn;
        };

        struct State
        {
            std::optional<T> value;
            std::vector<std::coroutine_handle<>> waiters;
            std::vector<Callback> callbacks;
        };

        struct Awaiter
        {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            T await_resume() { return *state->value; }
        };

        template <typename Fn> static void post(Fn &&fn)
        {
            if (auto *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, std::forward<Fn>(fn), Qt::QueuedConnection);
            else
                fn();
        }

        static QCoro::Task<T> waitFor(std::shared_ptr<State> state)
        {
            // A named awaiter: g++ 12 may destroy a temporary in a co_await twice.
            Awaiter awaiter { std::move(state) };
            T value = co_await awaiter;
            co_return value;
        }

        std::shared_ptr<State> m_state;
    };
}
