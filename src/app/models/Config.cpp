/*
 * Maps the settings record to its document through one field table and supplies defaults when
 * there is no document. The codec chosen for a sub-record decides what its errors do:
 * LenientObjectCodec turns them into that sub-record's defaults, while ObjectCodec passes them on
 * so that the whole load fails.
 */
#include "models/Config.h"

#include "models/FieldTable.h"

namespace
{
    // A sub-record of another JSON type than an object fails the whole
    // document, also where the object's own errors merely give its defaults.
    const auto configFields = std::tuple(field(&Config::currentProfileId, "currentProfileId"),
        field(&Config::overrideDns, "overrideDns"), field(&Config::hotKeyActions, "hotKeyActions"),
        field<LenientObjectCodec<AppSettingProps>>(&Config::appSettingProps, "appSettingProps"),
        field(&Config::davProps, "davProps"), field<ObjectCodec<NetworkProps>>(&Config::networkProps, "networkProps"),
        field<ObjectCodec<VpnProps>>(&Config::vpnProps, "vpnProps"),
        field<LenientObjectCodec<ThemeProps>>(&Config::themeProps, "themeProps"),
        field<ObjectCodec<ProxiesStyleProps>>(&Config::proxiesStyleProps, "proxiesStyleProps"),
        field<ObjectCodec<WindowProps>>(&Config::windowProps, "windowProps"),
        field<ObjectCodec<PatchClashConfig>>(&Config::patchClashConfig, "patchClashConfig"),
        field(&Config::excludeSSIDs, "excludeSSIDs"));
}

tl::expected<Config, QString> Config::realFromJson(const std::optional<Json> &json)
{
    // A missing document and a JSON null both succeed with defaults; testing the optional first
    // keeps the dereference valid.
    if (!json || json->is_null())
        return Config {};
    return fromJson(*json);
}

MELVORA_RECORD_JSON(Config, configFields)
MELVORA_RECORD_TEXT_AND_HASH(Config, configFields)
