#pragma once

#include <memory>

#include <QObject>

class AppPath;
class CommonPrint;
class DeviceInfo;
class LocalShellChannels;
class MessagePresenter;
class MacOS;
class ShellChannels;
class System;
class WifiSsidManager;
class WindowExtListener;
class WindowExtManager;

namespace systemproxy
{
    class Proxy;
}

/// Creates the platform services of the process and hands each what it
/// needs: the composition root's paths and logger, and the platform's
/// command runner.
class AppServices final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppServices)

public:
    /// `channels` are the shell's; without them the services see a shell that
    /// implements no channel. `paths`, `print` and `messages` (the dialogs of
    /// the platform services; none counts as dismissed) must outlive the
    /// services.
    AppServices(ShellChannels *channels, AppPath &paths, CommonPrint &print, MessagePresenter *messages,
        QObject *parent = nullptr);
    ~AppServices() override;

    [[nodiscard]] System &system() const { return *m_system; }
    [[nodiscard]] DeviceInfo &deviceInfo() const { return *m_deviceInfo; }
    [[nodiscard]] MacOS &macOS() const { return *m_macOS; }
    [[nodiscard]] systemproxy::Proxy &proxy() const { return *m_proxy; }
    [[nodiscard]] WifiSsidManager &wifiSsid() const { return *m_wifiSsid; }
    [[nodiscard]] WindowExtManager &windowExt() const { return *m_windowExt; }

    /// Stops quitting on the shell's termination request: the caller's
    /// listener runs the orderly exit instead.
    void releaseTermination();

private:
    std::unique_ptr<LocalShellChannels> m_ownChannels;
    std::unique_ptr<DeviceInfo> m_deviceInfo;
    std::unique_ptr<System> m_system;
    std::unique_ptr<MacOS> m_macOS;
    std::unique_ptr<systemproxy::Proxy> m_proxy;
    std::unique_ptr<WifiSsidManager> m_wifiSsid;
    std::unique_ptr<WindowExtManager> m_windowExt;
    std::unique_ptr<WindowExtListener> m_terminationListener;
};
