#pragma once

// Derived values about the connection, the core and the application: whether
// the connection is up or suspended, what the running core is given, what a
// profile's setup depends on, the records the system-proxy and tray managers
// follow, the triggers of the IP check, DNS switch and group refresh, the
// current profile, hot keys and the colour scheme.

#include <optional>

#include "enum/Enums.h"
#include "models/ActionParams.h"
#include "models/HotKeyAction.h"
#include "models/PatchClashConfig.h"
#include "models/Profile.h"
#include "models/ProxyState.h"
#include "models/SetupState.h"
#include "models/TrayState.h"
#include "models/TrayTitleState.h"
#include "models/ValueTuple.h"
#include "providers/StateContainer.h"

#include "color/ColorScheme.h"

using OptionalProfileId = std::optional<ProfileId>;

/// The arguments of a generated colour scheme.
struct ColorSchemeRequest
{
    Brightness brightness = Brightness::dark;
    std::optional<qint64> color;
    bool ignoreConfig = false;

    bool operator==(const ColorSchemeRequest &) const = default;
    [[nodiscard]] QString toString() const;
};
size_t qHash(const ColorSchemeRequest &request, size_t seed = 0);

/// The seed that stands for "no primary colour configured".
inline constexpr qint64 unsetPrimaryColor = 0xFFD8C0C3;
inline constexpr qint64 defaultSeedColor = 0xFF7C5CF6;

extern const DerivedProvider<bool> isStartProvider;
extern const DerivedProvider<bool> suspendProvider;
extern const DerivedProvider<UpdateParams> updateParamsProvider;
extern const AsyncDerivedFamily<SetupState, OptionalProfileId> setupStateProvider;
extern const DerivedProvider<std::optional<Profile>> currentProfileProvider;
extern const DerivedFamily<std::optional<Profile>, OptionalProfileId> profileProvider;
extern const DerivedProvider<ProxyState> proxyStateProvider;
extern const DerivedProvider<TrayState> trayStateProvider;
extern const DerivedProvider<TrayTitleState> trayTitleStateProvider;
extern const DerivedProvider<VM2<bool, bool>> autoSetSystemDnsStateProvider;
extern const DerivedProvider<VM3<bool, qint64, bool>> checkIpProvider;
extern const DerivedProvider<VM3<bool, qint64, ProxiesSortType>> needUpdateGroupsProvider;
extern const DerivedFamily<HotKeyAction, HotAction> getHotKeyActionProvider;
extern const DerivedFamily<material::ColorScheme, ColorSchemeRequest> genColorSchemeProvider;

/// The UpdateParams the core is given for these settings.
[[nodiscard]] UpdateParams updateParamsFor(const PatchClashConfig &config, RouteMode routeMode);
