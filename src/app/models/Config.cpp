#include "models/Config.h"

#include <string_view>

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

namespace
{
    QString keyText(std::string_view key)
    {
        return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
    }

    /// The object under `key`, or nullptr when the key is missing or null.
    /// Another JSON type fails the whole document, also where the object's
    /// own contents would merely fall back to defaults.
    const Json *findObject(const JsonFields &fields, std::string_view key)
    {
        const Json *value = fields.find(key);
        if (value && !value->is_object())
            JsonValue::wrongType(key, "object", *value);
        return value;
    }

    template <class Record> Record strictRecord(const JsonFields &fields, std::string_view key)
    {
        const Json *value = findObject(fields, key);
        return value ? requireDecoded(Record::fromJson(*value), keyText(key)) : Record {};
    }

    QList<HotKeyAction> decodeHotKeyActions(const JsonFields &fields)
    {
        QList<HotKeyAction> actions;
        const Json *value = fields.find("hotKeyActions");
        if (!value)
            return actions;
        if (!value->is_array())
            JsonValue::wrongType("hotKeyActions", "array", *value);
        actions.reserve(static_cast<qsizetype>(value->size()));
        for (std::size_t i = 0; i < value->size(); ++i)
            actions.append(
                requireDecoded(HotKeyAction::fromJson((*value)[i]), u"hotKeyActions["_s + QString::number(i) + u']'));
        return actions;
    }
}

tl::expected<Config, QString> Config::realFromJson(const std::optional<Json> &json)
{
    if (!json || json->is_null())
        return Config {};
    return fromJson(*json);
}

tl::expected<Config, QString> Config::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        Config config;
        config.currentProfileId = fields.optionalId<ProfileId>("currentProfileId");
        config.overrideDns = fields.boolean("overrideDns", false);
        config.hotKeyActions = decodeHotKeyActions(fields);
        if (const Json *app = findObject(fields, "appSettingProps"))
            config.appSettingProps = AppSettingProps::safeFromJson(*app);
        if (const Json *dav = findObject(fields, "davProps"))
            config.davProps = requireDecoded(DAVProps::fromJson(*dav), u"davProps"_s);
        config.networkProps = strictRecord<NetworkProps>(fields, "networkProps");
        config.vpnProps = strictRecord<VpnProps>(fields, "vpnProps");
        if (const Json *theme = findObject(fields, "themeProps"))
            config.themeProps = ThemeProps::safeFromJson(*theme);
        config.proxiesStyleProps = strictRecord<ProxiesStyleProps>(fields, "proxiesStyleProps");
        config.windowProps = strictRecord<WindowProps>(fields, "windowProps");
        config.patchClashConfig = strictRecord<PatchClashConfig>(fields, "patchClashConfig");
        config.excludeSSIDs = fields.textList("excludeSSIDs", {});
        return config;
    });
}

Json Config::toJson() const
{
    Json hotKeys = Json::array();
    for (const HotKeyAction &action : hotKeyActions)
        hotKeys.push_back(action.toJson());
    return Json {
        { "currentProfileId", jsonOrNull(currentProfileId) },
        { "overrideDns", overrideDns },
        { "hotKeyActions", std::move(hotKeys) },
        { "appSettingProps", appSettingProps.toJson() },
        { "davProps", davProps ? davProps->toJson() : Json(nullptr) },
        { "networkProps", networkProps.toJson() },
        { "vpnProps", vpnProps.toJson() },
        { "themeProps", themeProps.toJson() },
        { "proxiesStyleProps", proxiesStyleProps.toJson() },
        { "windowProps", windowProps.toJson() },
        { "patchClashConfig", patchClashConfig.toJson() },
        { "excludeSSIDs", excludeSSIDs.get() },
    };
}

QString Config::toString() const
{
    return RecordText(u"Config"_s)
        .field(u"currentProfileId", currentProfileId)
        .field(u"overrideDns", overrideDns)
        .field(u"hotKeyActions", hotKeyActions)
        .field(u"appSettingProps", appSettingProps)
        .field(u"davProps", davProps)
        .field(u"networkProps", networkProps)
        .field(u"vpnProps", vpnProps)
        .field(u"themeProps", themeProps)
        .field(u"proxiesStyleProps", proxiesStyleProps)
        .field(u"windowProps", windowProps)
        .field(u"patchClashConfig", patchClashConfig)
        .field(u"excludeSSIDs", excludeSSIDs)
        .str();
}

size_t qHash(const Config &config, size_t seed)
{
    return recordHash(seed, config.currentProfileId, config.overrideDns, config.hotKeyActions, config.appSettingProps,
        config.davProps, config.networkProps, config.vpnProps, config.themeProps, config.proxiesStyleProps,
        config.windowProps, config.patchClashConfig, config.excludeSSIDs);
}
