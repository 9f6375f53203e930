#pragma once

#include <functional>

/// The rendering switch the window and tray managers drive: pause stops
/// repaints a little later, resume restarts them, active does both. An empty
/// function does nothing, so the managers work before the switch exists.
struct RenderHooks
{
    std::function<void()> pause;
    std::function<void()> resume;
    std::function<void()> active;

    void callPause() const
    {
        if (pause)
            pause();
    }
    void callResume() const
    {
        if (resume)
            resume();
    }
    void callActive() const
    {
        if (active)
            active();
    }
};
