/*
 * Switches a window's painting off and on and schedules repaints; each call does nothing once the
 * window has been destroyed.
 */
#include "manager/appstate/ui/WidgetRenderSurface.h"

WidgetRenderSurface::WidgetRenderSurface(QWidget *window)
    : m_window(window)
{
}

void WidgetRenderSurface::stopFrames()
{
    if (m_window)
        m_window->setUpdatesEnabled(false);
}

void WidgetRenderSurface::startFrames()
{
    if (m_window)
        m_window->setUpdatesEnabled(true);
}

void WidgetRenderSurface::requestFrame()
{
    if (m_window)
        m_window->update();
}
