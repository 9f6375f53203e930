#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

/// Turns any number of change notices into at most one call per frame
/// (16 ms), so a burst of latency results repaints a view ~60 times a second.
class FrameCoalescer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrameCoalescer)

public:
    static constexpr int frameMs = 16;

    FrameCoalescer(std::function<void()> onFrame, QObject *parent)
        : QObject(parent)
        , m_onFrame(std::move(onFrame))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(frameMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_frames;
            m_onFrame();
        });
    }

    void request()
    {
        if (!m_timer.isActive())
            m_timer.start();
    }

    /// Frames delivered so far.
    [[nodiscard]] int frames() const { return m_frames; }

private:
    std::function<void()> m_onFrame;
    QTimer m_timer;
    int m_frames = 0;
};
