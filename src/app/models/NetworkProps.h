#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "enum/Enums.h"
#include "models/Shared.h"
#include "json/JsonFwd.h"

/// The desktop's system-proxy and TUN-route settings, stored under "networkProps".
struct NetworkProps
{
    /// Hosts that bypass the system proxy on a new installation.
    static SharedTextList defaultBypassDomain();

    bool systemProxy = false;
    /// Patterns handed unchanged to the system proxy's exception list.
    SharedTextList bypassDomain = defaultBypassDomain();
    RouteMode routeMode = RouteMode::config;
    bool autoSetSystemDns = true;
    bool appendSystemDns = false;

    /// JSON null gives the defaults. Strict otherwise: a value of the wrong
    /// JSON type or an unknown route mode fails.
    [[nodiscard]] static tl::expected<NetworkProps, QString> fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const NetworkProps &) const = default;
};

size_t qHash(const NetworkProps &props, size_t seed = 0);
