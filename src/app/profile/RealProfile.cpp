/*
 * Lays the client's settings over a profile's parsed configuration and returns the YAML bytes with
 * their digest. The working copy starts out pointing into the caller's raw Json, copies a
 * top-level value only when that value is edited, and is encoded once after the last step. The
 * state passed in must therefore stay alive and unchanged for the whole build. Helpers report a
 * value of the wrong kind by throwing, and the public entry point turns that into an error text.
 */
#include "profile/RealProfile.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "common/CoreTasks.h"
#include "enum/Enums.h"
#include "models/JsonFields.h"
#include "models/Rule.h"
#include "profile/JsonShape.h"
#include "profile/Yaml.h"
#include "json/Json.h"

namespace
{
    const std::string systemResolverEntry = "system://";

    struct RealProfileError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    /// One top-level value of the configuration: borrowed from the profile
    /// until it is edited, so large lists (proxies, rules) are never copied.
    class ConfigSlot
    {
    public:
        explicit ConfigSlot(const Json *borrowed = nullptr)
            : m_borrowed(borrowed)
        {
        }

        [[nodiscard]] const Json &value() const { return m_borrowed ? *m_borrowed : m_owned; }

        // The first call copies a borrowed value whole, and later calls return that same copy, so
        // an edit never reaches the profile's own Json.
        Json &edit()
        {
            if (m_borrowed) {
                m_owned = *m_borrowed;
                // Without dropping the pointer, value() would go on returning the unedited
                // original.
                m_borrowed = nullptr;
            }
            return m_owned;
        }

        // Replaces the value without copying the borrowed one first, which makes it cheaper than
        // edit() when nothing of the old value is kept.
        void set(Json value)
        {
            m_borrowed = nullptr;
            m_owned = std::move(value);
        }

    private:
        const Json *m_borrowed;
        Json m_owned;
    };

    /// The working copy of the configuration: writing an existing key keeps
    /// its place, a new key goes to the end.
    class WorkingConfig
    {
    public:
        explicit WorkingConfig(const Json &raw)
        {
            if (!raw.is_object())
                throw RealProfileError(std::string("the configuration must be a map, but is ") + raw.type_name());
            m_slots.reserve(raw.size() + 32);
            // The slots keep pointers into `raw`, so it must outlive this object.
            for (const auto &[key, value] : raw.items())
                m_slots.emplace(key, ConfigSlot(&value));
        }

        void set(const std::string &key, Json value) { m_slots[key].set(std::move(value)); }

        /// The value of `key`, or nullptr when the key is missing or null.
        [[nodiscard]] const Json *find(const std::string &key) const
        {
            // The pointer returned may lead into the profile or into the slot's own copy. After
            // mapToEdit() or set() on the same key it must be fetched again to see the new value.
            const auto it = m_slots.find(key);
            if (it == m_slots.end() || it->second.value().is_null())
                return nullptr;
            return &it->second.value();
        }

        /// The map under `key` for editing; an empty map when the key is
        /// missing or null.
        Json &mapToEdit(const std::string &key)
        {
            // A missing key gets a slot here, holding null, which then becomes an empty map.
            // Merely asking for a map thus adds the key to the output.
            Json &value = m_slots[key].edit();
            if (value.is_null())
                value = Json::object();
            if (!value.is_object())
                throw RealProfileError("\"" + key + "\" must be a map, but is " + value.type_name());
            return value;
        }

        [[nodiscard]] std::string encode() const
        {
            // The entries hold pointers to the slot values, so borrowed lists are encoded straight
            // from the profile without a copy.
            std::vector<Yaml::Entry> entries;
            entries.reserve(m_slots.size());
            for (const auto &[key, slot] : m_slots)
                entries.emplace_back(key, &slot.value());
            return Yaml::encodeEntries(entries);
        }

    private:
        tsl::ordered_map<std::string, ConfigSlot> m_slots;
    };

