#pragma once

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include "json/JsonFwd.h"

/// When the core's DNS takes the fallback resolvers' answer instead.
struct FallbackFilter
{
    bool geoip = true;
    QString geoipCode = QStringLiteral("CN");
    QStringList geosite {};
    QStringList ipcidr { QStringLiteral("240.0.0.0/4") };
    QStringList domain = defaultDomain();

    static QStringList defaultDomain();

    /// Fails on a value of the wrong JSON type.
    [[nodiscard]] static tl::expected<FallbackFilter, QString> fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const FallbackFilter &) const = default;
};

size_t qHash(const FallbackFilter &filter, size_t seed = 0);
