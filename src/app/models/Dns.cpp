#include "models/Dns.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

const Dns::Defaults &Dns::defaults()
{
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

tl::expected<Dns, QString> Dns::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        const Dns defaults;
        Dns dns;
        dns.enable = fields.boolean("enable", defaults.enable);
        dns.listen = fields.text("listen", defaults.listen);
        dns.preferH3 = fields.boolean("prefer-h3", defaults.preferH3);
        dns.useHosts = fields.boolean("use-hosts", defaults.useHosts);
        dns.useSystemHosts = fields.boolean("use-system-hosts", defaults.useSystemHosts);
        dns.respectRules = fields.boolean("respect-rules", defaults.respectRules);
        dns.ipv6 = fields.boolean("ipv6", defaults.ipv6);
        dns.defaultNameserver = fields.textList("default-nameserver", defaults.defaultNameserver);
        dns.enhancedMode = fields.enumeration("enhanced-mode", defaults.enhancedMode);
        dns.fakeIpRange = fields.text("fake-ip-range", defaults.fakeIpRange);
        dns.fakeIpFilter = fields.textList("fake-ip-filter", defaults.fakeIpFilter);
        dns.nameserverPolicy = fields.textMap("nameserver-policy", defaults.nameserverPolicy);
        dns.nameserver = fields.textList("nameserver", defaults.nameserver);
        dns.fallback = fields.textList("fallback", defaults.fallback);
        dns.proxyServerNameserver = fields.textList("proxy-server-nameserver", defaults.proxyServerNameserver);
        if (const Json *filter = fields.find("fallback-filter"))
            dns.fallbackFilter = requireDecoded(FallbackFilter::fromJson(*filter), QStringLiteral("fallback-filter"));
        return dns;
    });
}

Dns Dns::safeDnsFromJson(const Json &json)
{
    return fromJson(json).value_or(Dns {});
}

Json Dns::toJson() const
{
    return JsonObjectWriter(16)
        .add("enable", enable)
        .add("listen", listen)
        .add("prefer-h3", preferH3)
        .add("use-hosts", useHosts)
        .add("use-system-hosts", useSystemHosts)
        .add("respect-rules", respectRules)
        .add("ipv6", ipv6)
        .add("default-nameserver", defaultNameserver)
        .add("enhanced-mode", enhancedMode)
        .add("fake-ip-range", fakeIpRange)
        .add("fake-ip-filter", fakeIpFilter)
        .add("nameserver-policy", ::toJson(nameserverPolicy))
        .add("nameserver", nameserver)
        .add("fallback", fallback)
        .add("proxy-server-nameserver", proxyServerNameserver)
        .add("fallback-filter", fallbackFilter.toJson())
        .take();
}

QString Dns::toString() const
{
    return RecordText(QStringLiteral("Dns"))
        .field(u"enable", enable)
        .field(u"listen", listen)
        .field(u"preferH3", preferH3)
        .field(u"useHosts", useHosts)
        .field(u"useSystemHosts", useSystemHosts)
        .field(u"respectRules", respectRules)
        .field(u"ipv6", ipv6)
        .field(u"defaultNameserver", defaultNameserver)
        .field(u"enhancedMode", enhancedMode)
        .field(u"fakeIpRange", fakeIpRange)
        .field(u"fakeIpFilter", fakeIpFilter)
        .field(u"nameserverPolicy", nameserverPolicy)
        .field(u"nameserver", nameserver)
        .field(u"fallback", fallback)
        .field(u"proxyServerNameserver", proxyServerNameserver)
        .field(u"fallbackFilter", fallbackFilter)
        .str();
}

size_t qHash(const Dns &dns, size_t seed)
{
    seed = recordHash(seed, dns.enable, dns.listen, dns.preferH3, dns.useHosts, dns.useSystemHosts, dns.respectRules,
        dns.ipv6, dns.defaultNameserver, dns.enhancedMode, dns.fakeIpRange, dns.fakeIpFilter);
    return recordHash(
        seed, dns.nameserverPolicy, dns.nameserver, dns.fallback, dns.proxyServerNameserver, dns.fallbackFilter);
}
