#pragma once

#include <QString>

#include "models/FieldTable.h"

/// An installed application. Declared for the runtime state's package list,
/// which stays empty on this platform.
struct Package
{
    QString packageName;
    QString label;
    bool system = false;

    [[nodiscard]] QString toString() const;

    bool operator==(const Package &) const = default;
};

size_t qHash(const Package &record, size_t seed = 0);

inline constexpr auto packageFields = std::tuple(
    field(&Package::packageName, "packageName"), field(&Package::label, "label"), field(&Package::system, "system"));
