#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/TorvaneHttpOverrides.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"

class AppRoot;
class AppServices;
class AppStateManager;
class ProxyManager;
class SystemProxySwitch;
class ConfigPersistence;
class CoreAction;
class NoRouteLoad;
class ProxiesAction;
class SetupAction;
class ControllerCorePort;
class GlobalState;
class LinkManager;
class LinkServer;
class ShellManagers;
class Migration;
class ShellChannels;
class StateContainer;
class UiHost;
class QWidget;

/// The running client: takes the single-instance lock, runs the start-up
/// sequence, shows the window and starts the core.
class ClientRuntime final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientRuntime)

public:
    /// Nothing when another copy of the client runs (the caller then exits
    /// with 0); `prepare` runs once the lock is held. `root` and `channels`
    /// must outlive the runtime.
    static std::unique_ptr<ClientRuntime> create(
        AppRoot &root, ShellChannels *channels, const std::function<void()> &prepare);
    ~ClientRuntime() override;

    [[nodiscard]] QWidget *window() const;

private:
    ClientRuntime(AppRoot &root, ShellChannels *channels);
    void start();
    QCoro::Task<> runStartup();
    void followProxyRule();
    void listenForLinks();
    void attachShell();
    void startShellManagers();

    AppRoot &m_root;
    ShellChannels *m_channels;
    std::unique_ptr<UiHost> m_ui;
    std::unique_ptr<GlobalState> m_global;
    std::unique_ptr<QWidget> m_window;
    AppServices *m_services = nullptr;
    std::unique_ptr<Migration> m_migration;
    StateServices m_stateServices;
    std::unique_ptr<StateContainer> m_container;
    std::unique_ptr<ConfigPersistence> m_configPersistence;
    std::unique_ptr<ControllerCorePort> m_corePort;
    std::unique_ptr<CoreAction> m_coreAction;
    std::unique_ptr<NoRouteLoad> m_routeLoad;
    std::unique_ptr<ProxiesAction> m_proxiesAction;
    std::unique_ptr<SetupAction> m_setupAction;
    /// What the process-wide HTTP proxy rule reads, from any thread.
    struct ProxyRuleState
    {
        std::mutex mutex;
        ProxyRuleInputs inputs;
    };
    std::shared_ptr<ProxyRuleState> m_proxyRule = std::make_shared<ProxyRuleState>();
    std::vector<StateSubscription> m_subscriptions;
    std::unique_ptr<LinkManager> m_links;
    std::unique_ptr<LinkServer> m_linkServer;
    /// Last: its managers watch the container and the window.
    std::unique_ptr<ShellManagers> m_shell;
    std::unique_ptr<SystemProxySwitch> m_proxySwitch;
    std::unique_ptr<ProxyManager> m_proxyManager;
    std::unique_ptr<AppStateManager> m_appStateManager;
};
