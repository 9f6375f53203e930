#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "providers/StateContainer.h"
#include "views/proxies/ProxiesPageServices.h"

class AppPath;
class BackBlockCounter;
class Clock;
class CommonScaffold;
class CoreController;
class DelayTestEngine;
class GlobalState;
class ProfilesAction;
class ProvidersOperations;
class ProxiesAction;
class ProxiesListView;
class ProxiesTabView;
class ProxyNameCache;

/// What the proxies page needs of the running client.
struct ProxiesViewContext
{
    StateContainer *container = nullptr;
    Clock *clock = nullptr;
    GlobalState *global = nullptr;
    CoreController *coreController = nullptr;
    ProxiesAction *proxies = nullptr;
    ProfilesAction *profiles = nullptr;
    AppPath *paths = nullptr;
    DelayTestEngine *engine = nullptr;
    /// Where the search bar holds the back-block flag.
    std::shared_ptr<BackBlockCounter> backBlocks;
};

/// The page on which the user switches lines: the proxy groups as tabs or as
/// one list of foldable groups, with search, settings and providers.
class ProxiesView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxiesView)

public:
    ProxiesView(const ProxiesViewContext &context, QWidget *parent = nullptr);
    /// The views over already-made services (tests).
    ProxiesView(const ProxiesPageServices &services, std::shared_ptr<ProvidersOperations> providers,
        GlobalState *global, QWidget *parent = nullptr, std::shared_ptr<BackBlockCounter> backBlocks = {});
    ~ProxiesView() override;

    [[nodiscard]] CommonScaffold *scaffold() const { return m_scaffold; }
    [[nodiscard]] ProxiesTabView *tabView() const;
    [[nodiscard]] ProxiesListView *listView() const;
    [[nodiscard]] bool hasProviders() const { return m_hasProviders; }
    [[nodiscard]] bool isTabMode() const { return m_tab; }

    void openSettings();
    void openProviders();

private:
    void setUp();
    void rebuildBody();
    void rebuildActions();

    ProxiesPageServices m_services;
    std::shared_ptr<ProvidersOperations> m_providers;
    GlobalState *m_global = nullptr;
    std::shared_ptr<BackBlockCounter> m_backBlocks;
    std::unique_ptr<ProxyNameCache> m_names;
    CommonScaffold *m_scaffold = nullptr;
    QPointer<ProxiesTabView> m_tabView;
    QPointer<ProxiesListView> m_listView;
    bool m_hasProviders = false;
    bool m_tab = false;
    bool m_bodyBuilt = false;
    std::vector<StateSubscription> m_subscriptions;
};
