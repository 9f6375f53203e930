// The window's shell in the composition: its managers, its actions' hooks
// and what follows the application's state.

#include "ClientRuntime.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include "AppRoot.h"
#include "AppServices.h"
#include "MainWindow.h"
#include "actions/AppLifecycle.h"
#include "actions/CommonActions.h"
#include "actions/CorePort.h"
#include "actions/ModeAction.h"
#include "actions/ProfilesAction.h"
#include "actions/ProxiesAction.h"
#include "actions/SetupAction.h"
#include "actions/StoreActions.h"
#include "actions/ThemeAction.h"
#include "common/CommonPrint.h"
#include "common/Debouncer.h"
#include "manager/AutoLaunch.h"
#include "manager/LinkManager.h"
#include "manager/appstate/AppStateManager.h"
#include "manager/appstate/ProxyManager.h"
#include "manager/appstate/Render.h"
#include "manager/appstate/ui/ThemeManager.h"
#include "manager/ui/ClientShellActions.h"
#include "manager/ui/ShellManagers.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSession.h"
#include "network/SilentUpdateCheck.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "settings/Preferences.h"
#include "system/MacOS.h"
#include "system/Permissions.h"
#include "wifi_ssid/WifiSsidManager.h"
#include "window_ext/WindowExtManager.h"

using namespace Qt::StringLiterals;

// Creates the shell managers, then gives the shell's actions their hooks and starts listening for
// application links. The hooks capture this runtime and look up the actions when called. Those
// with an if tolerate an action that is absent, while the others, such as handleExit and
// changeMode, need theirs to exist before the shell can use them.
void ClientRuntime::attachShell()
{
    auto *window = static_cast<MainWindow *>(m_window.get());
    // With the usual Linux default of ~/.local/share the applications directory becomes
    // ~/.local/share/applications.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    m_shell = std::make_unique<ShellManagers>(ShellManagers::Dependencies {
        .container = *m_container,
        .window = *m_window,
        .windowExt = m_services->windowExt(),
        .wifi = m_services->wifiSsid(),
        .debouncer = m_root.debouncer(),
        .log = [](const QString &text, LogLevel level) { appLog(text, level); },
        .render = { .pause = [render = &window->render()] { render->pause(); },
            .resume = [render = &window->render()] { render->resume(); },
            .active = [render = &window->render()] { render->active(); } },
        .executable = QCoreApplication::applicationFilePath(),
        .autostartDirectory = AutoLaunch::defaultAutostartDirectory(),
        .applicationsDirectory = dataHome + u"/applications"_s,
        .onConnectivityChanged =
            [this](const QStringList &kinds) {
                // A connectivity change reported before the lifecycle exists is dropped.
                if (m_lifecycle)
                    m_lifecycle->onConnectivityChanged(kinds);
            },
    });
    // The window manager runs the orderly exit on the shell's request now.
    m_services->releaseTermination();
    m_shell->actions().setHooks({
        .updateStatus = [this](bool start) -> QCoro::Task<> {
            // Without a setup action the task finishes at once and nothing is started or stopped;
            // isStart likewise answers false.
            if (!m_setupAction)
                co_return;
            auto updating = m_setupAction->updateStatus(start);
            co_await std::move(updating);
        },
        .isStart = [this] { return m_setupAction && m_setupAction->isStart(); },
        .changeProxy =
            [this](const QString &group, const QString &proxy) {
                if (m_proxiesAction)
                    m_proxiesAction->changeProxyDebounce(group, proxy);
            },
        // The profiles action keeps the choice in the profile once it exists.
        .rememberSelection =
            [this](const QString &group, const QString &proxy) {
                if (m_profilesAction)
                    m_profilesAction->updateCurrentSelectedMap(group, proxy);
            },
        .savePreferences =
            [this] {
                // The persistence, once present, does the saving. Before that the current
                // configuration is read from the container and written straight to the
                // preferences, without waiting, and the outcome is ignored.
                if (m_configPersistence)
                    m_configPersistence->saveNow();
                else
                    QCoro::connect(
                        m_root.preferences().saveConfig(m_container->read(configProvider).toJson()), this, [](bool) {});
            },
        // The system action runs the orderly exit (undo, settings, core, quit).
        .beforeExit = {},
        .quit = {},
        .handleExit = [this] { return m_systemAction->handleExit(); },
        .handleBackOrExit = [this] { return m_systemAction->handleBackOrExit(); },
        .updateTun = [this] { m_systemAction->updateTun(); },
        .updateSystemProxy = [this] { m_systemAction->updateSystemProxy(); },
        .changeMode = [this](Mode mode) { m_modeAction->changeMode(mode); },
        .updateMode = [this] { m_commonAction->updateMode(); },
        .updateVisible = [this] { m_systemAction->updateVisible(); },
    });
    // Both callbacks dereference m_lifecycle when a link arrives, so it must be set by then. The
    // tasks they start are not awaited.
    m_links->initAppLinksListen(
        [this](const QString &url) { QCoro::connect(m_lifecycle->onInstallConfig(url), this, [] {}); },
        [this](const QString &code) { QCoro::connect(m_lifecycle->onWebLogin(code), this, [] {}); });
}

