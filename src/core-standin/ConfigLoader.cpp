/*
 * Turns YAML configuration text into a checked CoreConfig, or into one error text at the first
 * problem found. Sections are read in the order of their references: proxies and providers, then
 * groups, then sub-rules and rules, with the known names gathered in a NameSpace on the way. The
 * helpers in the anonymous namespace each check one kind of entry and hand errors up through
 * tl::expected. Loading from a file adds a size limit and then takes the same path, while
 * readDocument returns the settings map without checking the sections.
 */
#include "ConfigLoader.h"

#include "GroupWalk.h"
#include "HomePaths.h"
#include "RuleText.h"
#include "YamlJson.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace
{
    using StandinJson::at;
    using StandinJson::toQString;

    // 64 MiB, compared with the file size before reading, so that an oversized file is never
    // pulled into memory. A file of exactly this size still passes.
    constexpr qint64 kMaxConfigBytes = 64 * 1024 * 1024;

    // The words are in lower case because parseProxy lowers the type before looking it up; a new
    // entry has to be in lower case too. The set is built once, on the first call.
    const QSet<QString> &knownProxyTypes()
    {
        static const QSet<QString> types {
            QStringLiteral("ss"),
            QStringLiteral("ssr"),
            QStringLiteral("socks5"),
            QStringLiteral("http"),
            QStringLiteral("vmess"),
            QStringLiteral("vless"),
            QStringLiteral("trojan"),
            QStringLiteral("snell"),
            QStringLiteral("hysteria"),
            QStringLiteral("hysteria2"),
            QStringLiteral("tuic"),
            QStringLiteral("wireguard"),
            QStringLiteral("ssh"),
            QStringLiteral("mieru"),
            QStringLiteral("anytls"),
            QStringLiteral("direct"),
            QStringLiteral("reject"),
            QStringLiteral("dns"),
        };
        return types;
    }

    // These three types have no remote end, so parseProxy asks for no server or port and leaves
    // both fields of the ProxyDef as they were constructed.
    bool needsServer(const QString &type)
    {
        return type != QStringLiteral("direct") && type != QStringLiteral("reject") && type != QStringLiteral("dns");
    }

    // Takes the port as a number or as a text: 443 and "443" both give 443. Out of range values
    // such as 0 and 65536, fractions and other types give nothing, which the caller turns into its
    // own error.
    std::optional<int> portOf(const Json &value)
    {
        if (value.is_number_integer()) {
            const auto port = value.get<std::int64_t>();
            if (port >= 1 && port <= 65535)
                return static_cast<int>(port);
            return std::nullopt;
        }
        if (value.is_string()) {
            bool ok = false;
            const int port = toQString(value).toInt(&ok);
            if (ok && port >= 1 && port <= 65535)
                return port;
        }
        return std::nullopt;
    }

    /// A list of texts, or nothing when the value is null. Wrong types fail.
    tl::expected<QStringList, QString> stringList(const Json &value, const QString &what)
    {
        QStringList out;
        if (value.is_null())
            return out;
        if (!value.is_array())
            return tl::unexpected(QStringLiteral("%1 must be a list").arg(what));
        for (const Json &item : value) {
            // An unquoted name such as 123 or true can arrive as a number or boolean, so its JSON
            // text, "123" or "true", is used. A null, list or map inside the list is an error.
            if (item.is_string())
                out.append(toQString(item));
            else if (item.is_number() || item.is_boolean())
                out.append(QString::fromStdString(item.dump()));
            else
                return tl::unexpected(QStringLiteral("%1 must hold texts").arg(what));
        }
        return out;
    }

    // Null counts as false, but a text or a number is an error and is not converted. `what` names
    // the entry at the front of the message.
    tl::expected<bool, QString> optionalBool(const Json &object, const char *key, const QString &what)
    {
        const Json &value = at(object, key);
        if (value.is_null())
            return false;
        if (!value.is_boolean())
            return tl::unexpected(QStringLiteral("%1: %2 must be true or false").arg(what, QString::fromLatin1(key)));
        return value.get<bool>();
    }

    // Null gives a null QString, and a number gives its JSON text, so 80 becomes "80". Booleans,
    // lists and maps are errors.
    tl::expected<QString, QString> optionalText(const Json &object, const char *key, const QString &what)
    {
        const Json &value = at(object, key);
        if (value.is_null())
            return QString();
        if (value.is_string())
            return toQString(value);
        if (value.is_number())
            return QString::fromStdString(value.dump());
        return tl::unexpected(QStringLiteral("%1: %2 must be a text").arg(what, QString::fromLatin1(key)));
    }

    /// The name of a proxy or group entry: a map with a non-empty "name".
    tl::expected<QString, QString> entryName(const Json &entry, const QString &where)
    {
        if (!entry.is_object())
            return tl::unexpected(QStringLiteral("%1: must be a map").arg(where));
        if (!at(entry, "name").is_string() || toQString(at(entry, "name")).isEmpty())
            return tl::unexpected(QStringLiteral("%1: missing name").arg(where));
        return toQString(at(entry, "name"));
    }

    // The name is checked first so that later messages can show both position and name, as in
    // "proxy 2 (home): missing type". The index counts from 0, so that is the third entry.
    tl::expected<ProxyDef, QString> parseProxy(const Json &entry, qsizetype index)
    {
        auto name = entryName(entry, QStringLiteral("proxy %1").arg(index));
        if (!name)
            return tl::unexpected(name.error());
        ProxyDef proxy;
        proxy.name = *name;
        const QString named = QStringLiteral("proxy %1 (%2)").arg(index).arg(proxy.name);
        if (!at(entry, "type").is_string())
            return tl::unexpected(QStringLiteral("%1: missing type").arg(named));
        // Lowering the word makes "SS" and "ss" the same type, and it is the lowered form that is
        // stored.
        proxy.type = toQString(at(entry, "type")).toLower();
        if (!knownProxyTypes().contains(proxy.type))
            return tl::unexpected(QStringLiteral("%1: unsupported proxy type: %2").arg(named, proxy.type));
        if (needsServer(proxy.type)) {
            // Trimmed both for the check and for the stored value, so a server made of spaces
            // counts as missing.
            if (!at(entry, "server").is_string() || toQString(at(entry, "server")).trimmed().isEmpty())
                return tl::unexpected(QStringLiteral("%1: missing server").arg(named));
            proxy.server = toQString(at(entry, "server")).trimmed();
            const auto port = portOf(at(entry, "port"));
            if (!port)
                return tl::unexpected(QStringLiteral("%1: invalid port").arg(named));
            proxy.port = *port;
        }
        // Lenient, unlike the fields above: anything but a boolean true, even the text "true",
        // reads as no UDP and raises no error.
        const Json &udp = at(entry, "udp");
        proxy.udp = udp.is_boolean() && udp.get<bool>();
        return proxy;
    }

    QString providerKindWord(ProviderKind kind)
    {
        return kind == ProviderKind::Proxy ? QStringLiteral("proxy provider") : QStringLiteral("rule provider");
    }

    // The vehicle decides which fields are required. Http needs a url and may leave out the path,
    // file needs a path, and inline needs a payload list and gets no path at all. Rule providers
    // are then checked for behavior and format as well.
    tl::expected<ProviderDef, QString> parseProvider(
        const QString &name, const Json &entry, ProviderKind kind, const QString &homeDir)
    {
        const QString where = QStringLiteral("%1 %2").arg(providerKindWord(kind), name);
        if (!entry.is_object())
            return tl::unexpected(QStringLiteral("%1: must be a map").arg(where));
        ProviderDef provider;
        provider.name = name;
        provider.kind = kind;
        const QString type = toQString(at(entry, "type")).toLower();
        if (type == QStringLiteral("http"))
            provider.vehicle = ProviderVehicle::Http;
        else if (type == QStringLiteral("file"))
            provider.vehicle = ProviderVehicle::File;
        else if (type == QStringLiteral("inline"))
            provider.vehicle = ProviderVehicle::Inline;
        else
            return tl::unexpected(QStringLiteral("%1: unsupported vehicle type: %2").arg(where, type));

        if (provider.vehicle == ProviderVehicle::Http) {
            provider.url = toQString(at(entry, "url"));
            const QUrl url(provider.url, QUrl::StrictMode);
            // Only the network: a provider must not read local files through its URL.
            if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))
                || url.host().isEmpty()) {
                return tl::unexpected(QStringLiteral("%1: url must be an http or https address").arg(where));
            }
        }
        if (provider.vehicle != ProviderVehicle::Inline) {
            QString path = toQString(at(entry, "path"));
            if (path.isEmpty()) {
                // A file provider has nothing to derive a path from, whereas an http provider can
                // get one from its URL.
                if (provider.vehicle == ProviderVehicle::File)
                    return tl::unexpected(QStringLiteral("%1: missing path").arg(where));
                path = ConfigLoader::defaultProviderPath(homeDir, kind, provider.url);
            }
            // Given and derived paths both go through this check, and the provider keeps the path
            // it returns, not the text from the configuration.
            auto confined = ConfigLoader::confineToHome(path, homeDir);
            if (!confined)
                return tl::unexpected(QStringLiteral("%1: %2").arg(where, confined.error()));
            provider.path = *confined;
        } else {
            // The payload is kept as JSON and its items are not looked at here; the check is just
            // that it is a list.
            provider.inlinePayload = at(entry, "payload");
            if (!provider.inlinePayload.is_array())
                return tl::unexpected(QStringLiteral("%1: inline payload must be a list").arg(where));
        }

        // An empty behavior falls back to "classical" and an empty format to "yaml"; any other
        // unknown word is an error. For proxy providers both fields stay untouched and are not
        // checked.
        if (kind == ProviderKind::Rule) {
            provider.behavior = toQString(at(entry, "behavior")).toLower();
            if (provider.behavior.isEmpty())
                provider.behavior = QStringLiteral("classical");
            if (provider.behavior != QStringLiteral("domain") && provider.behavior != QStringLiteral("ipcidr")
                && provider.behavior != QStringLiteral("classical")) {
                return tl::unexpected(QStringLiteral("%1: unsupported behavior: %2").arg(where, provider.behavior));
            }
            provider.format = toQString(at(entry, "format")).toLower();
            if (provider.format.isEmpty())
                provider.format = QStringLiteral("yaml");
            if (provider.format != QStringLiteral("yaml") && provider.format != QStringLiteral("text")
                && provider.format != QStringLiteral("mrs")) {
                return tl::unexpected(QStringLiteral("%1: unsupported format: %2").arg(where, provider.format));
            }
        }
        return provider;
    }

    // A null section gives an empty list. One bad entry fails the whole section, so a caller never
    // gets part of the providers.
    tl::expected<std::vector<ProviderDef>, QString> parseProviders(
        const Json &section, ProviderKind kind, const QString &homeDir)
    {
        std::vector<ProviderDef> out;
        if (section.is_null())
            return out;
        // The "s" after the placeholder makes the plural: "proxy providers must be a map".
        if (!section.is_object())
            return tl::unexpected(QStringLiteral("%1s must be a map").arg(providerKindWord(kind)));
        for (const auto &[name, entry] : section.items()) {
            auto provider = parseProvider(QString::fromStdString(name), entry, kind, homeDir);
            if (!provider)
                return tl::unexpected(provider.error());
            out.push_back(std::move(*provider));
        }
        return out;
    }

    // Checks what can be judged from the entry alone. Whether the members and providers it names
    // exist is left to ConfigLoader::parse, because a group may name another group further down
    // the list.
    tl::expected<GroupDef, QString> parseGroup(const Json &entry, qsizetype index)
    {
        auto name = entryName(entry, QStringLiteral("proxy group[%1]").arg(index));
        if (!name)
            return tl::unexpected(name.error());
        GroupDef group;
        group.name = *name;
        const QString named = QStringLiteral("proxy group[%1] %2").arg(index).arg(group.name);
        const auto kind = groupKindFromWord(toQString(at(entry, "type")));
        // The type is printed as JSON, so the message can show a value that is not a text.
        if (!kind)
            return tl::unexpected(QStringLiteral("%1: unsupported group type: %2")
                                      .arg(named, QString::fromStdString(StandinJson::dump(at(entry, "type")))));
        group.kind = *kind;

        auto proxies = stringList(at(entry, "proxies"), named + QStringLiteral(": proxies"));
        if (!proxies)
            return tl::unexpected(proxies.error());
        group.proxies = *proxies;
        auto use = stringList(at(entry, "use"), named + QStringLiteral(": use"));
        if (!use)
            return tl::unexpected(use.error());
        group.use = *use;

        // Pairs each key with a pointer to its field in `group`, so one loop reads, checks and
        // stores all of them. Another flag needs just another pair.
        for (auto [key, field] : { std::pair { "include-all", &group.includeAll },
                 std::pair { "include-all-proxies", &group.includeAllProxies },
                 std::pair { "include-all-providers", &group.includeAllProviders } }) {
            auto value = optionalBool(entry, key, named);
            if (!value)
                return tl::unexpected(value.error());
            *field = *value;
        }
        // Null leaves the value GroupDef starts with, while the flags above are set to false in
        // that case.
        if (at(entry, "hidden").is_boolean())
            group.hidden = at(entry, "hidden").get<bool>();
        else if (!at(entry, "hidden").is_null())
            return tl::unexpected(QStringLiteral("%1: hidden must be true or false").arg(named));

        // The same pairing for text fields. Key and field differ in name for "url", which is
        // stored as testUrl.
        for (auto [key, field] : { std::pair { "filter", &group.filter },
                 std::pair { "exclude-filter", &group.excludeFilter }, std::pair { "exclude-type", &group.excludeType },
                 std::pair { "icon", &group.icon }, std::pair { "url", &group.testUrl } }) {
            auto value = optionalText(entry, key, named);
            if (!value)
                return tl::unexpected(value.error());
            *field = *value;
        }
        // A filter may hold several patterns separated by backticks: "HK`JP" is checked as "HK"
        // and then "JP", and empty parts are skipped. Testing the patterns now reports a bad one
        // with its group's name. The exclude-type text is not treated as a pattern.
        for (const QString &pattern : { group.filter, group.excludeFilter }) {
            for (const QString &part : pattern.split(QLatin1Char('`'), Qt::SkipEmptyParts)) {
                if (!QRegularExpression(part).isValid())
                    return tl::unexpected(QStringLiteral("%1: invalid filter: %2").arg(named, part));
            }
        }
        // A group needs at least one source of members. An empty list counts the same as a missing
        // one, but a single include flag is enough.
        if (group.proxies.isEmpty() && group.use.isEmpty() && !group.includeAll && !group.includeAllProxies
            && !group.includeAllProviders) {
            return tl::unexpected(QStringLiteral("%1: `use` or `proxies` missing").arg(named));
        }
        return group;
    }

    // The names that rules may refer to. ConfigLoader::parse must fill a set before the rules that
    // use it are parsed, since a name not yet in it is reported as not found.
    struct NameSpace
    {
        QSet<QString> outbounds; // proxies, groups, built-ins, GLOBAL
        QSet<QString> ruleProviders;
        QSet<QString> subRules;
    };

    // Calls itself for nested conditions, so a RULE-SET inside a compound rule is checked like one
    // at the top. It looks at conditions alone; parseRules checks the target of the outer rule.
    tl::expected<void, QString> checkCondition(const RuleDef &rule, const NameSpace &names)
    {
        if (rule.type == QStringLiteral("RULE-SET") && !names.ruleProviders.contains(rule.payload))
            return tl::unexpected(QStringLiteral("rule set [%1] not found").arg(rule.payload));
        if (rule.type == QStringLiteral("DOMAIN-REGEX") && !rule.pattern.isValid())
            return tl::unexpected(QStringLiteral("invalid regular expression: %1").arg(rule.payload));
        for (const RuleDef &child : rule.children) {
            if (auto checked = checkCondition(child, names); !checked)
                return checked;
        }
        return {};
    }

    // Serves the main rules and each sub-rule list; `label` tells them apart in messages, so a
    // fault in the third main rule starts with "rules[2]". The rules keep the order of the list,
    // and null gives none.
    tl::expected<std::vector<RuleDef>, QString> parseRules(
        const Json &section, const NameSpace &names, const QString &label)
    {
        std::vector<RuleDef> out;
        if (section.is_null())
            return out;
        if (!section.is_array())
            return tl::unexpected(QStringLiteral("%1 must be a list").arg(label));
        qsizetype index = 0;
        for (const Json &line : section) {
            // An entry that is not a text is dumped as JSON, so that the error just below can
            // still show it.
            const QString text = line.is_string() ? toQString(line) : QString::fromStdString(StandinJson::dump(line));
            const QString where = QStringLiteral("%1[%2] [%3] error").arg(label).arg(index).arg(text);
            if (!line.is_string())
                return tl::unexpected(QStringLiteral("%1: rule must be a text").arg(where));
            auto rule = RuleText::parse(text);
            if (!rule)
                return tl::unexpected(QStringLiteral("%1: %2").arg(where, rule.error()));
            // The target of a SUB-RULE is the name of a rule list, so it is looked up there; the
            // target of other rules must be a known outbound.
            if (rule->type == QStringLiteral("SUB-RULE")) {
                if (!names.subRules.contains(rule->target))
                    return tl::unexpected(QStringLiteral("%1: sub-rule [%2] not found").arg(where, rule->target));
            } else if (!names.outbounds.contains(rule->target)) {
                return tl::unexpected(QStringLiteral("%1: proxy [%2] not found").arg(where, rule->target));
            }
            if (auto checked = checkCondition(*rule, names); !checked)
                return tl::unexpected(QStringLiteral("%1: %2").arg(where, checked.error()));
            out.push_back(std::move(*rule));
            ++index;
        }
        return out;
    }

    // Finds groups that contain themselves, directly or through others: with A listing B and B
    // listing A, the configuration is refused. Only names in `proxies` are followed; provider
    // lists and include flags play no part.
    tl::expected<void, QString> checkGroupLoops(const std::vector<GroupDef> &groups)
    {
        QHash<QString, qsizetype> byName;
        // Group names are already unique here, because parse refuses duplicates first; otherwise a
        // later group would replace an earlier one in this map.
        for (qsizetype i = 0; i < qsizetype(groups.size()); ++i)
            byName.insert(groups[size_t(i)].name, i);
        const std::optional<size_t> loopStart = walkGroupsMembersFirst(
            groups.size(), [](size_t) { return true; },
            [&groups](size_t group) { return groups[group].proxies.size(); },
            [&groups, &byName](size_t group, qsizetype k) -> std::optional<size_t> {
                // A name that is no group is a plain proxy or a built-in. It has no members, so
                // nothing is followed from there.
                const auto member = byName.constFind(groups[group].proxies.at(k));
                if (member == byName.constEnd())
                    return std::nullopt;
                return size_t(*member);
            },
            [](size_t) {}, true);
        if (loopStart)
            return tl::unexpected(QStringLiteral("loop is detected in ProxyGroup, please check ProxyGroup: %1")
                                      .arg(groups[*loopStart].name));
        return {};
    }
}