    // Fixes the exception type for the shared shape check, so that a wrong kind ends up as an
    // error text from make().
    const Json &realProfileMap(const Json &value, const std::string &what)
    {
        return requireJsonMap<RealProfileError>(value, what);
    }

    Json &realProfileMap(Json &value, const std::string &what)
    {
        return requireJsonMap<RealProfileError>(value, what);
    }

    const Json &realProfileList(const Json &value, const std::string &what)
    {
        return requireJsonList<RealProfileError>(value, what);
    }

    /// Text form of a scalar: texts as they are, anything else as JSON.
    std::string realProfileText(const Json &value)
    {
        // For example, the number 443 becomes "443" and a text "443" stays without added quotes.
        return value.is_string() ? value.get<std::string>() : value.dump();
    }

    std::string md5Hex(std::string_view bytes)
    {
        const QByteArray digest = QCryptographicHash::hash(
            QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Md5);
        return digest.toHex().toStdString();
    }

    // Gives every "http" provider under `key` a cache path derived from its URL, overwriting a
    // path the profile set. Providers of another type, or without a URL, keep their entry as it
    // is. An entry that is not a map is an error.
    void pointProvidersAtCache(
        WorkingConfig &config, const std::string &key, const MakeRealProfileState &state, QStringView kind)
    {
        if (!config.find(key))
            return;
        for (auto &[name, entry] : config.mapToEdit(key).items()) {
            realProfileMap(entry, "\"" + key + "\" entry \"" + name + "\"");
            const auto type = entry.find("type");
            const auto url = entry.find("url");
            if (type == entry.end() || *type != "http" || url == entry.end() || url->is_null())
                continue;
            entry["path"] = RealProfile::providerCachePath(
                state.profilesPath, state.profileId.value(), kind, realProfileText(*url))
                                .toStdString();
        }
    }

    Json nameserverPolicyJson(const TextMap &policy)
    {
        Json map = Json::object();
        for (const auto &[domain, value] : policy)
            map[domain.toStdString()] = RealProfile::splitHostValue(value);
        return map;
    }

    // Picks the DNS block in two steps: first the profile's own map or the client's, then the
    // system resolver at the end of the server list if asked for. The profile's map survives only
    // when it is enabled and the client does not override it.
    void applyRealProfileDns(WorkingConfig &config, const MakeRealProfileState &state)
    {
        Json &dns = config.mapToEdit("dns");
        const auto enable = dns.find("enable");
        // Only a boolean true counts as enabled; a missing key or the text "true" does not.
        const bool profileDnsEnabled = enable != dns.end() && *enable == true;
        if (state.overrideDns || !profileDnsEnabled) {
            Dns overlay = state.realPatchConfig.dns;
            // The overlay is a copy, so this extra server stays out of the client's stored
            // settings.
            if (!profileDnsEnabled)
                overlay.nameserver.append(QString::fromStdString(systemResolverEntry));
            Json written = overlay.toJson();
            written["nameserver-policy"] = nameserverPolicyJson(overlay.nameserverPolicy);
            // The whole map is replaced, so no DNS key of the profile remains, and the `enable`
            // iterator must not be used from here on.
            dns = std::move(written);
        }
        if (!state.appendSystemDns)
            return;
        const auto nameserver = dns.find("nameserver");
        // A missing or null list starts empty; any other value that is not a list is an error. The
        // list is a copy, written back below only if it grows.
        Json list = nameserver == dns.end() || nameserver->is_null() ? Json::array()
                                                                     : realProfileList(*nameserver, "\"nameserver\"");
        // The resolver may already be there, from the profile or from the overlay step above, and
        // is not added twice.
        for (const Json &entry : list)
            if (entry == systemResolverEntry)
                return;
        list.push_back(systemResolverEntry);
        dns["nameserver"] = std::move(list);
    }

