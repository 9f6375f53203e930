#pragma once

#include <QString>

#include "models/RecordHash.h"
#include "models/RecordText.h"

/// An installed application. Declared for the runtime state's package list,
/// which stays empty on this platform.
struct Package
{
    QString packageName;
    QString label;
    bool system = false;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("Package"))
            .field(u"packageName", packageName)
            .field(u"label", label)
            .field(u"system", system)
            .str();
    }

    bool operator==(const Package &) const = default;
    friend size_t qHash(const Package &package, size_t seed = 0)
    {
        return recordHash(seed, package.packageName, package.label, package.system);
    }
};
