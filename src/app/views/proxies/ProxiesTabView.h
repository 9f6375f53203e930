#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/ProxiesTabState.h"
#include "providers/StateContainer.h"
#include "views/proxies/ProxiesPageServices.h"

class ClockTimer;
class NullStatus;
class ProxyGridView;
class ProxyNameCache;
class QStackedWidget;
class QTabBar;
class QVariantAnimation;
class QGraphicsOpacityEffect;

/// The proxies page's body in tab mode: one tab per shown group, each tab a
/// grid of cards. The selected tab follows into the profile's current group
/// and is auto-tested half a second after it shows.
class ProxiesTabView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxiesTabView)

public:
    static constexpr std::chrono::milliseconds autoTestDelay { 500 };

    ProxiesTabView(const ProxiesPageServices &services, ProxyNameCache &names, QWidget *parent = nullptr);
    ~ProxiesTabView() override;

    /// Scrolls the current group's page to its selected proxy.
    void scrollToGroupSelected();
    /// Tests the current group's proxies.
    QCoro::Task<> delayTestCurrentGroup();
    /// Opens the sheet that jumps to any group.
    void showMoreMenu();
    /// Picks a group as the sheet's cards do: false when it is not shown.
    bool selectGroup(const QString &name);

    [[nodiscard]] QTabBar *tabBar() const { return m_tabBar; }
    [[nodiscard]] ProxyGridView *page(const QString &groupName) const;
    [[nodiscard]] ProxyGridView *currentPage() const;
    [[nodiscard]] bool isMoreButtonShown() const;
    [[nodiscard]] bool isEmptyShown() const;
    /// How many times the tabs were made for a new list of group names.
    [[nodiscard]] int controllerGeneration() const { return m_generation; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTabState(const ProxiesTabState &state);
    void updateTabController(const QStringList &names, int index);
    void tabControllerListener(std::optional<int> index);
    void updateMoreButton();
    [[nodiscard]] QString storageId(const QString &groupName) const;
    void storeScrollPositions() const;

    ProxiesPageServices m_services;
    ProxyNameCache &m_names;
    std::optional<QStringList> m_shownNames;
    QTabBar *m_tabBar;
    QWidget *m_strip;
    QWidget *m_more;
    QStackedWidget *m_pages;
    NullStatus *m_empty;
    QHash<QString, ProxyGridView *> m_pageByName;
    std::unique_ptr<ClockTimer> m_autoTest;
    std::vector<StateSubscription> m_subscriptions;
    int m_generation = 0;
};

/// The floating group-test button of tab mode: it fades away while its
/// action runs and comes back afterwards; presses meanwhile do nothing.
class DelayTestButton final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DelayTestButton)

public:
    explicit DelayTestButton(std::function<QCoro::Task<>()> action, QWidget *parent = nullptr);

    /// Presses the button.
    void press();
    [[nodiscard]] bool isRunning() const { return m_running; }

private:
    QCoro::Task<> run();

    std::function<QCoro::Task<>()> m_action;
    QGraphicsOpacityEffect *m_opacity;
    QVariantAnimation *m_animation;
    bool m_running = false;
};