    // A rule aimed at MATCH, in any letter case, asks for the target of the profile's final MATCH
    // rule instead of naming a proxy itself.
    bool isMatchTarget(const std::optional<QString> &target)
    {
        return target && target->compare(u"MATCH", Qt::CaseInsensitive) == 0;
    }

    Rule parsedRuleLine(const Json &line)
    {
        if (!line.is_string())
            throw RealProfileError(std::string("a rule must be a text, but is ") + line.type_name());
        // The id 0 is a filler, since callers read only the action and the target.
        auto rule = Rule::parse(QString::fromStdString(line.get<std::string>()), RuleId(0));
        if (!rule)
            throw RealProfileError(rule.error().toStdString());
        return std::move(*rule);
    }

    /// The target of the profile's last MATCH rule that has one.
    std::optional<QString> fallbackTarget(const Json &profileRules)
    {
        // Searching from the end stops at the last usable MATCH rule, so lines before it are not
        // parsed. Each line passed on the way must parse, or the build fails.
        for (auto it = profileRules.crbegin(); it != profileRules.crend(); ++it) {
            const Rule rule = parsedRuleLine(*it);
            if (rule.ruleAction == RuleAction::MATCH && rule.ruleTarget && !rule.ruleTarget->isEmpty())
                return rule.ruleTarget;
        }
        return std::nullopt;
    }

    // Collects names leniently: a missing key, a value that is not a list, and items without a
    // name are skipped without an error.
    void addNamesOf(QSet<QString> &names, const WorkingConfig &config, const std::string &key)
    {
        const Json *list = config.find(key);
        if (!list || !list->is_array())
            return;
        for (const Json &item : *list) {
            if (!item.is_object())
                continue;
            const auto name = item.find("name");
            if (name != item.end() && !name->is_null())
                names.insert(QString::fromStdString(realProfileText(*name)));
        }
    }

    /// The `rules` list of the final configuration; nothing when the
    /// profile's own list stays as it is.
    std::optional<Json> realProfileRules(const WorkingConfig &config, const MakeRealProfileState &state)
    {
        // A full custom list wins outright: neither the profile's rules nor the added ones are
        // used, and targets are not checked.
        if (!state.rules.isEmpty()) {
            Json lines = Json::array();
            for (const Rule &rule : state.rules)
                lines.push_back(rule.rawValue());
            return lines;
        }
        // A static empty list lets `profileRules` bind as a reference in both cases. A temporary
        // here would make the conditional copy the profile's whole list.
        static const Json noRules = Json::array();
        const Json *found = config.find("rules");
        const Json &profileRules = found ? realProfileList(*found, "\"rules\"") : noRules;
        // With nothing to add, an existing list is left borrowed, and a missing one is written as
        // an empty list.
        if (state.addedRules.isEmpty())
            return found ? std::nullopt : std::optional<Json>(Json::array());

        std::optional<QString> fallback;
        // The fallback is looked up only when some added rule needs it, because the search parses
        // profile lines and can fail on them.
        for (const Rule &rule : state.addedRules) {
            if (isMatchTarget(rule.ruleTarget)) {
                fallback = fallbackTarget(profileRules);
                break;
            }
        }

        // Names are compared with their exact letter case, so a target "direct" does not pass for
        // "DIRECT".
        QSet<QString> validTargets;
        for (const char *builtIn : { "DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE", "GLOBAL" })
            validTargets.insert(QString::fromLatin1(builtIn));
        addNamesOf(validTargets, config, "proxy-groups");
        addNamesOf(validTargets, config, "proxies");

        Json lines = Json::array();
        // Room for all lines at once. This is an upper bound, since some added rules may be
        // dropped below.
        lines.get_ref<Json::array_t &>().reserve(
            static_cast<std::size_t>(state.addedRules.size()) + profileRules.size());
        for (const Rule &added : state.addedRules) {
            Rule printed = added;
            // With a fallback of "Proxy", a rule for a.com aimed at MATCH is printed with the
            // target "Proxy". Without a fallback the target stays MATCH and the rule is dropped
            // below, unless a proxy or group has that very name.
            if (fallback && isMatchTarget(added.ruleTarget))
                printed.ruleTarget = fallback;
            const QString line = printed.rawValue();
            // The target is checked as it reads back from the printed line. A line that does not
            // parse, or that has no target, is kept; only a target with an unknown name drops the
            // rule.
            const auto reread = Rule::parse(line, RuleId(0));
            const QString target = reread && reread->ruleTarget ? *reread->ruleTarget : QString();
            if (!target.isEmpty() && !validTargets.contains(target))
                continue;
            lines.push_back(line);
        }
        // The profile's rules come after the added ones, because the core takes the first rule
        // that matches.
        for (const Json &line : profileRules)
            lines.push_back(line);
        return lines;
    }

