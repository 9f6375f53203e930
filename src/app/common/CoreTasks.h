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
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/JsonFwd.h"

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
        // not QtConcurrent's QUnhandledException. The outcome goes into a slot
        // the caller shares instead of the future's result, which QFuture
        // hands out only as a copy: a deep result would be copied recursively.
        template <class F, class Arg>
        void invokeInto(std::shared_ptr<Outcome<std::invoke_result_t<F, Arg>>> slot, F function, Arg argument)
        {
            try {
                slot->value.emplace(function(std::move(argument)));
            } catch (...) {
                slot->error = std::current_exception();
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
        auto slot = std::make_shared<Detail::Outcome<R>>();
        QFuture<void> done = QtConcurrent::run(&Detail::invokeInto<F, Arg>, slot, function, argument);
        co_await done;
        if (slot->error)
            std::rethrow_exception(slot->error);
        R result = std::move(*slot->value);
        co_return result;
    }

    /// Deepest nesting of arrays and objects a decoded JSON text may have.
    /// Replies of the core carry outside content, and deeper values would
    /// exhaust the stack wherever a value is copied, compared or printed.
    inline constexpr int maxJsonDepth = 512;

    /// Whether the arrays and objects of a JSON text nest deeper than `limit`.
    [[nodiscard]] bool jsonNestsDeeperThan(std::string_view text, int limit);

    /// Decodes a JSON text on the calling thread; a format error, or nesting
    /// deeper than maxJsonDepth, comes back as a message.
    [[nodiscard]] tl::expected<Json, QString> decodeJson(const QString &text);
    /// decodeJson on UTF-8 bytes.
    [[nodiscard]] tl::expected<Json, QString> decodeJsonUtf8(std::string_view utf8);

    /// decodeJson in a background worker.
    QCoro::Task<tl::expected<Json, QString>> decodeJSONTask(QString text);
}
