#pragma once

#include <QObject>

#include <chrono>
#include <functional>

#include "manager/ShellActions.h"

class Debouncer;
class MainWindowService;
class StateContainer;
class Tray;

/// The shell actions over the running client's state. The toggles of the
/// tray and the hot keys reach the client's actions through hooks: those
/// refuse to leave a connection without a transport, record the user's
/// system-proxy wish and keep "GLOBAL" usable in global mode.
class ClientShellActions final : public QObject, public ShellActions
{
public:
    using LogSink = std::function<void(const QString &)>;

    struct Hooks
    {
        /// Connects (true) or disconnects (false).
        std::function<QCoro::Task<>(bool start)> updateStatus;
        /// Whether the connection is up.
        std::function<bool()> isStart;
        /// Selects a proxy of a group in the core.
        std::function<void(const QString &group, const QString &proxy)> changeProxy;
        /// Remembers a proxy choice in the current profile.
        std::function<void(const QString &group, const QString &proxy)> rememberSelection;
        /// Saves every setting now.
        std::function<void()> savePreferences;
        /// What must be undone before the process ends (DNS, system proxy, core).
        std::function<QCoro::Task<>()> beforeExit;
        /// Ends the process's event loop.
        std::function<void()> quit;
        /// When set, the orderly exit and the close button run these instead.
        std::function<QCoro::Task<>()> handleExit {};
        std::function<QCoro::Task<>()> handleBackOrExit {};
        /// Toggle TUN and the system proxy as the user's choice.
        std::function<void()> updateTun {};
        std::function<void()> updateSystemProxy {};
        /// Switches to `mode` (and repairs "GLOBAL" for global mode).
        std::function<void(Mode mode)> changeMode {};
        /// The next mode in the cycle rule, global, direct.
        std::function<void()> updateMode {};
        /// Shows the window when hidden, hides it otherwise.
        std::function<void()> updateVisible {};
    };

    /// How long the orderly exit may take before the process quits anyway.
    static constexpr std::chrono::seconds exitGuard { 5 };

    ClientShellActions(StateContainer &container, Debouncer &debouncer, LogSink log, QObject *parent = nullptr);

    /// Set once the window, tray and the actions exist.
    void setWindow(MainWindowService *window) { m_window = window; }
    void setTray(Tray *tray) { m_tray = tray; }
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    [[nodiscard]] const Hooks &hooks() const { return m_hooks; }

    QCoro::Task<> handleBackOrExit() override;
    QCoro::Task<> handleExit() override;
    void savePreferencesDebounce() override;
    void showWindow() override;
    void updateVisible() override;
    void updateStart() override;
    void updateSpeedStatistics() override;
    void changeMode(Mode mode) override;
    void updateMode() override;
    void selectProxy(const QString &groupName, const QString &proxyName) override;
    void updateTun() override;
    void updateSystemProxy() override;
    void updateAutoLaunch() override;
    void copyText(const QString &text) override;

private:
    StateContainer &m_container;
    Debouncer &m_debouncer;
    LogSink m_log;
    MainWindowService *m_window = nullptr;
    Tray *m_tray = nullptr;
    Hooks m_hooks;
    bool m_exiting = false;
};