    // The levels `error` and `silent` are written as `warning`; the others pass unchanged.
    QString realLogLevelName(LogLevel level)
    {
        return level == LogLevel::error || level == LogLevel::silent ? enumName(LogLevel::warning) : enumName(level);
    }

    RealProfile::Result buildRealProfile(const MakeRealProfileState &state)
    {
        const PatchClashConfig &overlay = state.realPatchConfig;
        WorkingConfig config(state.rawConfig.get());

        config.set("external-controller", address(overlay.externalController));
        // The control API never listens without the secret the user was shown.
        if (overlay.externalController == ExternalControllerStatus::open)
            config.set("secret", overlay.secret.value_or(QString()));
        for (const char *key : { "external-ui", "interface-name", "external-ui-url" })
            config.set(key, "");
        config.set("tcp-concurrent", overlay.tcpConcurrent);
        config.set("unified-delay", overlay.unifiedDelay);
        config.set("ipv6", overlay.ipv6);
        config.set("log-level", realLogLevelName(overlay.logLevel));
        // These zeros only claim places: when the profile lacks the keys, they land ahead of
        // `keep-alive-interval` and `mixed-port`. The real values are written below and keep those
        // places.
        config.set("port", 0);
        config.set("socks-port", 0);
        config.set("keep-alive-interval", overlay.keepAliveInterval);
        config.set("mixed-port", overlay.mixedPort);
        config.set("port", overlay.port);
        config.set("socks-port", overlay.socksPort);
        config.set("redir-port", overlay.redirPort);
        config.set("tproxy-port", overlay.tproxyPort);
        config.set("find-process-mode", enumName(overlay.findProcessMode));
        config.set("allow-lan", overlay.allowLan);
        config.set("mode", enumName(overlay.mode));

        {
            // applyTunToConfig() works on a map with a `tun` key, so the block is copied into a
            // small holder and moved back afterwards.
            Json holder = Json::object();
            if (const Json *tun = config.find("tun"))
                holder["tun"] = realProfileMap(*tun, "\"tun\"");
            RealProfile::applyTunToConfig(holder, overlay.tun);
            config.set("tun", std::move(holder["tun"]));
        }

        config.set("geodata-loader", enumName(overlay.geodataLoader));

        if (const Json *sniffer = config.find("sniffer")) {
            realProfileMap(*sniffer, "\"sniffer\"");
            const auto sniff = sniffer->find("sniff");
            if (sniff != sniffer->end() && !sniff->is_null()) {
                // Editing copies the map out of the profile while `sniffer` still points at the
                // original, so changes must go through `editable`.
                Json &editable = config.mapToEdit("sniffer");
                for (auto &[protocol, entry] : realProfileMap(editable["sniff"], "\"sniff\"").items()) {
                    realProfileMap(entry, "\"sniff\" entry \"" + protocol + "\"");
                    const auto ports = entry.find("ports");
                    if (ports == entry.end() || !ports->is_array())
                        continue;
                    // Ports become texts, so [80, "8080-8880"] turns into ["80", "8080-8880"].
                    Json texts = Json::array();
                    for (const Json &port : *ports)
                        texts.push_back(realProfileText(port));
                    *ports = std::move(texts);
                }
            }
        }

        (void)config.mapToEdit("profile");
        pointProvidersAtCache(config, "proxy-providers", state, u"proxies");
        pointProvidersAtCache(config, "rule-providers", state, u"rules");
        config.mapToEdit("profile")["store-selected"] = false;
        config.set("geox-url", overlay.geoXUrl.toJson());
        config.set("global-ua", overlay.globalUa.value_or(state.defaultUA));

        Json &hosts = config.mapToEdit("hosts");
        // A host set by the client replaces the profile's entry of the same name; other hosts
        // stay.
        for (const auto &[host, value] : overlay.hosts)
            hosts[host.toStdString()] = RealProfile::splitHostValue(value);

        applyRealProfileDns(config, state);

        // Computed before custom groups are written, so added rules are checked against the groups
        // the profile itself defines.
        std::optional<Json> rules = realProfileRules(config, state);
        if (!state.proxyGroups.isEmpty()) {
            Json groups = Json::array();
            for (const ProxyGroup &group : state.proxyGroups)
                groups.push_back(group.toJson());
            config.set("proxy-groups", std::move(groups));
        }
        // No value means the profile's list stays in its slot untouched.
        if (rules)
            config.set("rules", std::move(*rules));

        const std::string text = config.encode();
        const std::string digest = md5Hex(text);
        return { QByteArray::fromStdString(text), QString::fromLatin1(digest) };
    }

