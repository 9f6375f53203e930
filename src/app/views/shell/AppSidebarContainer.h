#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

#include "enum/Enums.h"
#include "manager/appstate/ShellState.h"
#include "models/NavigationState.h"
#include "providers/StateContainer.h"

class QScrollArea;
class QVBoxLayout;
class NextTurnOnce;
class SidebarLink;
class SidebarNavRow;
class SidebarServices;

/// The desktop side bar around the page area: the destinations of the
/// current layout, the service links (update the subscription, referral
/// rewards, announcements with the unread badge, update check, sign out) and
/// the host of the service's full-page overlays over the page area. In the
/// mobile layout only the page area is shown.
class AppSidebarContainer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppSidebarContainer)

public:
    /// Builds the page of an open overlay; `close` closes it.
    using OverlayFactory
        = std::function<QWidget *(ContentOverlay overlay, std::function<void()> close, QWidget *parent)>;

    static constexpr int columnWidth = 196;

    /// Takes `child`, where the pages are. `container` must outlive the side bar.
    AppSidebarContainer(StateContainer &container, std::shared_ptr<SidebarServices> services, QWidget *child,
        QWidget *parent = nullptr);
    ~AppSidebarContainer() override;

    /// The runtime's factory builds every overlay the side bar opens; where
    /// it builds nothing, the page underneath stays in view.
    void setOverlayFactory(OverlayFactory factory);

    [[nodiscard]] QWidget *sideBar() const { return m_sideBar; }
    [[nodiscard]] QWidget *pageArea() const { return m_pageArea; }
    [[nodiscard]] QWidget *overlayPage() const { return m_overlay; }
    [[nodiscard]] const std::vector<SidebarNavRow *> &rows() const { return m_rows; }

    /// A destination tap: closes an open overlay, pops the page's navigator
    /// to its first route and switches to the page; re-selecting the shown
    /// support page reloads the support panel.
    void goToPage(PageLabel label);
    /// The first link: refreshes (or first imports) the service's subscription.
    QCoro::Task<> updateSubscription();
    /// The last link: asks, then clears the service's profiles and signs out.
    QCoro::Task<> signOut();

Q_SIGNALS:
    /// The subscription update or sign-out started from a link has ended.
    void linkTaskFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildSideBar();
    void applyNavigation(const NavigationState &state);
    void applyOverlay(ContentOverlay overlay);
    void refreshLinks();
    /// Gives the items less padding where that makes the whole list fit.
    void fitList();
    /// Scrolls the list to an item of it that keyboard focus moved to.
    void revealFocused(QWidget *item, Qt::FocusReason reason);
    void openOverlay(ContentOverlay overlay);

    StateContainer &m_container;
    std::shared_ptr<SidebarServices> m_services;
    OverlayFactory m_overlayFactory;
    QWidget *m_sideBar = nullptr;
    QWidget *m_pageArea = nullptr;
    QWidget *m_child = nullptr;
    /// Publishes the side width after the frame, as the layout may still move.
    NextTurnOnce *m_sideWidthLater;
    /// Fits the list once it has its new height.
    NextTurnOnce *m_fitLater;
    QPointer<QWidget> m_overlay;
    ContentOverlay m_overlayKind = ContentOverlay::none;
    QVBoxLayout *m_rowsLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    /// Whether the items go with less padding to fit a short window.
    bool m_itemsDense = false;
    std::vector<SidebarNavRow *> m_rows;
    SidebarLink *m_updateSubscriptionLink = nullptr;
    SidebarLink *m_referralLink = nullptr;
    SidebarLink *m_announcementsLink = nullptr;
    SidebarLink *m_updateLink = nullptr;
    SidebarLink *m_logOutLink = nullptr;
    SharedList<NavigationItem> m_shownItems;
    std::vector<StateSubscription> m_subscriptions;
};
