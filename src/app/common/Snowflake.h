#pragma once

#include <QtGlobal>

#include <mutex>
#include <optional>

class Clock;

/// Makes 64-bit ids that increase with creation time: milliseconds since
/// 2024-01-01T00:00:00Z in bits 22 to 63, the worker number 1 in bits 12 to 21
/// and a per-millisecond sequence in bits 0 to 11.
///
/// Time is read from the monotonic clock, anchored once on the wall clock, so
/// a wall clock set back neither fails a request nor repeats an id. Safe to
/// call from several threads.
class Snowflake final
{
public:
    static constexpr qint64 epochMs = 1704067200000;
    static constexpr qint64 workerId = 1;

    /// Anchors on the clock's current wall time and monotonic time.
    explicit Snowflake(const Clock &clock);

    Snowflake(const Snowflake &) = delete;
    Snowflake &operator=(const Snowflake &) = delete;

    /// The next id; strictly greater than every id this generator made before.
    [[nodiscard]] qint64 id();

private:
    [[nodiscard]] qint64 currentMs() const;

    const Clock &m_clock;
    qint64 m_wallAnchorMs = 0;
    qint64 m_monotonicAnchorMs = 0;

    std::mutex m_mutex;
    qint64 m_lastTimestamp = -1;
    qint64 m_sequence = 0;
};
