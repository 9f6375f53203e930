/*
 * Brings the stored location permission and battery flag up to date. The location check reads the
 * current permission, stores it, and opens a request only if it is denied and excluded Wi-Fi names
 * make it matter; a granted request goes on to read the Wi-Fi name. Channel errors come back as
 * values and end the check at that point.
 */
#include "system/Permissions.h"

#include "common/Clock.h"
#include "common/Retry.h"

using namespace std::chrono_literals;

namespace
{
    // The desktop has no application service to ask.
    QCoro::Task<bool> desktopBatteryOptimizationDisabled()
    {
        co_return false;
    }

    bool notYetDisabled(bool disabled)
    {
        return !disabled;
    }
}

Permissions::Permissions(WifiNameService &wifi, PermissionsState &state, Clock &clock)
    : m_wifi(wifi)
    , m_state(state)
    , m_clock(clock)
{
}

void Permissions::check()
{
    // Both run on their own; their outcomes land in the state.
    [](Permissions *self) -> QCoro::Task<> {
        // The object comes in as a parameter, not a capture: parameters are copied into the
        // coroutine frame, while captures would die with the temporary lambda at the first
        // suspension.
        auto checking = self->checkLocationPermissions();
        co_await std::move(checking);
    }(this);
    [](Permissions *self) -> QCoro::Task<> {
        auto checking = self->checkBatteryOptimizationDisable();
        co_await std::move(checking);
    }(this);
}

QCoro::Task<tl::expected<void, ChannelError>> Permissions::checkLocationPermissions()
{
    auto checking = m_wifi.checkPermission();
    const auto status = co_await std::move(checking);
    if (!status)
        co_return tl::unexpected(status.error());
    // A permanent refusal is not overwritten by a weaker answer.
    if (*status == WifiSsidPermission::granted || m_state.locationPermission() != WifiSsidPermission::permanentlyDenied)
        m_state.setLocationPermission(*status);

    // The fresh status decides here, not the stored one. The flag makes a check that arrives
    // during an open request end successfully without a second prompt.
    if (*status != WifiSsidPermission::denied || !m_state.hasExcludedWifiNames() || m_requestingLocation)
        co_return tl::expected<void, ChannelError>();

    m_requestingLocation = true;
    auto requesting = requestLocation();
    const auto requested = co_await std::move(requesting);
    // Errors arrive as values, so this line is reached after a failed request as well and a later
    // check can ask again.
    m_requestingLocation = false;
    co_return requested;
}

QCoro::Task<tl::expected<void, ChannelError>> Permissions::requestLocation()
{
    auto asking = m_wifi.requestPermission();
    const auto answer = co_await std::move(asking);
    if (!answer)
        co_return tl::unexpected(answer.error());
    // The user's direct answer is stored as it is, so here a plain denial does replace a permanent
    // one.
    m_state.setLocationPermission(*answer);
    if (*answer != WifiSsidPermission::granted)
        co_return tl::expected<void, ChannelError>();
    auto naming = m_wifi.getSsid();
    const auto name = co_await std::move(naming);
    if (!name)
        co_return tl::unexpected(name.error());
    m_state.setCurrentWifiName(*name);
    co_return tl::expected<void, ChannelError>();
}

QCoro::Task<> Permissions::checkBatteryOptimizationDisable()
{
    // The mobile build asks its application service; the desktop has none,
    // so the answer is false and asked only once.
    auto asking = retry(&notYetDisabled, &desktopBatteryOptimizationDisabled, RetryOptions { 500ms, 1, &m_clock });
    const bool disabled = co_await std::move(asking);
    // The value is set before the loading flag drops, so whoever sees loading end finds the new
    // value in place.
    m_state.setBatteryOptimizationDisabled(disabled);
    m_state.setBatteryOptimizationLoading(false);
}