// The file name is the MD5 of the URL as 32 hex digits, below "proxies/" or "rules/" by kind. The
// same URL therefore leads to the same file on each load, and a changed URL to another one.
QString ConfigLoader::defaultProviderPath(const QString &homeDir, ProviderKind kind, const QString &url)
{
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex();
    return QDir(homeDir).filePath((kind == ProviderKind::Proxy ? QStringLiteral("proxies/") : QStringLiteral("rules/"))
        + QString::fromLatin1(hash));
}

tl::expected<QString, QString> ConfigLoader::confineToHome(const QString &path, const QString &homeDir)
{
    return HomePaths::confine(path, homeDir);
}

// Groups and rules refer to a proxy by its name alone, so a name may occur once and may not be
// that of a built-in outbound. The comparison is case-sensitive: "Home" and "home" are two
// proxies. A null list gives no proxies.
tl::expected<std::vector<ProxyDef>, QString> ConfigLoader::parseProxyList(const Json &list)
{
    std::vector<ProxyDef> out;
    if (list.is_null())
        return out;
    if (!list.is_array())
        return tl::unexpected(QStringLiteral("proxies must be a list"));
    QSet<QString> seen;
    qsizetype index = 0;
    for (const Json &entry : list) {
        auto proxy = parseProxy(entry, index++);
        if (!proxy)
            return tl::unexpected(proxy.error());
        if (seen.contains(proxy->name) || builtinOutbounds().contains(proxy->name))
            return tl::unexpected(QStringLiteral("proxy %1 is the duplicate name").arg(proxy->name));
        seen.insert(proxy->name);
        out.push_back(std::move(*proxy));
    }
    return out;
}

