/*
 * Provides the default domain list of the fallback filter and generates its JSON, text and hash
 * forms from one field table.
 */
#include "models/FallbackFilter.h"

#include "models/FieldTable.h"

QStringList FallbackFilter::defaultDomain()
{
    return { QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"), QStringLiteral("+.youtube.com") };
}

namespace
{
    // Keys absent from the JSON keep the member defaults, so an empty object decodes to the
    // default filter.
    const auto fallbackFilterFields = std::tuple(field(&FallbackFilter::geoip, "geoip"),
        field(&FallbackFilter::geoipCode, "geoip-code").shownAs("geoipCode"),
        field(&FallbackFilter::geosite, "geosite"), field(&FallbackFilter::ipcidr, "ipcidr"),
        field(&FallbackFilter::domain, "domain"));
}

MELVORA_RECORD_JSON(FallbackFilter, fallbackFilterFields)
MELVORA_RECORD_TEXT_AND_HASH(FallbackFilter, fallbackFilterFields)
