#pragma once

// The user's override script: a JavaScript `main(config)` that gets the
// profile's configuration and returns the changed one. Each run gets a fresh
// engine in a background worker and is stopped when it overruns its time or
// grows the process's memory past a bound.

#include <QString>

#include <QCoroTask>

#include <tl/expected.hpp>

#include <chrono>

#include "json/JsonFwd.h"

namespace OverrideScript
{
    inline constexpr std::chrono::milliseconds defaultTimeLimit { 10'000 };

    /// How far one run may grow the process's resident memory. The engine
    /// has no heap limit of its own; a watchdog compares the resident size
    /// with the one at the start of the run.
    inline constexpr qint64 defaultMemoryLimit = 512LL * 1024 * 1024;

    struct Limits
    {
        /// The whole run: the script and turning its result into a map.
        std::chrono::milliseconds time = defaultTimeLimit;
        /// Bytes of resident memory the run may add.
        qint64 memory = defaultMemoryLimit;
    };

    /// Runs `script` on `config` on the calling thread. Fails with the
    /// engine's error text when the script throws, does not compile or has
    /// no `main`, and with a message that says which limit it overran.
    [[nodiscard]] tl::expected<Json, QString> evaluate(const QString &script, Json config, Limits limits = {});

    /// evaluate() in a background worker.
    QCoro::Task<tl::expected<Json, QString>> handleEvaluate(QString script, Json config, Limits limits = {});
}
