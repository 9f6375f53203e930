#include "models/VpnProps.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<VpnProps, QString> VpnProps::fromJson(const Json &json)
{
    if (json.is_null())
        return VpnProps {};
    return decodeJson([&] {
        const JsonFields fields(json);
        const VpnProps defaults;
        VpnProps props;
        props.enable = fields.boolean("enable", defaults.enable);
        props.systemProxy = fields.boolean("systemProxy", defaults.systemProxy);
        props.ipv6 = fields.boolean("ipv6", defaults.ipv6);
        props.allowBypass = fields.boolean("allowBypass", defaults.allowBypass);
        props.dnsHijacking = fields.boolean("dnsHijacking", defaults.dnsHijacking);
        if (const Json *access = fields.find("accessControlProps")) {
            if (!access->is_object())
                JsonValue::wrongType("accessControlProps", "object", *access);
            props.accessControlProps = requireDecoded(AccessControlProps::fromJson(*access), u"accessControlProps"_s);
        }
        return props;
    });
}

Json VpnProps::toJson() const
{
    return Json {
        { "enable", enable },
        { "systemProxy", systemProxy },
        { "ipv6", ipv6 },
        { "allowBypass", allowBypass },
        { "dnsHijacking", dnsHijacking },
        { "accessControlProps", accessControlProps.toJson() },
    };
}

QString VpnProps::toString() const
{
    return RecordText(u"VpnProps"_s)
        .field(u"enable", enable)
        .field(u"systemProxy", systemProxy)
        .field(u"ipv6", ipv6)
        .field(u"allowBypass", allowBypass)
        .field(u"dnsHijacking", dnsHijacking)
        .field(u"accessControlProps", accessControlProps)
        .str();
}

size_t qHash(const VpnProps &props, size_t seed)
{
    return recordHash(seed, props.enable, props.systemProxy, props.ipv6, props.allowBypass, props.dnsHijacking,
        props.accessControlProps);
}
