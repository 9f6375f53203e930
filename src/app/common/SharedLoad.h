#pragma once

#include "async/Completer.h"

#include <optional>
#include <utility>

/// One load that every caller joins, so the work is done once and all of them
/// see the same outcome: the callers while it runs and, until reset(), those
/// that come after it finished.
template <typename T> class SharedLoad final
{
public:
    /// The load in hand, or a new one that `start` is given to complete.
    template <typename Start> [[nodiscard]] Completer<T> join(Start &&start)
    {
        if (m_running)
            return *m_running;
        Completer<T> load;
        m_running = load;
        std::forward<Start>(start)(load);
        return load;
    }

    /// Lets the next caller start afresh.
    void reset() { m_running.reset(); }

private:
    std::optional<Completer<T>> m_running;
};