    // Takes the state by value, so the raw configuration that the build borrows from is held until
    // the result is ready.
    tl::expected<RealProfile::Result, QString> makeRealProfileOnWorker(MakeRealProfileState state)
    {
        return RealProfile::make(state);
    }
}

tl::expected<RealProfile::Result, QString> RealProfile::make(const MakeRealProfileState &state)
{
    // Catches every standard exception, so errors thrown by the JSON library become an error text
    // just as this file's own do.
    try {
        return buildRealProfile(state);
    } catch (const std::exception &error) {
        return tl::unexpected(QString::fromUtf8(error.what()));
    }
}

// The state is taken by value because the coroutine may be suspended after the caller's own
// variables are gone.
QCoro::Task<tl::expected<RealProfile::Result, QString>> RealProfile::makeRealProfileTask(MakeRealProfileState state)
{
    auto building = CoreTasks::runTask(&makeRealProfileOnWorker, std::move(state));
    auto result = co_await std::move(building);
    co_return result;
}

// Throws when `tun` is neither missing, null nor a map. A direct caller has to handle that itself,
// since the conversion to an error text happens only in make().
Json &RealProfile::applyTunToConfig(Json &config, const Tun &tun)
{
    Json &block = config["tun"];
    if (block.is_null())
        block = Json::object();
    realProfileMap(block, "\"tun\"");
    block["enable"] = tun.enable;
    block["device"] = tun.device;
    block["dns-hijack"] = tun.dnsHijack;
    block["stack"] = enumName(tun.stack);
    block["route-address"] = tun.routeAddress;
    block["auto-route"] = tun.autoRoute;
    return config;
}

Json RealProfile::splitHostValue(const QString &value)
{
    static const QRegularExpression separators(QStringLiteral("[, ;]+"));
    const QStringList parts = value.split(separators, Qt::SkipEmptyParts);
    if (parts.size() > 1)
        return parts;
    return value;
}

// The file name is the MD5 of the URL, so the same URL in the same profile and kind maps to the
// same file, and a changed URL gets another one.
QString RealProfile::providerCachePath(
    const QString &profilesPath, qint64 profileId, QStringView kind, const std::string &url)
{
    return profilesPath + u"/providers/" + QString::number(profileId) + u'/' + kind + u'/'
        + QString::fromLatin1(md5Hex(url));
}
