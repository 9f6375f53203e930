#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include "enum/EnumTraits.h"
#include "json/JsonFwd.h"

/// The proxy kinds of a macOS network service, in this order.
MELVORA_ENUM(ProxyTypes, http, https, socks)

namespace systemproxy
{
    /// The networksetup word of a kind: "webproxy", "securewebproxy", "socksfirewallproxy".
    [[nodiscard]] QString networksetupWord(ProxyTypes kind);

    /// One proxy kind of one network service as networksetup reports it.
    struct MacosEndpoint
    {
        bool authenticated = false;
        bool enabled = false;
        int port = 0;
        QString server;

        /// Same server, port and authentication; the enabled flag is not compared.
        [[nodiscard]] bool sameEndpoint(const MacosEndpoint &other) const;

        bool operator==(const MacosEndpoint &) const = default;
    };

    /// What one service showed before anything was changed.
    struct MacosServiceReading
    {
        QStringList bypass;
        QList<std::pair<ProxyTypes, MacosEndpoint>> endpoints;

        [[nodiscard]] MacosEndpoint endpoint(ProxyTypes kind) const;
    };

    struct MacosBypassChange
    {
        QStringList applied; ///< what the client set
        QStringList before; ///< what was there before the client's first change

        bool operator==(const MacosBypassChange &) const = default;
    };

    /// One kind of one service that the client changed.
    struct MacosEndpointChange
    {
        MacosEndpoint before; ///< before the client's first change
        MacosEndpoint applied; ///< what the client set last
        std::optional<MacosEndpoint> pending; ///< the previous applied value while a newer one is unconfirmed
        std::optional<bool> restoreEnabled; ///< the state a begun restore aims at

        bool operator==(const MacosEndpointChange &) const = default;
    };

    /// Everything the client changed on one service.
    struct MacosServiceChanges
    {
        /// In the order the kinds were first changed.
        QList<std::pair<ProxyTypes, MacosEndpointChange>> endpoints;
        std::optional<MacosBypassChange> bypass;
        std::optional<QStringList> pendingBypass;

        [[nodiscard]] bool isEmpty() const { return endpoints.isEmpty() && !bypass; }
        [[nodiscard]] MacosEndpointChange *endpoint(ProxyTypes kind);
        [[nodiscard]] const MacosEndpointChange *endpoint(ProxyTypes kind) const;
        void setEndpoint(ProxyTypes kind, MacosEndpointChange change);
        void forgetEndpoint(ProxyTypes kind);

        bool operator==(const MacosServiceChanges &) const = default;
    };

    /// Service name to its changes, in the order the services were first changed.
    using MacosSavedChanges = QList<std::pair<QString, MacosServiceChanges>>;

    /// The journal document of the saved changes.
    [[nodiscard]] Json savedChangesToJson(const MacosSavedChanges &saved);
    /// Strict: any missing or wrongly typed value is an error, never a guess.
    [[nodiscard]] tl::expected<MacosSavedChanges, QString> savedChangesFromJson(const Json &document);
}
