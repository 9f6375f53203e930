#pragma once

// The user's override script: a JavaScript `main(config)` that gets the
// profile's configuration and returns the changed one. Each run gets a fresh
// engine in a background worker and is stopped when it overruns its time.

#include <QString>

#include <QCoroTask>

#include <tl/expected.hpp>

#include <chrono>

#include "common/json/Json.h"

namespace OverrideScript
{
    inline constexpr std::chrono::milliseconds defaultTimeLimit { 10'000 };

    /// Runs `script` on `config` on the calling thread. Fails with the
    /// engine's error text when the script throws, does not compile or has
    /// no `main`, and with a time-out message when it runs past `timeLimit`.
    [[nodiscard]] tl::expected<Json, QString> evaluate(
        const QString &script, Json config, std::chrono::milliseconds timeLimit = defaultTimeLimit);

    /// evaluate() in a background worker.
    QCoro::Task<tl::expected<Json, QString>> handleEvaluate(
        QString script, Json config, std::chrono::milliseconds timeLimit = defaultTimeLimit);
}
