#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <QObject>
#include <QPointer>

#include "common/Clock.h"
#include "common/FunctionKey.h"

/// Keyed throttle: at most one call per key and window. Every call names a
/// context object: a trailing call whose context is gone by the end of its
/// window never runs. Runs on one thread's event loop; not thread-safe.
class Throttler
{
public:
    static constexpr std::chrono::milliseconds defaultDuration { 600 };

    explicit Throttler(Clock &clock = Clock::system());
    Throttler(const Throttler &) = delete;
    Throttler &operator=(const Throttler &) = delete;

    /// Returns true, and drops the call, while a window is open under `key`.
    /// Otherwise opens a window of `duration` and returns false: with `fire`
    /// the function runs at once (leading edge), without it at the end of the
    /// window (trailing edge) if `context` still exists. Without a context
    /// the window opens but nothing runs.
    bool call(QObject *context, const FunctionKey &key, std::function<void()> function,
        std::chrono::milliseconds duration = defaultDuration, bool fire = false);

    /// Closes the window under `key`; a trailing call does not run.
    void cancel(const FunctionKey &key);

    [[nodiscard]] bool isPending(const FunctionKey &key) const;

private:
    Clock &m_clock;
    std::map<FunctionKey, std::unique_ptr<ClockTimer>> m_timers;
};
