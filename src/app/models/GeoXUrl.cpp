#include "models/GeoXUrl.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

QString GeoXUrl::defaultUrl(QStringView fileName)
{
    return QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/") + fileName;
}

tl::expected<GeoXUrl, QString> GeoXUrl::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        const GeoXUrl defaults;
        GeoXUrl urls;
        urls.mmdb = fields.text("mmdb", defaults.mmdb);
        urls.asn = fields.text("asn", defaults.asn);
        urls.geoip = fields.text("geoip", defaults.geoip);
        urls.geosite = fields.text("geosite", defaults.geosite);
        return urls;
    });
}

GeoXUrl GeoXUrl::safeFormJson(const Json &json)
{
    if (json.is_null())
        return {};
    return fromJson(json).value_or(GeoXUrl {});
}

Json GeoXUrl::toJson() const
{
    return JsonObjectWriter(4).add("mmdb", mmdb).add("asn", asn).add("geoip", geoip).add("geosite", geosite).take();
}

QString GeoXUrl::toString() const
{
    return RecordText(QStringLiteral("GeoXUrl"))
        .field(u"mmdb", mmdb)
        .field(u"asn", asn)
        .field(u"geoip", geoip)
        .field(u"geosite", geosite)
        .str();
}

size_t qHash(const GeoXUrl &urls, size_t seed)
{
    return recordHash(seed, urls.mmdb, urls.asn, urls.geoip, urls.geosite);
}
