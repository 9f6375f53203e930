#pragma once

#include <QObject>

#include "LinuxTunwardenChannel.h"
#include "system/MethodChannel.h"

class CommonPrint;
class QSocketNotifier;

/// The Linux shell's side of the application's method channels:
/// - "window_ext": SIGTERM, SIGINT and the end of the desktop session become
///   "shouldTerminate" for the application, which runs its orderly exit. When
///   the application handles nothing the shell quits by itself. The first
///   signal resets its handler, so a second one ends the process at once.
/// - "wifi_ssid": Linux asks no location permission (granted); the Wi-Fi
///   name comes from nmcli where NetworkManager is installed, else none.
/// - "melvora/tunwarden": the privileged helper over its Unix socket (see
///   LinuxTunwardenChannel).
class LinuxShellChannels final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinuxShellChannels)

public:
    /// Installs the signal handlers; only one instance may exist at a time.
    explicit LinuxShellChannels(
        CommonPrint &print, LinuxTunwardenChannel::Options tunwarden = {}, QObject *parent = nullptr);
    /// Puts the previous signal handlers back.
    ~LinuxShellChannels() override;

    [[nodiscard]] LocalShellChannels &channels() { return m_channels; }

    /// Asks the application to terminate over "window_ext".
    void requestTermination(const QString &reason);

private:
    void readSignal();

    CommonPrint &m_print;
    LocalShellChannels m_channels;
    QSocketNotifier *m_signalNotifier = nullptr;
};
