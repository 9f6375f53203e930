#include "platform/ProcessAllocator.h"

namespace
{
    // Every benchmark runs with the allocator set as the client sets it,
    // before main and before any thread starts.
    const bool allocatorTuned = [] {
        ProcessAllocator::tune();
        return true;
    }();
}
