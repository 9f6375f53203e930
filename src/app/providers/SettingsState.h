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
inline const NotifierProvider<PlainValue<AppSettingProps>> appSettingProvider { QStringLiteral("appSettingProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<PlainValue<WindowProps>> windowSettingProvider { QStringLiteral("windowSettingProvider"),
    Lifetime::keepAlive };
inline const NotifierProvider<PlainValue<VpnProps>> vpnSettingProvider { QStringLiteral("vpnSettingProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<PlainValue<NetworkProps>> networkSettingProvider {
    QStringLiteral("networkSettingProvider"), Lifetime::autoDispose
};
inline const NotifierProvider<PlainValue<ThemeProps>> themeSettingProvider { QStringLiteral("themeSettingProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<PlainValue<CurrentProfileIdValue>> currentProfileIdProvider {
    QStringLiteral("currentProfileIdProvider"), Lifetime::autoDispose
};
inline const NotifierProvider<PlainValue<std::optional<DAVProps>>> davSettingProvider {
    QStringLiteral("davSettingProvider"), Lifetime::autoDispose
};
/// The application's DNS settings replace the profile's.
inline const NotifierProvider<PlainValue<bool>> overrideDnsProvider { QStringLiteral("overrideDnsProvider"),
    Lifetime::autoDispose };
inline const NotifierProvider<PlainValue<SharedList<HotKeyAction>>> hotKeyActionsProvider {
    QStringLiteral("hotKeyActionsProvider"), Lifetime::autoDispose
};
inline const NotifierProvider<PlainValue<ProxiesStyleProps>> proxiesStyleSettingProvider {
    QStringLiteral("proxiesStyleSettingProvider"), Lifetime::autoDispose
};
/// The user's overlay of the core configuration.
inline const NotifierProvider<PlainValue<PatchClashConfig>> patchClashConfigProvider {
    QStringLiteral("patchClashConfigProvider"), Lifetime::autoDispose
};
/// Wi-Fi names on which the connection is suspended.
inline const NotifierProvider<PlainValue<SharedTextList>> excludeSSIDsProvider { QStringLiteral("excludeSSIDsProvider"),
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
