#include "models/PatchClashConfig.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

namespace
{
    // A nested object: missing gives the default record; present it must be an
    // object, and whatever inside it fails yields the default record whole.
    template <class T, class SafeDecode>
    T nestedRecord(const JsonFields &fields, std::string_view key, SafeDecode safeDecode)
    {
        const Json *value = fields.find(key);
        if (!value)
            return T {};
        if (!value->is_object())
            JsonValue::wrongType(key, "object", *value);
        return safeDecode(*value);
    }
}

tl::expected<PatchClashConfig, QString> PatchClashConfig::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        const PatchClashConfig defaults;
        PatchClashConfig config;
        config.mixedPort = fields.integer("mixed-port", defaults.mixedPort);
        config.socksPort = fields.integer("socks-port", defaults.socksPort);
        config.port = fields.integer("port", defaults.port);
        config.redirPort = fields.integer("redir-port", defaults.redirPort);
        config.tproxyPort = fields.integer("tproxy-port", defaults.tproxyPort);
        config.mode = fields.enumeration("mode", defaults.mode);
        config.allowLan = fields.boolean("allow-lan", defaults.allowLan);
        // Unlike a new record (info), a stored overlay without a log level reads as error.
        config.logLevel = fields.enumeration("log-level", LogLevel::error);
        config.ipv6 = fields.boolean("ipv6", defaults.ipv6);
        if (const Json *value = fields.find("find-process-mode"))
            config.findProcessMode = enumFromJson<FindProcessMode>(*value).value_or(FindProcessMode::always);
        config.keepAliveInterval = fields.integer("keep-alive-interval", defaults.keepAliveInterval);
        config.unifiedDelay = fields.boolean("unified-delay", defaults.unifiedDelay);
        config.tcpConcurrent = fields.boolean("tcp-concurrent", defaults.tcpConcurrent);
        config.tun = nestedRecord<Tun>(fields, "tun", &Tun::safeFormJson);
        config.dns = nestedRecord<Dns>(fields, "dns", &Dns::safeDnsFromJson);
        config.geoXUrl = nestedRecord<GeoXUrl>(fields, "geox-url", &GeoXUrl::safeFormJson);
        config.geodataLoader = fields.enumeration("geodata-loader", defaults.geodataLoader);
        config.globalUa = fields.optionalText("global-ua");
        config.externalController = fields.enumeration("external-controller", defaults.externalController);
        config.hosts = fields.textMap("hosts", defaults.hosts);
        return config;
    });
}

Json PatchClashConfig::toJson() const
{
    return JsonObjectWriter(20)
        .add("mixed-port", mixedPort)
        .add("socks-port", socksPort)
        .add("port", port)
        .add("redir-port", redirPort)
        .add("tproxy-port", tproxyPort)
        .add("mode", mode)
        .add("allow-lan", allowLan)
        .add("log-level", logLevel)
        .add("ipv6", ipv6)
        .add("find-process-mode", findProcessMode)
        .add("keep-alive-interval", keepAliveInterval)
        .add("unified-delay", unifiedDelay)
        .add("tcp-concurrent", tcpConcurrent)
        .add("tun", tun.toJson())
        .add("dns", dns.toJson())
        .add("geox-url", geoXUrl.toJson())
        .add("geodata-loader", geodataLoader)
        .add("global-ua", jsonOrNull(globalUa))
        .add("external-controller", externalController)
        .add("hosts", ::toJson(hosts))
        .take();
}

QString PatchClashConfig::toString() const
{
    return RecordText(QStringLiteral("PatchClashConfig"))
        .field(u"mixedPort", mixedPort)
        .field(u"socksPort", socksPort)
        .field(u"port", port)
        .field(u"redirPort", redirPort)
        .field(u"tproxyPort", tproxyPort)
        .field(u"mode", mode)
        .field(u"allowLan", allowLan)
        .field(u"logLevel", logLevel)
        .field(u"ipv6", ipv6)
        .field(u"findProcessMode", findProcessMode)
        .field(u"keepAliveInterval", keepAliveInterval)
        .field(u"unifiedDelay", unifiedDelay)
        .field(u"tcpConcurrent", tcpConcurrent)
        .field(u"tun", tun)
        .field(u"dns", dns)
        .field(u"geoXUrl", geoXUrl)
        .field(u"geodataLoader", geodataLoader)
        .field(u"globalUa", globalUa)
        .field(u"externalController", externalController)
        .field(u"hosts", hosts)
        .str();
}

size_t qHash(const PatchClashConfig &config, size_t seed)
{
    seed = recordHash(seed, config.mixedPort, config.socksPort, config.port, config.redirPort, config.tproxyPort,
        config.mode, config.allowLan, config.logLevel, config.ipv6, config.findProcessMode);
    return recordHash(seed, config.keepAliveInterval, config.unifiedDelay, config.tcpConcurrent, config.tun, config.dns,
        config.geoXUrl, config.geodataLoader, config.globalUa, config.externalController, config.hosts);
}
