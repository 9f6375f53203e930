#pragma once

// The core configuration after loading: the raw document plus the parts the
// stand-in acts on, each in document order.

#include "StandinJson.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

enum class GroupKind
{
    Select,
    UrlTest,
    Fallback,
    LoadBalance,
    Relay,
};

/// The configuration word of a group type ("select", "url-test", ...).
[[nodiscard]] std::optional<GroupKind> groupKindFromWord(const QString &word);
/// The type name the core reports for a group ("Selector", "URLTest", ...).
[[nodiscard]] QString groupTypeName(GroupKind kind);

enum class LogLevel
{
    Debug,
    Info,
    Warning,
    Error,
    Silent,
};

[[nodiscard]] std::optional<LogLevel> logLevelFromWord(const QString &word);

/// The outbound mode named by a word ("rule", "global", "direct"), lower case.
[[nodiscard]] std::optional<QString> modeFromWord(const QString &word);
[[nodiscard]] QString logLevelWord(LogLevel level);

struct ProxyDef
{
    QString name;
    QString type; // configuration word: "ss", "vmess", "socks5", ...
    QString server;
    int port = 0;
    bool udp = false;

    bool operator==(const ProxyDef &) const = default;
};

struct GroupDef
{
    QString name;
    GroupKind kind = GroupKind::Select;
    QStringList proxies;
    QStringList use;
    bool includeAll = false;
    bool includeAllProxies = false;
    bool includeAllProviders = false;
    QString filter;
    QString excludeFilter;
    QString excludeType;
    std::optional<bool> hidden;
    QString icon;
    QString testUrl;

    bool operator==(const GroupDef &) const = default;
};

enum class ProviderKind
{
    Proxy,
    Rule,
};

enum class ProviderVehicle
{
    Http,
    File,
    Inline,
};

struct ProviderDef
{
    QString name;
    ProviderKind kind = ProviderKind::Proxy;
    ProviderVehicle vehicle = ProviderVehicle::File;
    QString url;
    QString path; // absolute, inside the home directory
    QString behavior; // rule providers: domain, ipcidr, classical
    QString format; // rule providers: yaml, text, mrs
    Json inlinePayload; // inline providers: the proxies or rule payload list

    bool operator==(const ProviderDef &) const = default;
};

/// An address range: the network address and the prefix length.
using Subnet = std::pair<QHostAddress, int>;

/// One rule line, or one condition inside a logic rule.
struct RuleDef
{
    QString type; // keyword, upper case: "DOMAIN-SUFFIX", "MATCH", ...
    QString payload; // empty for AND / OR / NOT nested in another condition
    QString target; // empty inside logic rules; the sub-rule name for SUB-RULE
    QStringList params; // "no-resolve", "src"
    std::vector<RuleDef> children; // AND / OR / NOT and the SUB-RULE condition
    // Prepared once when the rule is parsed, not for every connection.
    QRegularExpression pattern; // DOMAIN-REGEX, DOMAIN-WILDCARD
    std::optional<Subnet> subnet; // IP-CIDR, IP-CIDR6, SRC-IP-CIDR; none when invalid

    // QHostAddress has no non-throwing move, which would make every vector
    // of rules copy whole rule trees when it grows.
    RuleDef() = default;
    RuleDef(const RuleDef &) = default;
    RuleDef(RuleDef &&) noexcept = default;
    RuleDef &operator=(const RuleDef &) = default;
    RuleDef &operator=(RuleDef &&) noexcept = default;
    ~RuleDef() = default;

    bool operator==(const RuleDef &) const = default;
};

struct CoreConfig
{
    Json document = Json::object();
    int mixedPort = 0;
    QString mode = QStringLiteral("rule");
    LogLevel logLevel = LogLevel::Info;
    bool allowLan = false;
    bool ipv6 = false;
    QString globalUa;
    std::vector<ProxyDef> proxies;
    std::vector<GroupDef> groups;
    std::vector<RuleDef> rules;
    std::vector<ProviderDef> proxyProviders;
    std::vector<ProviderDef> ruleProviders;
    std::vector<std::pair<QString, std::vector<RuleDef>>> subRules;
    Json geoxUrl = Json::object();

    bool operator==(const CoreConfig &) const = default;
};

/// Names every configuration may use as a target without defining them.
[[nodiscard]] const QStringList &builtinOutbounds();
