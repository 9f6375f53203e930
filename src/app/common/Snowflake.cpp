#include "common/Snowflake.h"

#include <thread>

#include "common/Clock.h"

namespace
{
    constexpr int timestampShift = 22;
    constexpr int workerShift = 12;
    constexpr qint64 sequenceMask = 4095;
}

Snowflake::Snowflake(const Clock &clock)
    : m_clock(clock)
    , m_wallAnchorMs(clock.now().toMSecsSinceEpoch())
    , m_monotonicAnchorMs(clock.elapsed().count())
{
}

qint64 Snowflake::currentMs() const
{
    return m_wallAnchorMs + (m_clock.elapsed().count() - m_monotonicAnchorMs);
}

qint64 Snowflake::id()
{
    const std::lock_guard lock(m_mutex);
    qint64 timestamp = currentMs();
    // The monotonic source never goes back; the guard keeps ids increasing even
    // with a source that does.
    if (timestamp <= m_lastTimestamp) {
        timestamp = m_lastTimestamp;
        m_sequence = (m_sequence + 1) & sequenceMask;
        if (m_sequence == 0) {
            // 4096 ids in this millisecond: the next one carries a later millisecond.
            while ((timestamp = currentMs()) <= m_lastTimestamp)
                std::this_thread::yield();
        }
    } else {
        m_sequence = 0;
    }
    m_lastTimestamp = timestamp;
    return ((timestamp - epochMs) << timestampShift) | (workerId << workerShift) | m_sequence;
}