// Starts the managers that react to application state: theme, proxy, then the state manager with
// its table of operations. It belongs after attachPages, which makes the proxy switch, and after
// the actions that the operations call without a null check.
void ClientRuntime::startShellManagers()
{
    auto *window = static_cast<MainWindow *>(m_window.get());
    const auto log = [](const QString &text, LogLevel level) { appLog(text, level); };
    // The saved theme is in force before the window first shows; the system
    // mode reads the platform's brightness, taken now and on each change.
    m_themeManager = std::make_unique<ThemeManager>(*m_container);
    m_themeAction->updateBrightness();
    // The switch is passed as it stands now; if attachPages had not run, the manager would be
    // given null.
    m_proxyManager = std::make_unique<ProxyManager>(*m_container, m_proxySwitch.get(), log);
    // Settings are saved by the config persistence; checks that reach the
    // network stay with their own features.
    AppStateManager::Operations operations;
    // The table is moved into the manager below, so each operation has to be set before that
    // point.
    operations.updateGroups = [this] { m_proxiesAction->updateGroupsDebounce(); };
    // Returns the core's own task, so whoever awaits it waits for the listener to have started or
    // stopped.
    operations.eventListener
        = [this](bool start) { return start ? m_corePort->startListener() : m_corePort->stopListener(); };
    // The flag is inverted on the way: apply = true calls updateDns(false), and apply = false
    // calls updateDns(true).
    operations.updateDns = [this](bool apply) { QCoro::connect(m_services->macOS().updateDns(!apply), this, [] {}); };
    operations.updateBrightness = [this] { m_themeAction->updateBrightness(); };
    // The automatic check honours "Auto check updates"; the manual one always runs.
    operations.silentUpdateCheck = [this](std::chrono::milliseconds delay) {
        // Read on each call, so switching the setting off takes effect from the next automatic
        // check without a restart.
        if (!m_container->read(appSettingProvider).autoCheckUpdate)
            return;
        // A positive delay marks the check made at start-up, and only that one can be overridden
        // by the hook. With a hook of 0 ms, a delay of 5000 ms becomes 0; a delay of 0 stays 0
        // whatever the hook says.
        const bool atStart = delay.count() > 0;
        QCoro::connect(m_silentUpdate->run(atStart ? m_hooks.updateCheckDelay.value_or(delay) : delay), this, [] {});
    };
    operations.checkPermissions = [this] { m_permissions->check(); };
    operations.tryCheckIp = [this] { m_setupAction->tryCheckIp(); };
    // Runs in the background; the caller gets neither a result nor an error.
    operations.refreshUser = [this] { QCoro::connect(m_melvora->auth().refreshUser(), this, [] {}); };
    m_appStateManager = std::make_unique<AppStateManager>(AppStateManager::Dependencies {
        .container = *m_container,
        .render = window->render(),
        .debouncer = m_root.debouncer(),
        .operations = std::move(operations),
        .log = log,
    });
    // Begins following only once the manager is stored in its member, which the hover callback
    // below dereferences.
    m_appStateManager->followApplication();
    // The manager is the receiver, so the connection goes when it does, even if the window lives
    // longer.
    connect(
        window, &MainWindow::pointerHovered, m_appStateManager.get(), [this] { m_appStateManager->pointerHovered(); });
}
