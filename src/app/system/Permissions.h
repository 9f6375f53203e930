#pragma once

#include <optional>

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include "system/WifiNameService.h"

class Clock;

/// The state the permission checks read and write; kept by the application's
/// state catalogue.
class PermissionsState
{
public:
    virtual ~PermissionsState() = default;

    [[nodiscard]] virtual WifiSsidPermission locationPermission() const = 0;
    virtual void setLocationPermission(WifiSsidPermission permission) = 0;
    /// Whether the settings list Wi-Fi names on which the connection is suspended.
    [[nodiscard]] virtual bool hasExcludedWifiNames() const = 0;
    virtual void setCurrentWifiName(std::optional<QString> name) = 0;
    virtual void setBatteryOptimizationDisabled(bool disabled) = 0;
    /// The loading flag of the battery-optimisation tag.
    virtual void setBatteryOptimizationLoading(bool loading) = 0;
};

/// Keeps the permission state that the Wi-Fi-dependent features need (the
/// location permission that reading the Wi-Fi name requires) and the
/// battery-optimisation flag of mobile builds.
class Permissions final
{
public:
    Permissions(WifiNameService &wifi, PermissionsState &state, Clock &clock);
    Permissions(const Permissions &) = delete;
    Permissions &operator=(const Permissions &) = delete;

    /// Starts both checks without waiting for either.
    void check();

    /// Refreshes the stored location permission; asks for it once when it is
    /// denied and Wi-Fi names are excluded. A failing channel call ends the
    /// check with its error.
    QCoro::Task<tl::expected<void, ChannelError>> checkLocationPermissions();

    /// Refreshes the battery-optimisation flag (always false on the desktop).
    QCoro::Task<> checkBatteryOptimizationDisable();

    /// True while a location-permission request is open.
    [[nodiscard]] bool requestingLocation() const { return m_requestingLocation; }

private:
    QCoro::Task<tl::expected<void, ChannelError>> requestLocation();

    WifiNameService &m_wifi;
    PermissionsState &m_state;
    Clock &m_clock;
    bool m_requestingLocation = false;
};
