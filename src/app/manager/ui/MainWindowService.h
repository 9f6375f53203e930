#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "manager/RenderHooks.h"
#include "models/WindowProps.h"
#include "system/WindowControl.h"

/// Prepares, shows, hides and closes the main window. Closing through here
/// is the one way the window really closes; the close button only asks.
class MainWindowService final : public WindowControl
{
public:
    using LogSink = std::function<void(const QString &)>;

    MainWindowService(QWidget &window, RenderHooks render, LogSink log);

    /// Size from the stored props (raised to the minimum), minimum 900 x 660.
    /// The stored position is left to the desktop.
    void init(const WindowProps &props);
    void show();
    QCoro::Task<> hide() override;
    /// To the taskbar, where the desktop can bring it back without a tray.
    void minimize();
    QCoro::Task<> close() override;
    [[nodiscard]] bool isVisible() const;
    /// True once close() has started.
    [[nodiscard]] bool isClosing() const { return m_closing; }

    [[nodiscard]] QWidget *window() const { return m_window; }

private:
    QPointer<QWidget> m_window;
    RenderHooks m_render;
    LogSink m_log;
    bool m_closing = false;
};
