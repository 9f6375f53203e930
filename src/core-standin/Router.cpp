/*
 * Decides where a connection goes by testing it against the configured rules in order. route()
 * starts walk() on the main list; walk() asks matches() about each rule and steps into a named
 * list when a SUB-RULE condition holds. matches() compares the request with the payload by rule
 * type, calling itself for AND, OR and NOT, and matchesRuleSet() for provider lists, whose
 * classical entries lead back to matches(). The depth handed along these calls keeps lists that
 * refer to each other from recursing forever. Config and providers are held by reference, so both
 * must outlive the router.
 */
#include "Router.h"

#include "ProviderStore.h"
#include "RuleText.h"

#include <QRegularExpression>

namespace
{
    // The main list is depth 0, so lists at depths 0 to 8 are walked and one at depth 9 finds
    // nothing. matchesRuleSet() uses the same bound; logic conditions only raise the count.
    constexpr int kMaxRouteDepth = 8;

    bool domainMatches(const QString &host, const QString &domain)
    {
        return host.compare(domain, Qt::CaseInsensitive) == 0;
    }

    bool suffixMatches(const QString &host, const QString &suffix)
    {
        const QString h = host.toLower();
        const QString s = suffix.toLower();
        // The added dot stops "a.com" from matching "nota.com", while "x.a.com" and "a.com" itself
        // pass.
        return h == s || h.endsWith(QLatin1Char('.') + s);
    }

    // A null address or a text that does not parse as a subnet makes the test false, so an address
    // rule does not hold while the destination is unknown.
    bool inSubnet(const QHostAddress &address, const QString &cidr)
    {
        if (address.isNull())
            return false;
        const auto subnet = QHostAddress::parseSubnet(cidr);
        if (subnet.first.isNull())
            return false;
        // An IPv4 address written as IPv6 still matches IPv4 subnets.
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        const QHostAddress normalised = isV4 ? QHostAddress(v4) : address;
        return normalised.isInSubnet(subnet);
    }

    bool isPrivate(const QHostAddress &address)
    {
        // Loopback and link-local ranges are in the list too, so GEOIP,LAN also matches 127.0.0.1.
        static const QStringList ranges { QStringLiteral("10.0.0.0/8"), QStringLiteral("172.16.0.0/12"),
            QStringLiteral("192.168.0.0/16"), QStringLiteral("127.0.0.0/8"), QStringLiteral("169.254.0.0/16"),
            QStringLiteral("100.64.0.0/10"), QStringLiteral("::1/128"), QStringLiteral("fc00::/7"),
            QStringLiteral("fe80::/10") };
        return std::any_of(ranges.begin(), ranges.end(), [&](const QString &r) { return inSubnet(address, r); });
    }

    // Takes ports and inclusive ranges joined by '/'. For "80/443/8000-8100", port 8080 fails the
    // first two parts and passes 8000 <= 8080 <= 8100. A part that is not a number is passed over
    // and the rest still count; an empty spec matches no port.
    bool portMatches(quint16 port, const QString &spec)
    {
        for (const QString &part : spec.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            const qsizetype dash = part.indexOf(QLatin1Char('-'));
            bool okLow = false;
            bool okHigh = false;
            if (dash > 0) {
                const int low = part.left(dash).trimmed().toInt(&okLow);
                const int high = part.mid(dash + 1).trimmed().toInt(&okHigh);
                if (okLow && okHigh && port >= low && port <= high)
                    return true;
            } else if (part.trimmed().toInt(&okLow) == port && okLow) {
                // toInt() gives 0 for text that is no number, so okLow is needed to keep such a
                // part from matching port 0.
                return true;
            }
        }
        return false;
    }

    /// One entry of a domain rule set: "+.a.com" the domain and its
    /// subdomains, ".a.com" subdomains only, "*.a.com" one level below.
    bool domainSetMatches(const QString &host, const QString &entry)
    {
        if (entry.startsWith(QStringLiteral("+.")))
            return suffixMatches(host, entry.mid(2));
        if (entry.startsWith(QLatin1Char('.')))
            return host.toLower().endsWith(entry.toLower());
        if (entry.startsWith(QStringLiteral("*."))) {
            const QString rest = entry.mid(2).toLower();
            const QString h = host.toLower();
            // "x.a.com" leaves "x" in front of ".a.com" and matches; "y.x.a.com" leaves "y.x",
            // whose dot shows a second level.
            return h.endsWith(QLatin1Char('.') + rest)
                && !h.left(h.size() - rest.size() - 1).contains(QLatin1Char('.'));
        }
        return domainMatches(host, entry);
    }
}

Router::Router(const CoreConfig &config, const ProviderStore &providers)
    : m_config(config)
    , m_providers(providers)
{
}

RouteDecision Router::route(const ConnectionRequest &request) const
{
    if (auto decision = walk(m_config.rules, request, 0))
        return *decision;
    // The empty rule name tells this fallback apart from a rule whose target is DIRECT.
    return { QStringLiteral("DIRECT"), QString(), QString() };
}

