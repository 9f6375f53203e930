#pragma once

// Heavy jobs run off the event loop: one function on one copied argument in a
// background worker. Workers get plain values and touch no shared state; the
// result (or the error the body threw) comes back to the awaiting caller.

#include <QString>

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <tl/expected.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/json/Json.h"

namespace CoreTasks
{
    namespace Detail
    {
        template <class R> struct Outcome
        {
            std::optional<R> value;
            std::exception_ptr error;
        };

        // Catches in the worker so the caller gets the body's own exception,
        // not QtConcurrent's QUnhandledException.
        template <class F, class Arg> Outcome<std::invoke_result_t<F, Arg>> invokeCaught(F function, Arg argument)
        {
            try {
                return { function(std::move(argument)), nullptr };
            } catch (...) {
                return { std::nullopt, std::current_exception() };
            }
        }
    }

    /// Runs `function(argument)` in a background worker and completes with its
    /// result; an exception thrown by the body is rethrown to the awaiting
    /// caller unchanged. `function` must be a plain function (or a lambda
    /// without captures): the worker shares nothing with the caller.
    template <class F, class Arg> QCoro::Task<std::invoke_result_t<F, Arg>> runTask(F function, Arg argument)
    {
        using R = std::invoke_result_t<F, Arg>;
        static_assert(!std::is_void_v<R>, "a task returns a value");
        // Arguments go to QtConcurrent::run by value, never captured: g++ 12
        // frees a coroutine parameter moved into a lambda twice.
        Detail::Outcome<R> outcome = co_await QtConcurrent::run(&Detail::invokeCaught<F, Arg>, function, argument);
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }

    /// Decodes a JSON text on the calling thread; a format error comes back
    /// as the decoder's message.
    [[nodiscard]] tl::expected<Json, QString> decodeJson(const QString &text);

    /// decodeJson in a background worker.
    QCoro::Task<tl::expected<Json, QString>> decodeJSONTask(QString text);
}
