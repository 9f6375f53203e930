#pragma once

// The one source of time for everything that waits: wall time, a monotonic
// counter, timers and awaitable delays. Code that must be testable takes a
// Clock & (default Clock::system()); tests pass a fake that advances by hand.

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include <QDateTime>

/// A running timer. Destroying the handle stops the timer; a callback never
/// runs after its handle is gone.
class ClockTimer
{
public:
    virtual ~ClockTimer() = default;

    /// Stops the timer; a pending callback will not run.
    virtual void stop() = 0;

    /// True while the timer is waiting to fire (a repeating timer until stopped).
    [[nodiscard]] virtual bool isActive() const = 0;
};

class ClockDelay;

class Clock
{
public:
    enum class TimerMode
    {
        singleShot,
        repeating,
    };

    virtual ~Clock() = default;

    /// The real clock, backed by QDateTime, a steady clock and QTimer.
    [[nodiscard]] static Clock &system();

    /// Current wall-clock time (local time zone).
    [[nodiscard]] virtual QDateTime now() const = 0;

    /// Monotonic time since an arbitrary fixed point; only differences matter.
    [[nodiscard]] virtual std::chrono::milliseconds elapsed() const = 0;

    /// Starts a timer on the calling thread; `callback` runs on that thread's
    /// event loop each time the timer fires.
    [[nodiscard]] virtual std::unique_ptr<ClockTimer> startTimer(
        std::chrono::milliseconds interval, TimerMode mode, std::function<void()> callback)
        = 0;

    [[nodiscard]] std::unique_ptr<ClockTimer> singleShot(
        std::chrono::milliseconds interval, std::function<void()> callback)
    {
        return startTimer(interval, TimerMode::singleShot, std::move(callback));
    }

    [[nodiscard]] std::unique_ptr<ClockTimer> repeating(
        std::chrono::milliseconds interval, std::function<void()> callback)
    {
        return startTimer(interval, TimerMode::repeating, std::move(callback));
    }

    /// `co_await clock.delay(d)` resumes the coroutine after `d`. Destroying the
    /// suspended coroutine cancels the wait.
    [[nodiscard]] inline ClockDelay delay(std::chrono::milliseconds duration);
};

/// Awaitable returned by Clock::delay.
class ClockDelay
{
public:
    ClockDelay(Clock &clock, std::chrono::milliseconds duration)
        : m_clock(clock)
        , m_duration(duration)
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_timer = m_clock.singleShot(m_duration, [awaiting] { awaiting.resume(); });
    }

    void await_resume() const noexcept { }

private:
    Clock &m_clock;
    std::chrono::milliseconds m_duration;
    std::unique_ptr<ClockTimer> m_timer;
};

inline ClockDelay Clock::delay(std::chrono::milliseconds duration)
{
    return ClockDelay(*this, duration);
}
