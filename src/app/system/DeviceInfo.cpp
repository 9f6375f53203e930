#include "system/DeviceInfo.h"

#include <QOperatingSystemVersion>

namespace
{
#if defined(Q_OS_MACOS)
    class RunningMacInfo final : public DeviceInfo
    {
    public:
        QCoro::Task<tl::expected<int, QString>> macOsMajorVersion() override
        {
            co_return QOperatingSystemVersion::current().majorVersion();
        }
    };
#endif
}

std::unique_ptr<DeviceInfo> DeviceInfo::createPlatform()
{
#if defined(Q_OS_MACOS)
    return std::make_unique<RunningMacInfo>();
#else
    return std::make_unique<StandInDeviceInfo>();
#endif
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
        if (!m_hang)
            m_hang.emplace();
        return;
    }
    if (m_hang)
        std::exchange(m_hang, std::nullopt)->complete();
}

QCoro::Task<tl::expected<int, QString>> StandInDeviceInfo::macOsMajorVersion()
{
    if (m_hang) {
        const Completer<> hang = *m_hang;
        co_await hang;
    }
    co_return m_majorVersion;
}
