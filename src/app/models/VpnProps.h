#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "models/AccessControlProps.h"
#include "json/JsonFwd.h"

/// Settings of the VPN-service mode, stored under "vpnProps". Not edited on
/// the desktop, only kept so a save does not lose them.
struct VpnProps
{
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = false;
    bool allowBypass = true;
    bool dnsHijacking = false;
    AccessControlProps accessControlProps;

    /// JSON null gives the defaults. Strict otherwise, the nested access
    /// control included.
    [[nodiscard]] static tl::expected<VpnProps, QString> fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const VpnProps &) const = default;
};

size_t qHash(const VpnProps &props, size_t seed = 0);
