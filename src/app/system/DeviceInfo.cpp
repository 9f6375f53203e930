/*
 * Describes the host system and the kinds of network it is connected to. readHostSystem() fills
 * the record for both the macOS class and HostDeviceInfo, and createPlatform() picks between these
 * two at build time. Separately, currentNetworkLinks() takes a snapshot of the interfaces and
 * connectivityKinds() reduces such a list to a few words. StandInDeviceInfo answers with a version
 * it was given and can hold that answer back until released.
 */
#include "system/DeviceInfo.h"

#include <QFile>
#include <QOperatingSystemVersion>
#include <QSysInfo>

#include <array>

#if defined(Q_OS_MACOS)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

using namespace Qt::StringLiterals;

namespace
{
    /// The model the machine reports: hw.model on a Mac, the firmware's
    /// product name where the system exposes it; empty otherwise.
    QString machineModel()
    {
#if defined(Q_OS_MACOS)
        // A model name that does not fit makes sysctlbyname() fail, which gives an empty model
        // rather than a cut one.
        std::array<char, 256> buffer {};
        size_t size = buffer.size();
        if (sysctlbyname("hw.model", buffer.data(), &size, nullptr, 0) == 0 && size > 0)
            return QString::fromUtf8(buffer.data()).trimmed();
        return QString();
#else
        QFile file(u"/sys/class/dmi/id/product_name"_s);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        // The kernel ends the value with a newline, which trimmed() takes off.
        return QString::fromUtf8(file.read(256)).trimmed();
#endif
    }

    HostSystem readHostSystem()
    {
        HostSystem system;
#if defined(Q_OS_MACOS)
        system.platform = u"macos"_s;
        system.version = QSysInfo::productVersion();
        system.name = u"macOS"_s;
#else
        system.platform = QSysInfo::kernelType();
        system.version = QSysInfo::prettyProductName();
        // Only the first letter is raised: "linux" becomes "Linux".
        system.name
            = system.platform.isEmpty() ? QString() : system.platform.left(1).toUpper() + system.platform.mid(1);
#endif
        system.model = machineModel();
        system.architecture = QSysInfo::currentCpuArchitecture();
        system.release = QSysInfo::kernelVersion();
        return system;
    }

#if defined(Q_OS_MACOS)
    class RunningMacInfo final : public DeviceInfo
    {
    public:
        QCoro::Task<tl::expected<int, QString>> macOsMajorVersion() override
        {
            co_return QOperatingSystemVersion::current().majorVersion();
        }
        HostSystem hostSystem() const override { return readHostSystem(); }
    };
#endif

    QString linkKind(const NetworkLink &link)
    {
        const QString name = link.name.toLower();
        // Tunnels show up as virtual or point-to-point links, or by their names.
        if (link.type == QNetworkInterface::Virtual || link.type == QNetworkInterface::Ppp || name.startsWith(u"utun"_s)
            || name.startsWith(u"tun"_s) || name.startsWith(u"wg"_s) || name.startsWith(u"ppp"_s)
            || name.startsWith(u"ipsec"_s))
            return u"vpn"_s;
        // Reached only by links that did not pass for a tunnel: "tun0" of type Ethernet is already
        // "vpn", while "eth0" becomes "ethernet" here.
        switch (link.type) {
        case QNetworkInterface::Wifi:
            return u"wifi"_s;
        case QNetworkInterface::Ethernet:
            return u"ethernet"_s;
        case QNetworkInterface::Ieee80216:
        case QNetworkInterface::Phonet:
            return u"mobile"_s;
        default:
            return u"other"_s;
        }
    }
}

QStringList connectivityKinds(const QList<NetworkLink> &links)
{
    QStringList found;
    for (const NetworkLink &link : links) {
        if (link.active && link.type != QNetworkInterface::Loopback)
            found.append(linkKind(link));
    }
    QStringList kinds;
    // Walking the fixed list rather than `found` sets the order and drops duplicates: two tunnels
    // and then a Wi-Fi link give "wifi", "vpn".
    for (const QString &kind : { u"wifi"_s, u"ethernet"_s, u"mobile"_s, u"vpn"_s, u"other"_s }) {
        if (found.contains(kind))
            kinds.append(kind);
    }
    // "none" stands only by itself, so the result is not empty even for an empty list.
    if (kinds.isEmpty())
        kinds.append(u"none"_s);
    return kinds;
}

QList<NetworkLink> currentNetworkLinks()
{
    QList<NetworkLink> links;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        // An interface can be enabled without a connection, for example with its cable unplugged,
        // so being up is not enough to count as active.
        links.append({ interface.name(), interface.type(),
            flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) });
    }
    return links;
}

std::unique_ptr<DeviceInfo> DeviceInfo::createPlatform()
{
#if defined(Q_OS_MACOS)
    return std::make_unique<RunningMacInfo>();
#else
    return std::make_unique<HostDeviceInfo>();
#endif
}

QCoro::Task<tl::expected<int, QString>> HostDeviceInfo::macOsMajorVersion()
{
    co_return followedMacOsVersion;
}

HostSystem HostDeviceInfo::hostSystem() const
{
    return readHostSystem();
}

StandInDeviceInfo::StandInDeviceInfo(int majorVersion)
    : m_majorVersion(majorVersion)
{
}

StandInDeviceInfo::~StandInDeviceInfo()
{
    setHanging(false);
}

void StandInDeviceInfo::setMajorVersion(int majorVersion)
{
    m_majorVersion = majorVersion;
}

void StandInDeviceInfo::setHanging(bool hanging)
{
    if (hanging) {
        // A repeated call keeps the existing completer, since replacing it would strand those
        // already waiting on it.
        if (!m_hang)
            m_hang.emplace();
        return;
    }
    // The member is emptied before completing, so a call made after the release does not wait.
    if (m_hang)
        std::exchange(m_hang, std::nullopt)->complete();
}

QCoro::Task<tl::expected<int, QString>> StandInDeviceInfo::macOsMajorVersion()
{
    if (m_hang) {
        const Completer<> hang = *m_hang;
        co_await hang;
    }
    // Read after the wait, so a version set while the call was held is the one returned: 14
    // changed to 15 before the release yields 15.
    co_return m_majorVersion;
}
