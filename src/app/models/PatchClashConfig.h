#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>
#include <utility>

#include "enum/Enums.h"
#include "models/Dns.h"
#include "models/GeoXUrl.h"
#include "models/OrderedMap.h"
#include "models/Tun.h"
#include "json/JsonFwd.h"

/// The part of the core's configuration the user controls from the client.
/// Its JSON keys are the core's own configuration keys.
struct PatchClashConfig
{
    qint64 mixedPort = 27890;
    qint64 socksPort = 0;
    qint64 port = 0;
    qint64 redirPort = 0;
    qint64 tproxyPort = 0;
    Mode mode = Mode::rule;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::info;
    bool ipv6 = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    qint64 keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    Tun tun {};
    Dns dns {};
    GeoXUrl geoXUrl {};
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    std::optional<QString> globalUa {};
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    /// The control API's secret while the external controller is open.
    std::optional<QString> secret {};
    TextMap hosts {};

    /// Lenient: missing keys take their defaults (a missing log level gives
    /// error), an unknown process-lookup mode gives always, and a "tun", "dns"
    /// or "geox-url" object that does not decode gives that default record.
    /// Fails on a top-level value of the wrong JSON type or an unknown
    /// enumeration text.
    [[nodiscard]] static tl::expected<PatchClashConfig, QString> fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    /// A copy whose TUN settings are changed by `edit` (called with a mutable copy).
    template <class F> [[nodiscard]] PatchClashConfig copyWithTun(F &&edit) const
    {
        PatchClashConfig copy = *this;
        std::forward<F>(edit)(copy.tun);
        return copy;
    }

    /// A copy whose DNS settings are changed by `edit` (called with a mutable copy).
    template <class F> [[nodiscard]] PatchClashConfig copyWithDns(F &&edit) const
    {
        PatchClashConfig copy = *this;
        std::forward<F>(edit)(copy.dns);
        return copy;
    }

    [[nodiscard]] QString toString() const;
    bool operator==(const PatchClashConfig &) const = default;
};

size_t qHash(const PatchClashConfig &config, size_t seed = 0);
