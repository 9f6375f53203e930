#pragma once

#include <QDateTime>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "models/Metadata.h"
#include "models/Shared.h"
#include "json/JsonFwd.h"

/// One connection the core tracks (a request event, or an entry of the
/// connections reply).
struct TrackerInfo
{
    /// The core's id of the connection.
    QString id;
    /// Bytes sent so far.
    qint64 upload = 0;
    /// Bytes received so far.
    qint64 download = 0;
    QDateTime start;
    Metadata metadata;
    /// The proxy chain, as the core lists it.
    SharedTextList chains;
    /// The matching rule's type.
    QString rule;
    /// The matching rule's value.
    QString rulePayload;
    /// Bytes per second, when the core reports them.
    std::optional<qint64> downloadSpeed;
    std::optional<qint64> uploadSpeed;

    /// "id", "start" (ISO 8601), "metadata", "chains", "rule" and
    /// "rulePayload" are required; the amounts default to 0 and the speeds to
    /// nothing.
    [[nodiscard]] static tl::expected<TrackerInfo, QString> fromJson(const Json &json);
    /// All ten keys in declaration order.
    [[nodiscard]] Json toJson() const;

    /// "tcp://host/address:port", the address left out when empty or equal to the host.
    [[nodiscard]] QString desc() const;
    /// The process, followed by "(uid)" when the uid is not 0; trimmed.
    [[nodiscard]] QString progressText() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const TrackerInfo &) const = default;
};

size_t qHash(const TrackerInfo &info, size_t seed = 0);
