#include "models/FallbackFilter.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

QStringList FallbackFilter::defaultDomain()
{
    return { QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"), QStringLiteral("+.youtube.com") };
}

tl::expected<FallbackFilter, QString> FallbackFilter::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        const FallbackFilter defaults;
        FallbackFilter filter;
        filter.geoip = fields.boolean("geoip", defaults.geoip);
        filter.geoipCode = fields.text("geoip-code", defaults.geoipCode);
        filter.geosite = fields.textList("geosite", defaults.geosite);
        filter.ipcidr = fields.textList("ipcidr", defaults.ipcidr);
        filter.domain = fields.textList("domain", defaults.domain);
        return filter;
    });
}

Json FallbackFilter::toJson() const
{
    return JsonObjectWriter(5)
        .add("geoip", geoip)
        .add("geoip-code", geoipCode)
        .add("geosite", geosite)
        .add("ipcidr", ipcidr)
        .add("domain", domain)
        .take();
}

QString FallbackFilter::toString() const
{
    return RecordText(QStringLiteral("FallbackFilter"))
        .field(u"geoip", geoip)
        .field(u"geoipCode", geoipCode)
        .field(u"geosite", geosite)
        .field(u"ipcidr", ipcidr)
        .field(u"domain", domain)
        .str();
}

size_t qHash(const FallbackFilter &filter, size_t seed)
{
    return recordHash(seed, filter.geoip, filter.geoipCode, filter.geosite, filter.ipcidr, filter.domain);
}