std::optional<RouteDecision> Router::walk(
    const std::vector<RuleDef> &rules, const ConnectionRequest &request, int depth) const
{
    if (depth > kMaxRouteDepth)
        return std::nullopt;
    for (const RuleDef &rule : rules) {
        if (rule.type == QStringLiteral("MATCH"))
            return RouteDecision { rule.target, RuleText::displayType(rule.type), QString() };
        // The target names a list here, not a place to send the connection, so a SUB-RULE itself
        // does not become the decision.
        if (rule.type == QStringLiteral("SUB-RULE")) {
            if (rule.children.empty() || !matches(rule.children.front(), request, depth))
                continue;
            // A target that names no list has the same effect as a list without a match: the walk
            // goes on with the next rule.
            for (const auto &[name, subRules] : m_config.subRules) {
                if (name == rule.target) {
                    // No match inside the sub-rule lets the main list go on.
                    if (auto decision = walk(subRules, request, depth + 1))
                        return decision;
                    break;
                }
            }
            continue;
        }
        if (matches(rule, request, depth))
            return RouteDecision { rule.target, RuleText::displayType(rule.type), rule.payload };
    }
    return std::nullopt;
}

// Type names are compared exactly, in the upper case RuleText stores. Host tests fail when the
// client asked for an address, since the host is empty then.
bool Router::matches(const RuleDef &rule, const ConnectionRequest &request, int depth) const
{
    const QString &type = rule.type;
    const QString &payload = rule.payload;
    const bool hasHost = !request.host.isEmpty();
    if (type == QStringLiteral("DOMAIN"))
        return hasHost && domainMatches(request.host, payload);
    if (type == QStringLiteral("DOMAIN-SUFFIX"))
        return hasHost && suffixMatches(request.host, payload);
    if (type == QStringLiteral("DOMAIN-KEYWORD"))
        return hasHost && request.host.contains(payload, Qt::CaseInsensitive);
    // The pattern is not anchored, so it may match inside a longer host. Case counts unless the
    // pattern says otherwise, and an invalid pattern matches nothing.
    if (type == QStringLiteral("DOMAIN-REGEX"))
        return hasHost && QRegularExpression(payload).match(request.host).hasMatch();
    // The converted pattern is anchored, so the whole host must fit. Its '*' runs across dots:
    // "*.a.com" also takes "y.x.a.com", unlike the same text in a domain rule set.
    if (type == QStringLiteral("DOMAIN-WILDCARD")) {
        return hasHost
            && QRegularExpression(
                QRegularExpression::wildcardToRegularExpression(payload), QRegularExpression::CaseInsensitiveOption)
                   .match(request.host)
                   .hasMatch();
    }
    if (type == QStringLiteral("GEOIP")) {
        // Without geo databases only the private ranges are known.
        const QHostAddress &address
            = rule.params.contains(QStringLiteral("src")) ? request.source : request.destination;
        return payload.compare(QStringLiteral("LAN"), Qt::CaseInsensitive) == 0 && !address.isNull()
            && isPrivate(address);
    }
    if (type == QStringLiteral("IP-CIDR") || type == QStringLiteral("IP-CIDR6")) {
        const QHostAddress &address
            = rule.params.contains(QStringLiteral("src")) ? request.source : request.destination;
        return inSubnet(address, payload);
    }
    if (type == QStringLiteral("SRC-IP-CIDR"))
        return inSubnet(request.source, payload);
    if (type == QStringLiteral("DST-PORT"))
        return portMatches(request.port, payload);
    if (type == QStringLiteral("SRC-PORT"))
        return portMatches(request.sourcePort, payload);
    if (type == QStringLiteral("IN-PORT"))
        return portMatches(request.inboundPort, payload);
    if (type == QStringLiteral("IN-TYPE")) {
        const QStringList types = payload.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return std::any_of(types.begin(), types.end(),
            [&](const QString &t) { return t.compare(request.inboundType, Qt::CaseInsensitive) == 0; });
    }
    if (type == QStringLiteral("NETWORK"))
        return payload.compare(request.network, Qt::CaseInsensitive) == 0;
    if (type == QStringLiteral("RULE-SET"))
        return matchesRuleSet(payload, request, depth);
    if (type == QStringLiteral("AND")) {
        return std::all_of(rule.children.begin(), rule.children.end(),
            [&](const RuleDef &child) { return matches(child, request, depth + 1); });
    }
    if (type == QStringLiteral("OR")) {
        return std::any_of(rule.children.begin(), rule.children.end(),
            [&](const RuleDef &child) { return matches(child, request, depth + 1); });
    }
    // The test for children comes first because front() on an empty vector is undefined.
    if (type == QStringLiteral("NOT"))
        return !rule.children.empty() && !matches(rule.children.front(), request, depth + 1);
    // Process, user and geo-site rules need data this core does not have.
    return false;
}

bool Router::matchesRuleSet(const QString &name, const ConnectionRequest &request, int depth) const
{
    const ProviderState *provider = m_providers.find(name);
    if (!provider || depth > kMaxRouteDepth)
        return false;
    const QString &behavior = provider->def.behavior;
    for (const QString &entry : provider->payload) {
        if (behavior == QStringLiteral("domain")) {
            if (!request.host.isEmpty() && domainSetMatches(request.host, entry))
                return true;
        } else if (behavior == QStringLiteral("ipcidr")) {
            // Only the destination is tested; the source address plays no part in an ipcidr set.
            if (inSubnet(request.destination, entry))
                return true;
        } else {
            // With any other behavior an entry is a whole condition such as "DOMAIN,a.com". One
            // that does not parse is passed over. The raised depth ends the recursion when sets
            // contain each other.
            auto condition = RuleText::parseCondition(entry);
            if (condition && matches(*condition, request, depth + 1))
                return true;
        }
    }
    return false;
}
