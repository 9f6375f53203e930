#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/Clock.h"

/// A clock for tests: time stands still until advance() moves it, and due
/// timers fire synchronously, in order of their due time, inside advance().
/// Calls posted to the event loop are delivered before each timer and at the
/// end, as a running loop would between timers.
class FakeClock final : public Clock
{
public:
    /// Starts at `wallStart` (default 2024-01-01T00:00:00Z) with elapsed() at 0.
    explicit FakeClock(QDateTime wallStart = {});

    QDateTime now() const override;
    std::chrono::milliseconds elapsed() const override;
    std::unique_ptr<ClockTimer> startTimer(
        std::chrono::milliseconds interval, TimerMode mode, std::function<void()> callback) override;

    /// Moves time forward by `duration`, firing every timer that falls due on
    /// the way, including timers started by callbacks meanwhile. advance(0)
    /// fires the timers due now.
    void advance(std::chrono::milliseconds duration);

    /// Sets the wall clock without moving the monotonic time or firing timers.
    void setNow(const QDateTime &wall);

    /// Number of timers still waiting to fire.
    [[nodiscard]] int pendingTimers() const;

    struct Entry;

private:
    QDateTime m_wallStart;
    std::chrono::milliseconds m_elapsed { 0 };
    std::uint64_t m_nextSequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
