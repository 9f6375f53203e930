#include "models/DelayState.h"

#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

namespace
{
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

QString DelayState::toString() const
{
    return RecordText(u"DelayState"_s).field(u"delay", delay).field(u"group", group).str();
}

size_t qHash(const DelayState &state, size_t seed)
{
    return recordHash(seed, state.delay, state.group);
}
