#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

#include <tl/expected.hpp>

#include "actions/GlobalState.h"

/// Runs `operation` through `global`'s safeRun when there is one, so a
/// failure is logged and shown as `options` say; alone otherwise, where a
/// failure is dropped. Answers the value, none after a failure.
template <class T>
QCoro::Task<std::optional<T>> runReporting(GlobalState *global,
    std::function<QCoro::Task<tl::expected<T, QString>>()> operation, GlobalState::RunOptions options = {})
{
    if (global) {
        auto running = global->safeRun<T>(std::move(operation), std::move(options));
        std::optional<T> value = co_await std::move(running);
        co_return value;
    }
    auto running = operation();
    tl::expected<T, QString> result = co_await std::move(running);
    if (!result)
        co_return std::nullopt;
    co_return std::optional<T>(std::move(*result));
}
