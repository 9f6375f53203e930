/*
 * Tells from an interface's addresses whether it has IPv4, and from its name alone whether it
 * counts as Wi-Fi.
 */
#include "common/NetworkInterfaceExt.h"

using namespace Qt::StringLiterals;

bool NetworkInterfaceExt::includesIPv4(const QNetworkInterface &interface)
{
    const auto entries = interface.addressEntries();
    return std::any_of(entries.cbegin(), entries.cend(),
        [](const QNetworkAddressEntry &entry) { return entry.ip().protocol() == QAbstractSocket::IPv4Protocol; });
}

bool NetworkInterfaceExt::isWifiName(QStringView name)
{
    // Lower case lets "Wi-Fi 2" match; the last two texts must be the whole name.
    const QString lower = name.toString().toLower();
    return lower.contains("wlan"_L1) || lower.contains("wi-fi"_L1) || lower == "en0"_L1 || lower == "eth0"_L1;
}

bool NetworkInterfaceExt::isWifi(const QNetworkInterface &interface)
{
    return isWifiName(interface.name());
}
