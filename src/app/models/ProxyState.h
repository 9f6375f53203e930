#pragma once

#include <QString>

#include "models/Shared.h"

/// Whether and how the system proxy is to be set. Every unequal new value
/// makes the proxy manager apply it again.
struct ProxyState
{
    /// The system proxy may be in force now.
    bool isStart = false;
    /// The user wants the system proxy.
    bool systemProxy = false;
    /// Bypass patterns, compared in order.
    SharedTextList bassDomain;
    /// The core's mixed port.
    qint64 port = 0;

    [[nodiscard]] QString toString() const;

    bool operator==(const ProxyState &) const = default;
};

size_t qHash(const ProxyState &state, size_t seed = 0);
