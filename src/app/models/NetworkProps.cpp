/*
 * Supplies the default proxy bypass list and generates the record's JSON, text and hash code from
 * one field table. A member missing from that table would still count in the defaulted comparison
 * but be lost when stored.
 */
#include "models/NetworkProps.h"

#include "models/FieldTable.h"

using namespace Qt::StringLiterals;

SharedTextList NetworkProps::defaultBypassDomain()
{
    // Built on the first call, so a NetworkProps created during static initialisation, whose
    // member initialiser calls this, still finds a complete list.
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

namespace
{
    // A stored bypass list, even an empty one, replaces the defaults entirely.
    const auto networkFields = std::tuple(field(&NetworkProps::systemProxy, "systemProxy"),
        field(&NetworkProps::bypassDomain, "bypassDomain"),
        field<NamedEnumCodec<RouteMode>>(&NetworkProps::routeMode, "routeMode"),
        field(&NetworkProps::autoSetSystemDns, "autoSetSystemDns"),
        field(&NetworkProps::appendSystemDns, "appendSystemDns"));
}

MELVORA_RECORD_JSON_NULL_AS_DEFAULTS(NetworkProps, networkFields)
MELVORA_RECORD_TEXT_AND_HASH(NetworkProps, networkFields)
