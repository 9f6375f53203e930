#pragma once

#include <memory>
#include <optional>

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include "async/Completer.h"

/// The device-information service: what the client asks of the machine it runs on.
class DeviceInfo
{
public:
    virtual ~DeviceInfo() = default;

    /// The macOS major version (14 for macOS 14), or why it is unknown.
    virtual QCoro::Task<tl::expected<int, QString>> macOsMajorVersion() = 0;

    /// The running macOS on macOS; the stand-in elsewhere.
    [[nodiscard]] static std::unique_ptr<DeviceInfo> createPlatform();
};

/// A stand-in macOS for other platforms and tests: major version 14 unless
/// set, and, for tests of time limits, an answer that never comes.
class StandInDeviceInfo final : public DeviceInfo
{
public:
    explicit StandInDeviceInfo(int majorVersion = 14);
    ~StandInDeviceInfo() override;

    void setMajorVersion(int majorVersion);
    /// While hanging, questions are not answered until hanging is turned off.
    void setHanging(bool hanging);

    QCoro::Task<tl::expected<int, QString>> macOsMajorVersion() override;

private:
    int m_majorVersion;
    std::optional<Completer<>> m_hang;
};
