/*
 * Builds the default download addresses from one fixed prefix, and derives JSON, text form and
 * hash from a single field table.
 */
#include "models/GeoXUrl.h"

#include "models/FieldTable.h"
#include "models/RecordDefaults.h"

QString GeoXUrl::defaultUrl(QStringView fileName)
{
    // The name is appended unescaped, right after the prefix's closing slash.
    return QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/") + fileName;
}

namespace
{
    const auto geoXUrlFields = std::tuple(field(&GeoXUrl::mmdb, "mmdb"), field(&GeoXUrl::asn, "asn"),
        field(&GeoXUrl::geoip, "geoip"), field(&GeoXUrl::geosite, "geosite"));
}

MELVORA_RECORD_JSON(GeoXUrl, geoXUrlFields)
MELVORA_RECORD_TEXT_AND_HASH(GeoXUrl, geoXUrlFields)

GeoXUrl GeoXUrl::safeFromJson(const Json &json)
{
    return recordOrDefaults<GeoXUrl>(json);
}
