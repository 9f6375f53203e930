/*
 * Ties the main window's visibility to rendering: showing it resumes the render hooks, hiding it
 * pauses them. The window is held by a guarded pointer, so once the widget is destroyed the calls
 * skip it.
 */
#include "manager/ui/MainWindowService.h"

using namespace Qt::StringLiterals;

MainWindowService::MainWindowService(QWidget &window, RenderHooks render, LogSink log)
    : m_window(&window)
    , m_render(std::move(render))
    , m_log(std::move(log))
{
}

void MainWindowService::init(const WindowProps &props)
{
    if (!m_window)
        return;
    m_window->setMinimumSize(static_cast<int>(WindowProps::minWidth), static_cast<int>(WindowProps::minHeight));
    m_window->resize(props.size().toSize());
}

void MainWindowService::show()
{
    m_render.callResume();
    if (!m_window)
        return;
    // Clears only the minimised bit, so a window that was maximised before comes back maximised.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QCoro::Task<> MainWindowService::hide()
{
    m_render.callPause();
    if (m_window)
        m_window->hide();
    co_return;
}

void MainWindowService::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

QCoro::Task<> MainWindowService::close()
{
    // Set before the close event goes out, because WindowManager's event filter lets a close
    // through only when isClosing() is already true.
    m_closing = true;
    if (m_window)
        m_window->close();
    co_return;
}

bool MainWindowService::isVisible() const
{
    const bool visible = m_window && m_window->isVisible() && !m_window->isMinimized();
    if (m_log)
        m_log(u"window visible check: "_s + (visible ? u"true"_s : u"false"_s));
    return visible;
}
