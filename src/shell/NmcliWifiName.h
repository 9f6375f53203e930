#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

/// The current Wi-Fi name from NetworkManager's command-line tool, where it
/// is installed.
namespace NmcliWifiName
{
    /// The name of the active network in the terse output of
    /// `nmcli -t -f ACTIVE,SSID device wifi`; nothing when none is active.
    [[nodiscard]] std::optional<QString> parse(const QByteArray &output);

    /// Asks nmcli; nothing when it is missing, fails or names no network.
    QCoro::Task<std::optional<QString>> read();
}
