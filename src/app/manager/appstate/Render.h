#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

#include "enum/Enums.h"

class Throttler;

/// What the render switch stops and starts: the frame production of the
/// window. The widget form disables the window's repaints.
class RenderSurface
{
public:
    virtual ~RenderSurface() = default;

    /// Frames asked for from now on produce nothing.
    virtual void stopFrames() = 0;
    /// Frames are produced again.
    virtual void startFrames() = 0;
    /// Asks for one frame now.
    virtual void requestFrame() = 0;
};

/// The process-wide switch of frame production: a hidden client draws
/// nothing. `pause` stops frames 5 seconds later (throttled, so the 5 seconds
/// are not restarted by further calls), `resume` cancels a pending pause and
/// restarts frames, `active` draws now and stops again 5 seconds later.
class Render final : public QObject
{
public:
    using LogSink = std::function<void(const QString &, LogLevel)>;

    static constexpr std::chrono::milliseconds pauseDelay { 5000 };

    /// `throttler` must outlive this object.
    Render(Throttler &throttler, LogSink log, QObject *parent = nullptr);
    ~Render() override;
    Render(const Render &) = delete;
    Render &operator=(const Render &) = delete;

    /// The surface to stop and start; not owned, may be null. A surface set
    /// while paused is stopped at once.
    void setSurface(RenderSurface *surface);

    void pause();
    void resume();
    void active();

    [[nodiscard]] bool isPaused() const { return m_paused; }
    /// True while a pause waits for its 5 seconds.
    [[nodiscard]] bool isPausePending() const;

private:
    void pauseNow();

    Throttler &m_throttler;
    LogSink m_log;
    RenderSurface *m_surface = nullptr;
    bool m_paused = false;
};
