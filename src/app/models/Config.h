#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "models/AppSettingProps.h"
#include "models/DAVProps.h"
#include "models/HotKeyAction.h"
#include "models/Ids.h"
#include "models/NetworkProps.h"
#include "models/PatchClashConfig.h"
#include "models/ProxiesStyleProps.h"
#include "models/Shared.h"
#include "models/ThemeProps.h"
#include "models/VpnProps.h"
#include "models/WindowProps.h"
#include "json/JsonFwd.h"

/// The client's one persisted settings record; its JSON is the settings
/// document stored under the preference "config".
struct Config
{
    /// The profile the client applies; nothing when none is chosen.
    std::optional<ProfileId> currentProfileId;
    /// The overlay's DNS replaces the profile's DNS options.
    bool overrideDns = false;
    SharedList<HotKeyAction> hotKeyActions;
    AppSettingProps appSettingProps;
    std::optional<DAVProps> davProps;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps;
    ProxiesStyleProps proxiesStyleProps;
    WindowProps windowProps;
    PatchClashConfig patchClashConfig;
    /// Wi-Fi names on which the connection is suspended.
    SharedTextList excludeSSIDs;

    /// Nothing (or JSON null) gives the all-defaults record; a document is
    /// decoded by fromJson.
    [[nodiscard]] static tl::expected<Config, QString> realFromJson(const std::optional<Json> &json);
    /// Strict: fails on a value of the wrong JSON type, and on any error inside
    /// a sub-record except "appSettingProps" and "themeProps", whose errors
    /// reset that sub-record to its defaults. Unknown keys are ignored.
    [[nodiscard]] static tl::expected<Config, QString> fromJson(const Json &json);
    /// All twelve keys in declaration order; absent values as null.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const Config &) const = default;
};

size_t qHash(const Config &config, size_t seed = 0);
