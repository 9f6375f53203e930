#pragma once

#include <QString>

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
