#pragma once

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include "models/Shared.h"
#include "json/Json.h"

/// The core's proxy list: every entry (proxies and groups) by name, and all
/// names in the core's order.
struct ProxiesData
{
    /// A JSON object: name to the core's own object for that entry.
    Shared<Json> proxies { Json::object() };
    SharedTextList all;

    /// "proxies" must be an object (taken over unchanged), "all" an array of texts.
    [[nodiscard]] static tl::expected<ProxiesData, QString> fromJson(const Json &json);
    /// {"proxies", "all"}.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const ProxiesData &) const = default;
};

size_t qHash(const ProxiesData &data, size_t seed = 0);
