#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include <QCoroTask>

#include "common/Settled.h"

/// Runs a task detached and records how it ended, so a test can drive a fake
/// clock and then look at the outcome without an event loop.
template <typename T> class TaskProbe
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    struct State
    {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
    };

public:
    explicit TaskProbe(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        watch(std::move(task), m_state);
    }

    [[nodiscard]] bool done() const { return m_state->done; }

    [[nodiscard]] const std::optional<Stored> &value() const { return m_state->value; }

    [[nodiscard]] std::exception_ptr error() const { return m_state->error; }

private:
    static QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        Settle<T> settling(task);
        Settled<T> outcome = co_await settling;
        state->error = outcome.error;
        if (!outcome.error) {
            if constexpr (std::is_void_v<T>)
                state->value = true;
            else
                state->value = std::move(*outcome.value);
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
};

/// Text of the exception a probe recorded, or "" when there is none.
inline std::string errorText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown";
    }
}