// Gives a complete configuration or the first error, never a partly filled result. `homeDir` is
// the base for provider paths, and `sourceName` is used in messages alone.
tl::expected<CoreConfig, QString> ConfigLoader::parse(
    const QByteArray &text, const QString &homeDir, const QString &sourceName)
{
    if (text.trimmed().isEmpty())
        return tl::unexpected(QStringLiteral("configuration file %1 is empty").arg(sourceName));
    auto document = YamlJson::parse(text);
    if (!document)
        return tl::unexpected(document.error());
    // Text that is not blank can still hold no value, for example when it consists of YAML
    // comments, so this is reported as empty too.
    if (document->is_null())
        return tl::unexpected(QStringLiteral("configuration file %1 is empty").arg(sourceName));
    if (!document->is_object())
        return tl::unexpected(QStringLiteral("configuration must be a map of settings"));

    CoreConfig config;
    config.document = *document;
    // `doc` and the section references below point into config.document, so that member must not
    // be replaced or moved from while they are in use.
    const Json &doc = config.document;

    // 0 is allowed here, unlike in portOf, and a port written as a text is refused. A null value
    // leaves the port CoreConfig starts with.
    if (const Json &port = at(doc, "mixed-port"); !port.is_null()) {
        if (!port.is_number_integer() || port.get<std::int64_t>() < 0 || port.get<std::int64_t>() > 65535)
            return tl::unexpected(QStringLiteral("mixed-port: invalid port"));
        config.mixedPort = static_cast<int>(port.get<std::int64_t>());
    }
    // Null keeps the mode set by CoreConfig, but an unknown word fails the load; log-level below
    // works the same way.
    if (const Json &mode = at(doc, "mode"); !mode.is_null()) {
        const auto word = modeFromWord(toQString(mode));
        if (!word)
            return tl::unexpected(QStringLiteral("mode: unsupported mode %1").arg(toQString(mode)));
        config.mode = *word;
    }
    if (const Json &level = at(doc, "log-level"); !level.is_null()) {
        const auto parsed = logLevelFromWord(toQString(level));
        if (!parsed)
            return tl::unexpected(QStringLiteral("log-level: unsupported level %1").arg(toQString(level)));
        config.logLevel = *parsed;
    }
    // These flags are lenient: a value that is not a boolean reads as false and raises no error.
    config.allowLan = at(doc, "allow-lan").is_boolean() && at(doc, "allow-lan").get<bool>();
    config.ipv6 = at(doc, "ipv6").is_boolean() && at(doc, "ipv6").get<bool>();
    config.globalUa = toQString(at(doc, "global-ua"));
    // Anything but a map is passed over, and geoxUrl keeps its initial value.
    if (at(doc, "geox-url").is_object())
        config.geoxUrl = at(doc, "geox-url");

    auto proxies = parseProxyList(at(doc, "proxies"));
    if (!proxies)
        return tl::unexpected(proxies.error());
    config.proxies = std::move(*proxies);

    auto proxyProviders = parseProviders(at(doc, "proxy-providers"), ProviderKind::Proxy, homeDir);
    if (!proxyProviders)
        return tl::unexpected(proxyProviders.error());
    config.proxyProviders = std::move(*proxyProviders);
    auto ruleProviders = parseProviders(at(doc, "rule-providers"), ProviderKind::Rule, homeDir);
    if (!ruleProviders)
        return tl::unexpected(ruleProviders.error());
    config.ruleProviders = std::move(*ruleProviders);

    NameSpace names;
    for (const QString &builtin : builtinOutbounds())
        names.outbounds.insert(builtin);
    // GLOBAL is reserved: rules may target it, but no group can take the name, since it is in the
    // set before the groups are read.
    names.outbounds.insert(QStringLiteral("GLOBAL"));
    for (const ProxyDef &proxy : config.proxies)
        names.outbounds.insert(proxy.name);

    // Kept apart from `names` because rules do not refer to proxy providers; just the `use` lists
    // of groups do.
    QSet<QString> proxyProviderNames;
    for (const ProviderDef &provider : config.proxyProviders)
        proxyProviderNames.insert(provider.name);
    for (const ProviderDef &provider : config.ruleProviders)
        names.ruleProviders.insert(provider.name);

    const Json &groups = at(doc, "proxy-groups");
    if (!groups.is_null() && !groups.is_array())
        return tl::unexpected(QStringLiteral("proxy-groups must be a list"));
    if (groups.is_array()) {
        qsizetype index = 0;
        for (const Json &entry : groups) {
            auto group = parseGroup(entry, index);
            if (!group)
                return tl::unexpected(group.error());
            // The set holds built-ins, proxies and the groups read so far, so a group can repeat
            // none of their names.
            if (names.outbounds.contains(group->name))
                return tl::unexpected(QStringLiteral("proxy group %1: the duplicate name").arg(group->name));
            names.outbounds.insert(group->name);
            config.groups.push_back(std::move(*group));
            ++index;
        }
        // A second pass, now that the names of the whole list are known: the first group may list
        // the last one as a member. Checking members in the first pass would refuse that.
        index = 0;
        for (const GroupDef &group : config.groups) {
            for (const QString &member : group.proxies) {
                // GLOBAL is in the set for the sake of rules, so as a group member it has to be
                // turned away by name.
                if (!names.outbounds.contains(member) || member == QStringLiteral("GLOBAL"))
                    return tl::unexpected(
                        QStringLiteral("proxy group[%1] %2: '%3' not found").arg(index).arg(group.name, member));
            }
            for (const QString &provider : group.use) {
                if (!proxyProviderNames.contains(provider))
                    return tl::unexpected(QStringLiteral("proxy group[%1] %2: proxy provider '%3' not found")
                                              .arg(index)
                                              .arg(group.name, provider));
            }
            ++index;
        }
        // Comes after the member check, so each name the walk meets is a group, a proxy or a
        // built-in.
        if (auto loops = checkGroupLoops(config.groups); !loops)
            return tl::unexpected(loops.error());
    }

    const Json &subRules = at(doc, "sub-rules");
    if (!subRules.is_null() && !subRules.is_object())
        return tl::unexpected(QStringLiteral("sub-rules must be a map"));
    if (subRules.is_object()) {
        // The names are collected before any list is parsed, so a SUB-RULE line may point to a
        // list that appears further down.
        for (const auto &[name, lines] : subRules.items())
            names.subRules.insert(QString::fromStdString(name));
        for (const auto &[name, lines] : subRules.items()) {
            auto rules = parseRules(lines, names, QStringLiteral("sub-rules %1").arg(QString::fromStdString(name)));
            if (!rules)
                return tl::unexpected(rules.error());
            config.subRules.emplace_back(QString::fromStdString(name), std::move(*rules));
        }
    }

    // Read last, because a rule can refer to outbounds, rule providers and sub-rules, and their
    // names must be known by then.
    auto rules = parseRules(at(doc, "rules"), names, QStringLiteral("rules"));
    if (!rules)
        return tl::unexpected(rules.error());
    config.rules = std::move(*rules);
    return config;
}

