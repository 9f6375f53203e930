#pragma once

#include "system/WifiNameService.h"

/// The calling side of the shell's "wifi_ssid" channel.
class WifiSsidManager final : public WifiNameService
{
public:
    explicit WifiSsidManager(MethodChannel &channel);

    QCoro::Task<tl::expected<std::optional<QString>, ChannelError>> getSsid() override;
    /// A null answer reads as denied; an index outside 0 to 2 is an error.
    QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> checkPermission() override;
    QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> requestPermission() override;

private:
    QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> permission(QString method);

    MethodChannel &m_channel;
};
