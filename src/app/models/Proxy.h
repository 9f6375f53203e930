#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "json/JsonFwd.h"

/// One entry of a configuration's proxy list, or a member of a runtime group.
struct Proxy
{
    QString name {};
    QString type {};
    /// The current selection of an entry that is itself a group.
    std::optional<QString> now {};

    /// "name" and "type" are required strings; "now" is a string or absent.
    [[nodiscard]] static tl::expected<Proxy, QString> fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const Proxy &) const = default;
};

size_t qHash(const Proxy &proxy, size_t seed = 0);
