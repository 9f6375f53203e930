#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include "models/OrderedMap.h"
#include "models/Proxy.h"
#include "models/ProxyGroup.h"
#include "models/Rule.h"
#include "json/JsonFwd.h"

class Snowflake;

/// What a profile contains, as the core parses it: groups, rules, proxies,
/// provider and sub-rule names, and the type of every proxy and group by name.
struct ClashConfig
{
    QList<ProxyGroup> proxyGroups {};
    QList<Rule> rules {};
    QList<Proxy> proxies {};
    QStringList proxyProviders {};
    QStringList ruleProviders {};
    QStringList subRules {};
    TextMap proxyTypeMap {};

    /// Reads the core's parsed document: rule lines under "rules" (each rule
    /// gets a new id), provider and sub-rule sections as objects whose names
    /// are kept. Any element that does not decode fails the whole document.
    [[nodiscard]] static tl::expected<ClashConfig, QString> fromJson(const Json &json, Snowflake &ids);
    /// Rules as rule objects and providers as name lists: not the form
    /// fromJson reads.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const ClashConfig &) const = default;
};

size_t qHash(const ClashConfig &config, size_t seed = 0);
