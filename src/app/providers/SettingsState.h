#pragma once

// The stored settings while the client runs: one container per field of
// Config, seeded once from the stored record, and configProvider assembling
// them back into the record that gets saved.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/Config.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"

class Clock;
class ClockTimer;

class AppSetting final : public ValueNotifier<AppSettingProps>
{
public:
    AppSetting()
        : ValueNotifier(AppSettingProps {})
    {
    }
};

class WindowSetting final : public ValueNotifier<WindowProps>
{
public:
    WindowSetting()
        : ValueNotifier(WindowProps {})
    {
    }
};

class VpnSetting final : public ValueNotifier<VpnProps>
{
public:
    VpnSetting()
        : ValueNotifier(VpnProps {})
    {
    }
};

class NetworkSetting final : public ValueNotifier<NetworkProps>
{
public:
    NetworkSetting()
        : ValueNotifier(NetworkProps {})
    {
    }
};

class ThemeSetting final : public ValueNotifier<ThemeProps>
{
public:
    ThemeSetting()
        : ValueNotifier(ThemeProps {})
    {
    }
};

using CurrentProfileIdValue = decltype(Config::currentProfileId);

class CurrentProfileId final : public ValueNotifier<CurrentProfileIdValue>
{
public:
    CurrentProfileId()
        : ValueNotifier(std::nullopt)
    {
    }
};

class DavSetting final : public ValueNotifier<std::optional<DAVProps>>
{
public:
    DavSetting()
        : ValueNotifier(std::nullopt)
    {
    }
};

/// The application's DNS settings replace the profile's.
class OverrideDns final : public ValueNotifier<bool>
{
public:
    OverrideDns()
        : ValueNotifier(false)
    {
    }
};

class HotKeyActions final : public ValueNotifier<SharedList<HotKeyAction>>
{
public:
    HotKeyActions()
        : ValueNotifier({})
    {
    }
};

class ProxiesStyleSetting final : public ValueNotifier<ProxiesStyleProps>
{
public:
    ProxiesStyleSetting()
        : ValueNotifier(ProxiesStyleProps {})
    {
    }
};

/// The user's overlay of the core configuration.
class PatchClashConfigState final : public ValueNotifier<PatchClashConfig>
{
public:
    PatchClashConfigState()
        : ValueNotifier(PatchClashConfig {})
    {
    }
};

/// Wi-Fi names on which the connection is suspended.
class ExcludeSSIDs final : public ValueNotifier<SharedTextList>
{
public:
    ExcludeSSIDs()
        : ValueNotifier({})
    {
    }
};

inline const NotifierProvider<AppSetting> appSettingProvider { QStringLiteral("appSettingProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<WindowSetting> windowSettingProvider { QStringLiteral("windowSettingProvider"),
    Lifetime::keepAlive };
inline const NotifierProvider<VpnSetting> vpnSettingProvider { QStringLiteral("vpnSettingProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<NetworkSetting> networkSettingProvider { QStringLiteral("networkSettingProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<ThemeSetting> themeSettingProvider { QStringLiteral("themeSettingProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<CurrentProfileId> currentProfileIdProvider { QStringLiteral("currentProfileIdProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<DavSetting> davSettingProvider { QStringLiteral("davSettingProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<OverrideDns> overrideDnsProvider { QStringLiteral("overrideDnsProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<HotKeyActions> hotKeyActionsProvider { QStringLiteral("hotKeyActionsProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<ProxiesStyleSetting> proxiesStyleSettingProvider {
    QStringLiteral("proxiesStyleSettingProvider"), Lifetime::autoDispose
};
inline const NotifierProvider<PatchClashConfigState> patchClashConfigProvider {
    QStringLiteral("patchClashConfigProvider"), Lifetime::autoDispose
};
inline const NotifierProvider<ExcludeSSIDs> excludeSSIDsProvider { QStringLiteral("excludeSSIDsProvider"),
    Lifetime::autoDispose };

/// The twelve settings assembled into the record that is saved.
extern const DerivedProvider<Config> configProvider;

/// The twelve seeds of the settings containers, in their fixed order.
[[nodiscard]] std::vector<StateOverride> buildConfigOverrides(const Config &config);

/// Follows configProvider and saves the assembled record once the settings
/// have been quiet for 600 ms, so a burst of changes makes one write.
class ConfigPersistence final : public QObject
{
public:
    static constexpr std::chrono::milliseconds quietTime { 600 };

    ConfigPersistence(
        StateContainer &container, Clock &clock, std::function<void(const Config &)> save, QObject *parent = nullptr);
    ~ConfigPersistence() override;

    /// Saves the current record now (leaving through the back-or-exit path).
    void saveNow();

private:
    StateContainer &m_container;
    Clock &m_clock;
    std::function<void(const Config &)> m_save;
    StateSubscription m_subscription;
    std::unique_ptr<ClockTimer> m_timer;
};
