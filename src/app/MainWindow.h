#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include <QCoroTask>

#include "providers/StateContainer.h"

class Clock;
class Render;
class RenderSurface;
class StatusManager;
class Throttler;
class AppSidebarContainer;
class HomeShell;
class SidebarServices;
class QVBoxLayout;

class MainWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(Throttler &throttler, QWidget *parent = nullptr);
    ~MainWindow() override;

    /// The shell under `parent`: the status-message layer around the home
    /// shell, driven by the current page label, with the side bar's service
    /// links on `sidebar`; a back request on a page's root goes to
    /// `backOrExit`. The caller places it (the sign-in gate builds one for
    /// every signed-in session). `container` and `clock` must outlive the
    /// window.
    QWidget *buildShell(StateContainer &container, Clock &clock, std::shared_ptr<SidebarServices> sidebar,
        QWidget *parent, std::function<QCoro::Task<>()> backOrExit = {});
    /// Replaces the start-up content by `content` (the sign-in gate).
    void setContent(QWidget *content);

    /// The switch that stops this window's repaints while it is hidden.
    [[nodiscard]] Render &render() const { return *m_render; }
    [[nodiscard]] StatusManager *statusManager() const;
    [[nodiscard]] AppSidebarContainer *sidebar() const;
    [[nodiscard]] HomeShell *homeShell() const;

Q_SIGNALS:
    /// The pointer moved over the window.
    void pointerHovered();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reportViewSize();

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_startupContent;
    std::unique_ptr<RenderSurface> m_surface;
    Render *m_render;
    QPointer<StatusManager> m_status;
    QPointer<HomeShell> m_home;
    StateContainer *m_container = nullptr;
};
