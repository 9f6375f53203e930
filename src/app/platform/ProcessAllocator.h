#pragma once

// How the client sets the C library's allocator. Header only, so the
// benchmarks set it the same way and measure what the client does.

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ProcessAllocator
{
    /// Call once at the start of the process, before any thread starts.
    inline void tune()
    {
#ifdef __GLIBC__
        // Large core replies are decoded on pool threads and freed on the UI
        // thread; with an allocator arena per thread the freed memory stayed
        // behind in each (about 7 MB per worker with 2,000 open connections).
        mallopt(M_ARENA_MAX, 2);
        // Small blocks freed past the per-thread cache waited unmerged on the
        // fast lists, and the next large request merged them all at once:
        // after a document of hundreds of thousands of values (a profile's
        // groups and rules) was freed, that one merge was an eighth of
        // encoding the next. Merged as they are freed, the work is spread and
        // smaller.
        mallopt(M_MXFAST, 0);
#endif
    }
}
