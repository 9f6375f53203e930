#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <QObject>
#include <QPointer>

#include "common/Clock.h"
#include "common/FunctionKey.h"

/// Keyed trailing-edge debounce: a call under a key replaces the pending one,
/// so only the last call of a burst runs, `duration` after it was made. Every
/// call names a context object: once that is destroyed (a closed screen), its
/// pending call never runs. Runs on one thread's event loop; not thread-safe.
class Debouncer
{
public:
    static constexpr std::chrono::milliseconds defaultDuration { 600 };

    explicit Debouncer(Clock &clock = Clock::system());
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    /// Cancels what is pending under `key` and schedules `function` to run
    /// after `duration`, unless `context` is gone by then. The function's
    /// arguments are bound by the caller. Without a context nothing runs.
    void call(QObject *context, const FunctionKey &key, std::function<void()> function,
        std::chrono::milliseconds duration = defaultDuration);

    /// Drops what is pending under `key` without running it.
    void cancel(const FunctionKey &key);

    /// True while a call waits under `key` and its context still exists.
    [[nodiscard]] bool isPending(const FunctionKey &key) const;

private:
    struct Pending
    {
        QPointer<QObject> context;
        std::unique_ptr<ClockTimer> timer;
    };

    Clock &m_clock;
    std::map<FunctionKey, Pending> m_pending;
};
