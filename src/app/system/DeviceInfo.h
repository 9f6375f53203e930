#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <tl/expected.hpp>

#include "async/Completer.h"

/// The machine and operating system the client runs on, as the support
/// report names them.
struct HostSystem
{
    /// "macos", "linux", "windows", ...
    QString platform;
    /// The system's own version text ("14.5", "Debian GNU/Linux 12 (bookworm)").
    QString version;
    /// Model identifier ("MacBookPro18,3"); empty when the machine does not say.
    QString model;
    /// Processor architecture ("arm64", "x86_64").
    QString architecture;
    /// The system's name ("macOS", "Linux").
    QString name;
    /// The release of its kernel ("23.5.0", "6.1.0-18-amd64").
    QString release;

    bool operator==(const HostSystem &) const = default;
};

/// One network interface as the connectivity kinds see it.
struct NetworkLink
{
    QString name;
    QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
    /// Up and running.
    bool active = false;
};

/// The kinds of connection the active interfaces give ("wifi", "ethernet",
/// "mobile", "vpn", "other"), each once, in a fixed order; "none" without
/// any. Loopback interfaces do not count.
[[nodiscard]] QStringList connectivityKinds(const QList<NetworkLink> &links);
/// The interfaces this machine has now.
[[nodiscard]] QList<NetworkLink> currentNetworkLinks();

/// The device-information service: what the client asks of the machine it runs on.
class DeviceInfo
{
public:
    virtual ~DeviceInfo() = default;

    /// The macOS major version (14 for macOS 14), or why it is unknown.
    virtual QCoro::Task<tl::expected<int, QString>> macOsMajorVersion() = 0;
    /// What the machine and its system are.
    [[nodiscard]] virtual HostSystem hostSystem() const = 0;

    /// The running system: macOS on a Mac, the host's own elsewhere.
    [[nodiscard]] static std::unique_ptr<DeviceInfo> createPlatform();
};

/// The system the client runs on, read from Qt and, where the system offers
/// it, the machine's model. Off macOS the window and the core follow the
/// macOS version they were made for, so the macOS version answers that one.
class HostDeviceInfo final : public DeviceInfo
{
public:
    static constexpr int followedMacOsVersion = 14;

    QCoro::Task<tl::expected<int, QString>> macOsMajorVersion() override;
    [[nodiscard]] HostSystem hostSystem() const override;
};

/// A stand-in macOS for tests: major version 14 unless set, and, for tests of
/// time limits, an answer that never comes.
class StandInDeviceInfo final : public DeviceInfo
{
public:
    explicit StandInDeviceInfo(int majorVersion = 14);
    ~StandInDeviceInfo() override;

    void setMajorVersion(int majorVersion);
    /// While hanging, questions are not answered until hanging is turned off.
    void setHanging(bool hanging);
    void setHostSystem(HostSystem system) { m_system = std::move(system); }

    QCoro::Task<tl::expected<int, QString>> macOsMajorVersion() override;
    [[nodiscard]] HostSystem hostSystem() const override { return m_system; }

private:
    int m_majorVersion;
    std::optional<Completer<>> m_hang;
    HostSystem m_system { QStringLiteral("macos"), QStringLiteral("14.5"), QStringLiteral("MacBookPro18,3"),
        QStringLiteral("arm64"), QStringLiteral("macOS"), QStringLiteral("23.5.0") };
};
