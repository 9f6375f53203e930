#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "json/JsonFwd.h"

/// Download locations of the core's geo databases.
struct GeoXUrl
{
    QString mmdb = defaultUrl(u"geoip.metadb");
    QString asn = defaultUrl(u"GeoLite2-ASN.mmdb");
    QString geoip = defaultUrl(u"geoip.dat");
    QString geosite = defaultUrl(u"geosite.dat");

    /// The latest release of the public rule-data repository, for the given file.
    static QString defaultUrl(QStringView fileName);

    /// Fails on a value of the wrong JSON type.
    [[nodiscard]] static tl::expected<GeoXUrl, QString> fromJson(const Json &json);
    /// JSON null gives the default; so does anything that does not decode.
    [[nodiscard]] static GeoXUrl safeFromJson(const Json &json);
    /// The same as safeFromJson.
    [[nodiscard]] static GeoXUrl safeFormJson(const Json &json) { return safeFromJson(json); }
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const GeoXUrl &) const = default;
};

size_t qHash(const GeoXUrl &urls, size_t seed = 0);
