#pragma once

#include <optional>

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include "enum/EnumTraits.h"
#include "system/MethodChannel.h"

/// The location permission macOS requires before it names the Wi-Fi network.
MELVORA_ENUM(WifiSsidPermission, granted, denied, permanentlyDenied)

/// The Wi-Fi name and the permission it needs, as the shell reports them.
class WifiNameService
{
public:
    virtual ~WifiNameService() = default;

    /// The current Wi-Fi name, or nothing when unknown or not permitted.
    virtual QCoro::Task<tl::expected<std::optional<QString>, ChannelError>> getSsid() = 0;
    /// The current permission status.
    virtual QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> checkPermission() = 0;
    /// Asks the user, then the new status.
    virtual QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> requestPermission() = 0;
};
