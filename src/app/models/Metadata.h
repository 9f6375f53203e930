#pragma once

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <optional>

#include "enum/Enums.h"
#include "models/Shared.h"
#include "json/JsonFwd.h"

/// Addresses, process and routing data of one tracked connection.
struct Metadata
{
    /// User id of the owning process; 0 when the core reports none.
    qint64 uid = 0;
    /// "tcp" or "udp".
    QString network;
    QString sourceIP;
    QString sourcePort;
    QString destinationIP;
    QString destinationPort;
    QString host;
    std::optional<DnsMode> dnsMode;
    QString process;
    QString processPath;
    QString remoteDestination;
    SharedTextList sourceGeoIP;
    SharedTextList destinationGeoIP;
    QString destinationIPASN;
    QString sourceIPASN;
    QString specialRules;
    QString specialProxy;

    /// Every key may be missing or null; "dnsMode" must then be one of
    /// "normal", "fake-ip", "redir-host" or "hosts".
    [[nodiscard]] static tl::expected<Metadata, QString> fromJson(const Json &json);
    /// All seventeen keys in declaration order.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const Metadata &) const = default;
};

size_t qHash(const Metadata &metadata, size_t seed = 0);
