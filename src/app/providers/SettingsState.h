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

using CurrentProfileIdValue = decltype(Config::currentProfileId);

// Each setting holds its field's default until the stored record seeds it.
extern const NotifierProvider<PlainValue<AppSettingProps>> appSettingProvider;
extern const NotifierProvider<PlainValue<WindowProps>> windowSettingProvider;
extern const NotifierProvider<PlainValue<VpnProps>> vpnSettingProvider;
extern const NotifierProvider<PlainValue<NetworkProps>> networkSettingProvider;
extern const NotifierProvider<PlainValue<ThemeProps>> themeSettingProvider;
extern const NotifierProvider<PlainValue<CurrentProfileIdValue>> currentProfileIdProvider;
extern const NotifierProvider<PlainValue<std::optional<DAVProps>>> davSettingProvider;
/// The application's DNS settings replace the profile's.
extern const NotifierProvider<PlainValue<bool>> overrideDnsProvider;
extern const NotifierProvider<PlainValue<SharedList<HotKeyAction>>> hotKeyActionsProvider;
extern const NotifierProvider<PlainValue<ProxiesStyleProps>> proxiesStyleSettingProvider;
/// The user's overlay of the core configuration.
extern const NotifierProvider<PlainValue<PatchClashConfig>> patchClashConfigProvider;
/// Wi-Fi names on which the connection is suspended.
extern const NotifierProvider<PlainValue<SharedTextList>> excludeSSIDsProvider;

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
