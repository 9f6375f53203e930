#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

#include "providers/StateContainer.h"

class AppSidebarContainer;
class HomeBackScopeContainer;
class HomeNavigationBar;
class HomePageView;
class SidebarServices;

namespace material
{
    class PageStack;
}

/// The frame the signed-in user lives in: the page of the current page label,
/// the side bar outside the narrow layout and the bottom bar inside it. It
/// never changes page by itself: everything that wants another page writes
/// the current page label. A back request closes the top route inside the
/// current page first; on a page's root it goes to the back-or-exit action.
class HomeShell final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeShell)

public:
    /// The application's back-or-exit action.
    using BackOrExit = std::function<QCoro::Task<>()>;

    struct Dependencies
    {
        /// Must outlive the shell.
        StateContainer &container;
        /// The side bar's service links.
        std::shared_ptr<SidebarServices> sidebar;
        BackOrExit backOrExit;
    };

    explicit HomeShell(Dependencies dependencies, QWidget *parent = nullptr);
    ~HomeShell() override;

    [[nodiscard]] AppSidebarContainer *sidebar() const { return m_sidebar; }
    [[nodiscard]] HomePageView *pageView() const { return m_pageView; }
    [[nodiscard]] HomeNavigationBar *navigationBar() const { return m_bar; }
    [[nodiscard]] HomeBackScopeContainer *backScope() const { return m_backScope; }
    /// The navigator around the shell: pages of the narrow layout open their routes here.
    [[nodiscard]] material::PageStack *rootNavigator() const { return m_root; }

    /// One back request; always answers false, as the shell itself never goes.
    QCoro::Task<bool> handleBack();

private:
    StateContainer &m_container;
    BackOrExit m_backOrExit;
    material::PageStack *m_root;
    HomePageView *m_pageView;
    HomeNavigationBar *m_bar;
    AppSidebarContainer *m_sidebar;
    HomeBackScopeContainer *m_backScope;
};
