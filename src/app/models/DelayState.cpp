/*
 * Orders proxies by latency result and derives their text and hash from one field table.
 */
#include "models/DelayState.h"

#include "models/FieldTable.h"

namespace
{
    constexpr auto delayStateFields
        = std::tuple(field(&DelayState::delay, "delay"), field(&DelayState::group, "group"));

    // Delays 120, 0 and -1 rank 0, 1 and 2; comparing the bare numbers would put the failed test
    // first.
    int rank(qint64 delay)
    {
        return delay > 0 ? 0 : (delay == 0 ? 1 : 2);
    }
}

int DelayState::compareTo(const DelayState &other) const
{
    if (const int r = rank(delay), o = rank(other.delay); r != o)
        return r < o ? -1 : 1;
    if (delay != other.delay)
        return delay < other.delay ? -1 : 1;
    if (group != other.group)
        return group ? -1 : 1;
    return 0;
}

MELVORA_RECORD_TEXT_AND_HASH(DelayState, delayStateFields)
