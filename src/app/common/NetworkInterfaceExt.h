#pragma once

#include <QNetworkInterface>
#include <QStringView>

namespace NetworkInterfaceExt
{
    /// True when at least one of the interface's addresses is IPv4.
    bool includesIPv4(const QNetworkInterface &interface);
    /// True for names that mark a Wi-Fi interface ("wlan", "wi-fi", "en0", "eth0").
    bool isWifiName(QStringView name);
    bool isWifi(const QNetworkInterface &interface);
}
