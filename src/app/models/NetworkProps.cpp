#include "models/NetworkProps.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

SharedTextList NetworkProps::defaultBypassDomain()
{
    static const SharedTextList domains {
        u"*zhihu.com"_s,
        u"*zhimg.com"_s,
        u"*jd.com"_s,
        u"100ime-iat-api.xfyun.cn"_s,
        u"*360buyimg.com"_s,
        u"localhost"_s,
        u"*.local"_s,
        u"127.*"_s,
        u"10.*"_s,
        u"172.16.*"_s,
        u"172.17.*"_s,
        u"172.18.*"_s,
        u"172.19.*"_s,
        u"172.2*"_s,
        u"172.30.*"_s,
        u"172.31.*"_s,
        u"192.168.*"_s,
    };
    return domains;
}

tl::expected<NetworkProps, QString> NetworkProps::fromJson(const Json &json)
{
    if (json.is_null())
        return NetworkProps {};
    return decodeJson([&] {
        const JsonFields fields(json);
        const NetworkProps defaults;
        NetworkProps props;
        props.systemProxy = fields.boolean("systemProxy", defaults.systemProxy);
        // A stored list, even an empty one, replaces the defaults entirely.
        if (const Json *domains = fields.find("bypassDomain"))
            props.bypassDomain = JsonValue::textList(*domains, "bypassDomain");
        props.routeMode = fields.enumeration("routeMode", defaults.routeMode);
        props.autoSetSystemDns = fields.boolean("autoSetSystemDns", defaults.autoSetSystemDns);
        props.appendSystemDns = fields.boolean("appendSystemDns", defaults.appendSystemDns);
        return props;
    });
}

Json NetworkProps::toJson() const
{
    return Json {
        { "systemProxy", systemProxy },
        { "bypassDomain", bypassDomain.get() },
        { "routeMode", routeMode },
        { "autoSetSystemDns", autoSetSystemDns },
        { "appendSystemDns", appendSystemDns },
    };
}

QString NetworkProps::toString() const
{
    return RecordText(u"NetworkProps"_s)
        .field(u"systemProxy", systemProxy)
        .field(u"bypassDomain", bypassDomain)
        .field(u"routeMode", routeMode)
        .field(u"autoSetSystemDns", autoSetSystemDns)
        .field(u"appendSystemDns", appendSystemDns)
        .str();
}

size_t qHash(const NetworkProps &props, size_t seed)
{
    return recordHash(
        seed, props.systemProxy, props.bypassDomain, props.routeMode, props.autoSetSystemDns, props.appendSystemDns);
}
