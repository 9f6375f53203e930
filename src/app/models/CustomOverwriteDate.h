#pragma once

#include <QList>
#include <QString>

#include "models/OrderedMap.h"
#include "models/Proxy.h"
#include "models/ProxyGroup.h"

/// The names the custom-override editors offer, derived from a parsed
/// configuration. Sets keep the order names were first seen in.
struct CustomOverwriteDate
{
    QList<Proxy> proxies {};
    QList<ProxyGroup> proxyGroups {};
    TextSet proxyProviders {};
    TextSet ruleTargets {};
    TextSet subRules {};

    [[nodiscard]] QString toString() const;
    bool operator==(const CustomOverwriteDate &) const = default;
};

size_t qHash(const CustomOverwriteDate &data, size_t seed = 0);
