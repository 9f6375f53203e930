#pragma once

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <utility>

#include "enum/Enums.h"
#include "models/FallbackFilter.h"
#include "models/OrderedMap.h"
#include "json/JsonFwd.h"

/// The core's DNS settings, part of the configuration overlay.
struct Dns
{
    bool enable = true;
    QString listen = QStringLiteral("0.0.0.0:1053");
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = false;
    QStringList defaultNameserver = defaults().defaultNameserver;
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = QStringLiteral("198.18.0.1/16");
    QStringList fakeIpFilter = defaults().fakeIpFilter;
    TextMap nameserverPolicy = defaults().nameserverPolicy;
    QStringList nameserver = defaults().nameserver;
    QStringList fallback {};
    QStringList proxyServerNameserver = defaults().proxyServerNameserver;
    FallbackFilter fallbackFilter {};

    /// The default resolver lists, built once.
    struct Defaults
    {
        QStringList defaultNameserver;
        QStringList fakeIpFilter;
        TextMap nameserverPolicy;
        QStringList nameserver;
        QStringList proxyServerNameserver;
    };
    static const Defaults &defaults();

    /// Fails on a value of the wrong JSON type or an unknown mode, also inside
    /// "fallback-filter".
    [[nodiscard]] static tl::expected<Dns, QString> fromJson(const Json &json);
    /// The decoded record, or the default one when anything in it does not decode.
    [[nodiscard]] static Dns safeFromJson(const Json &json);
    /// The same as safeFromJson.
    [[nodiscard]] static Dns safeDnsFromJson(const Json &json) { return safeFromJson(json); }
    [[nodiscard]] Json toJson() const;

    /// A copy whose fallback filter is changed by `edit` (called with a mutable copy).
    template <class F> [[nodiscard]] Dns copyWithFallbackFilter(F &&edit) const
    {
        Dns copy = *this;
        std::forward<F>(edit)(copy.fallbackFilter);
        return copy;
    }

    [[nodiscard]] QString toString() const;
    bool operator==(const Dns &) const = default;
};

size_t qHash(const Dns &dns, size_t seed = 0);
