/*
 * Supplies the default DNS settings and converts the record to and from JSON, text and hash
 * through one field table. Decoding starts from a default-constructed record, whose lists come
 * from the shared defaults, so a key that is missing or null keeps its default. The strict decoder
 * reports the first bad value, while the lenient one falls back to a complete default record.
 */
#include "models/Dns.h"

#include "models/FieldTable.h"
#include "json/Json.h"

const Dns::Defaults &Dns::defaults()
{
    // Built on the first call and then shared, because the member initializers of every
    // default-constructed record read it. Being local to the function, it is also ready for
    // records created during static initialization.
    static const Defaults values = [] {
        const QString primary = QStringLiteral("https://doh.pub/dns-query");
        const QString secondary = QStringLiteral("https://dns.alidns.com/dns-query");
        Defaults d;
        d.defaultNameserver = { QStringLiteral("223.5.5.5") };
        d.fakeIpFilter = { QStringLiteral("*.lan"), QStringLiteral("localhost.ptlogin2.qq.com") };
        d.nameserverPolicy = {
            { QStringLiteral("www.baidu.com"), QStringLiteral("114.114.114.114") },
            { QStringLiteral("+.internal.example.com"), QStringLiteral("10.0.0.1") },
            { QStringLiteral("geosite:cn"), primary },
            { QStringLiteral("geosite:apple"), primary },
            { QStringLiteral("+.apple.com"), primary },
            { QStringLiteral("+.icloud.com"), primary },
            { QStringLiteral("+.mzstatic.com"), primary },
            { QStringLiteral("+.cdn-apple.com"), primary },
            { QStringLiteral("+.apple-cloudkit.com"), primary },
            { QStringLiteral("+.icloud-content.com"), primary },
        };
        d.nameserver = { primary, secondary };
        d.proxyServerNameserver = { primary };
        return d;
    }();
    return values;
}

namespace
{
    // The first name is the JSON key, the shownAs name the one used in the text form. The mode
    // uses the strict enumeration codec, whose error does not list the supported values.
    const auto dnsFields = std::tuple(field(&Dns::enable, "enable"), field(&Dns::listen, "listen"),
        field(&Dns::preferH3, "prefer-h3").shownAs("preferH3"), field(&Dns::useHosts, "use-hosts").shownAs("useHosts"),
        field(&Dns::useSystemHosts, "use-system-hosts").shownAs("useSystemHosts"),
        field(&Dns::respectRules, "respect-rules").shownAs("respectRules"), field(&Dns::ipv6, "ipv6"),
        field(&Dns::defaultNameserver, "default-nameserver").shownAs("defaultNameserver"),
        field<NamedEnumCodec<DnsMode>>(&Dns::enhancedMode, "enhanced-mode").shownAs("enhancedMode"),
        field(&Dns::fakeIpRange, "fake-ip-range").shownAs("fakeIpRange"),
        field(&Dns::fakeIpFilter, "fake-ip-filter").shownAs("fakeIpFilter"),
        field(&Dns::nameserverPolicy, "nameserver-policy").shownAs("nameserverPolicy"),
        field(&Dns::nameserver, "nameserver"), field(&Dns::fallback, "fallback"),
        field(&Dns::proxyServerNameserver, "proxy-server-nameserver").shownAs("proxyServerNameserver"),
        field(&Dns::fallbackFilter, "fallback-filter").shownAs("fallbackFilter"));
}

MELVORA_RECORD_JSON(Dns, dnsFields)
MELVORA_RECORD_TEXT_AND_HASH(Dns, dnsFields)

Dns Dns::safeFromJson(const Json &json)
{
    // One bad value discards the whole object: {"enable": false, "ipv6": "yes"} gives enable back
    // as true.
    return fromJson(json).value_or(Dns {});
}
