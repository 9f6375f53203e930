#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "json/JsonFwd.h"

/// The public address under which the machine (or the proxy) reaches the
/// internet, with its country, exactly as an IP-information service wrote them.
struct IpInfo
{
    QString ip;
    QString countryCode;

    /// Reads one service's answer into an IpInfo, or fails with "invalid json".
    using Parser = tl::expected<IpInfo, QString> (*)(const Json &answer);

    /// Answers with "ip" and "country_code".
    [[nodiscard]] static tl::expected<IpInfo, QString> fromIpCountryCodeJson(const Json &answer);
    /// Answers with "ip" and "cc".
    [[nodiscard]] static tl::expected<IpInfo, QString> fromIpCcJson(const Json &answer);
    /// Answers with "query" and "countryCode".
    [[nodiscard]] static tl::expected<IpInfo, QString> fromQueryCountryCodeJson(const Json &answer);
    /// Answers with "ip" and "country".
    [[nodiscard]] static tl::expected<IpInfo, QString> fromIpCountryJson(const Json &answer);

    [[nodiscard]] QString toString() const;
    bool operator==(const IpInfo &) const = default;
};

size_t qHash(const IpInfo &info, size_t seed = 0);
