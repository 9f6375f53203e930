#pragma once

#include "CoreConfig.h"

#include <QHostAddress>
#include <QString>

class ProviderStore;

/// What the routing rules see of a connection.
struct ConnectionRequest
{
    QString host; // empty when the client asked for an address
    QHostAddress destination; // null until known
    quint16 port = 0;
    QHostAddress source;
    quint16 sourcePort = 0;
    QString network = QStringLiteral("tcp");
    QString inboundType; // "HTTP", "HTTPS", "SOCKS5"
    quint16 inboundPort = 0;
};

struct RouteDecision
{
    QString target;
    QString rule; // the core's rule type name, empty outside rule mode
    QString rulePayload;

    bool operator==(const RouteDecision &) const = default;
};

/// Walks the configured rules (with sub-rules and rule sets) for a connection.
class Router
{
public:
    Router(const CoreConfig &config, const ProviderStore &providers);

    /// The first matching rule's target; DIRECT when none matches.
    [[nodiscard]] RouteDecision route(const ConnectionRequest &request) const;

private:
    [[nodiscard]] bool matches(const RuleDef &rule, const ConnectionRequest &request, int depth) const;
    [[nodiscard]] std::optional<RouteDecision> walk(
        const std::vector<RuleDef> &rules, const ConnectionRequest &request, int depth) const;
    [[nodiscard]] bool matchesRuleSet(const QString &name, const ConnectionRequest &request, int depth) const;

    const CoreConfig &m_config;
    const ProviderStore &m_providers;
};
