#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

#include "enum/Enums.h"
#include "manager/RenderHooks.h"

class AutoLaunch;
class ClientShellActions;
class ConnectivityManager;
class Debouncer;
class HotKeyManager;
class HotKeyService;
class LinkManager;
class MainWindowService;
class NetworkInformationSource;
class QtTrayService;
class StateContainer;
class Tray;
class TrayManager;
class WifiNameService;
class WindowExtManager;
class WindowManager;
class QWidget;

/// The desktop shell's managers around the main window: window events,
/// tray item, global hot keys, launch at login and connectivity, created
/// in that order once the state container exists.
class ShellManagers final : public QObject
{
public:
    using LogSink = std::function<void(const QString &, LogLevel)>;

    struct Dependencies
    {
        StateContainer &container;
        QWidget &window;
        WindowExtManager &windowExt;
        WifiNameService &wifi;
        Debouncer &debouncer;
        LogSink log;
        RenderHooks render;
        /// The program launched at login and for links.
        QString executable;
        /// $XDG_CONFIG_HOME/autostart.
        QString autostartDirectory;
        /// Where the link handler's desktop entry goes ($XDG_DATA_HOME/applications).
        QString applicationsDirectory;
        /// Reports every connectivity change to the application.
        std::function<void(const QStringList &)> onConnectivityChanged;
    };

    explicit ShellManagers(Dependencies dependencies, QObject *parent = nullptr);
    ~ShellManagers() override;

    [[nodiscard]] ClientShellActions &actions() const { return *m_actions; }
    [[nodiscard]] MainWindowService &window() const { return *m_window; }
    [[nodiscard]] Tray &tray() const { return *m_tray; }
    [[nodiscard]] AutoLaunch &autoLaunch() const { return *m_autoLaunch; }
    /// The platform's connectivity, which the sign-in page reads too.
    [[nodiscard]] NetworkInformationSource &connectivity() const { return *m_connectivitySource; }
    /// Takes the window off the screen: hidden where the tray brings it
    /// back, minimised to the taskbar on a desktop without a tray.
    void stowWindow();

private:
    Dependencies m_deps;
    std::unique_ptr<ClientShellActions> m_actions;
    std::unique_ptr<MainWindowService> m_window;
    std::unique_ptr<AutoLaunch> m_autoLaunch;
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<QtTrayService> m_trayService;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<TrayManager> m_trayManager;
    std::unique_ptr<HotKeyService> m_hotKeyService;
    std::unique_ptr<HotKeyManager> m_hotKeyManager;
    std::unique_ptr<NetworkInformationSource> m_connectivitySource;
    std::unique_ptr<ConnectivityManager> m_connectivityManager;
};
