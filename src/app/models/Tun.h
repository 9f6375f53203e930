#pragma once

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include "enum/Enums.h"
#include "json/JsonFwd.h"

/// The core's TUN device settings, part of the configuration overlay.
struct Tun
{
    bool enable = false;
    QString device = QStringLiteral("美沃 melvora");
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    QStringList dnsHijack { QStringLiteral("any:53") };
    QStringList routeAddress {};
    bool strictRoute = false;

    /// Fails on a value of the wrong JSON type or an unknown stack.
    [[nodiscard]] static tl::expected<Tun, QString> fromJson(const Json &json);
    /// JSON null gives the default; so does anything that does not decode.
    [[nodiscard]] static Tun safeFromJson(const Json &json);
    /// The same as safeFromJson.
    [[nodiscard]] static Tun safeFormJson(const Json &json) { return safeFromJson(json); }
    [[nodiscard]] Json toJson() const;

    /// The settings actually sent to the core: routing always automatic, no
    /// route addresses, no strict route. The same for every route mode.
    [[nodiscard]] Tun getRealTun(RouteMode routeMode) const;

    [[nodiscard]] QString toString() const;
    bool operator==(const Tun &) const = default;
};

size_t qHash(const Tun &tun, size_t seed = 0);
