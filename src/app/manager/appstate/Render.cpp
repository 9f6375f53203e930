/*
 * Delays stopping frames through the throttler and restarts them without delay. m_paused records
 * the state even without a surface, so one attached later can be stopped to match.
 */
#include "manager/appstate/Render.h"

#include "common/Throttler.h"

using namespace Qt::StringLiterals;

Render::Render(Throttler &throttler, LogSink log, QObject *parent)
    : QObject(parent)
    , m_throttler(throttler)
    , m_log(std::move(log))
{
}

Render::~Render()
{
    // The throttler outlives this object; its pending pause must not run.
    m_throttler.cancel(FunctionTag::renderPause);
}

void Render::setSurface(RenderSurface *surface)
{
    m_surface = surface;
    if (m_surface && m_paused)
        m_surface->stopFrames();
}

void Render::pause()
{
    // A pending pause keeps its first deadline.
    m_throttler.call(
        this, FunctionTag::renderPause, [this] { pauseNow(); }, pauseDelay);
}

void Render::resume()
{
    // Cancelled before the m_paused test, since a pause may be pending while frames still run.
    m_throttler.cancel(FunctionTag::renderPause);
    if (!m_paused)
        return;
    m_paused = false;
    if (m_surface) {
        m_surface->startFrames();
        m_surface->requestFrame();
    }
    if (m_log)
        m_log(u"resume"_s, LogLevel::info);
}

void Render::active()
{
    // Resuming first drops the old deadline: with 1 second left, pause alone would stop frames
    // after that second, while this order gives the full 5.
    resume();
    pause();
}

bool Render::isPausePending() const
{
    return m_throttler.isPending(FunctionTag::renderPause);
}

void Render::pauseNow()
{
    if (m_paused)
        return;
    m_paused = true;
    if (m_surface)
        m_surface->stopFrames();
    if (m_log)
        m_log(u"pause"_s, LogLevel::info);
}