// The path doubles as the source name, so messages from parse about an empty file name it as well.
tl::expected<CoreConfig, QString> ConfigLoader::loadFile(const QString &path, const QString &homeDir)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(QStringLiteral("cannot read configuration file %1: %2").arg(path, file.errorString()));
    if (file.size() > kMaxConfigBytes)
        return tl::unexpected(QStringLiteral("configuration file %1 is too large").arg(path));
    return parse(file.readAll(), homeDir, path);
}

// Returns the settings as a JSON map after checking just size, emptiness and shape. Proxies,
// groups and rules are not validated, so success here does not mean that parse would accept the
// same file.
tl::expected<Json, QString> ConfigLoader::readDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(QStringLiteral("cannot read configuration file %1: %2").arg(path, file.errorString()));
    if (file.size() > kMaxConfigBytes)
        return tl::unexpected(QStringLiteral("configuration file %1 is too large").arg(path));
    const QByteArray text = file.readAll();
    if (text.trimmed().isEmpty())
        return tl::unexpected(QStringLiteral("configuration file %1 is empty").arg(path));
    auto document = YamlJson::parse(text);
    if (!document)
        return tl::unexpected(document.error());
    if (!document->is_object())
        return tl::unexpected(QStringLiteral("configuration must be a map of settings"));
    Json out = Json::object();
    for (const auto &[key, value] : document->items()) {
        // The "rules" key comes out as "rule", so callers must look for the list under that name;
        // other keys and the values themselves stay as they are.
        if (key == "rules")
            out["rule"] = value;
        else
            out[key] = value;
    }
    return out;
}
