#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "enum/Enums.h"
#include "models/Shared.h"
#include "json/JsonFwd.h"

/// Per-application allow or deny list of the VPN-service mode. Not edited on
/// the desktop, only kept so a save does not lose it.
struct AccessControlProps
{
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    /// Application identifiers let in with acceptSelected.
    SharedTextList acceptList;
    /// Application identifiers kept out with rejectSelected.
    SharedTextList rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;

    /// JSON null gives the defaults. Strict otherwise.
    [[nodiscard]] static tl::expected<AccessControlProps, QString> fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const AccessControlProps &) const = default;
};

size_t qHash(const AccessControlProps &props, size_t seed = 0);
