#pragma once

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

#include "Wait.h"

/// Runs a task to its end on the event loop (polling with a deadline) and
/// returns its value; nothing when it did not finish in time.
template <class T>
std::optional<T> awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        out->emplace(co_await std::move(inner));
    }(std::move(task), result);
    if (!result->has_value())
        (void)TestWait::until([&] { return result->has_value(); }, timeout);
    return std::move(*result);
}

/// The same for tasks without a value; true when it finished in time.
inline bool awaitTask(QCoro::Task<> task, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<> inner, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await std::move(inner);
        *out = true;
    }(std::move(task), done);
    return *done || TestWait::until([&] { return *done; }, timeout);
}
