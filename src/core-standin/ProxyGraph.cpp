/*
 * Turns the configuration and the loaded providers into one flat list of nodes, proxies and groups
 * alike, found by name through m_index. rebuild, select, applySelections and recordDelay change
 * the nodes and then call refresh, which works out what each group uses and whether each node
 * works. Queries such as nowOf, chainOf and toJson read those stored answers, so a change without
 * a refresh leaves them stale. m_groupOrder, m_now and m_alive go by position in m_nodes, so a
 * change to the list itself needs orderGroups and then refresh.
 */
#include "ProxyGraph.h"

#include "GroupWalk.h"
#include "ProviderStore.h"

#include <QRegularExpression>
#include <QSet>

namespace
{
    constexpr int kMaxChainDepth = 32;
    constexpr size_t kMaxHistory = 10;

    const QString kGlobal = QStringLiteral("GLOBAL");

    // Translates a configuration type into the reported one, "ss" into "Shadowsocks" for example.
    // A type missing from the table comes back unchanged, so it is still reported.
    QString adapterType(const QString &configType)
    {
        static const QHash<QString, QString> names {
            { QStringLiteral("ss"), QStringLiteral("Shadowsocks") },
            { QStringLiteral("ssr"), QStringLiteral("ShadowsocksR") },
            { QStringLiteral("socks5"), QStringLiteral("Socks5") },
            { QStringLiteral("http"), QStringLiteral("Http") },
            { QStringLiteral("vmess"), QStringLiteral("Vmess") },
            { QStringLiteral("vless"), QStringLiteral("Vless") },
            { QStringLiteral("trojan"), QStringLiteral("Trojan") },
            { QStringLiteral("snell"), QStringLiteral("Snell") },
            { QStringLiteral("hysteria"), QStringLiteral("Hysteria") },
            { QStringLiteral("hysteria2"), QStringLiteral("Hysteria2") },
            { QStringLiteral("tuic"), QStringLiteral("Tuic") },
            { QStringLiteral("wireguard"), QStringLiteral("WireGuard") },
            { QStringLiteral("ssh"), QStringLiteral("Ssh") },
            { QStringLiteral("mieru"), QStringLiteral("Mieru") },
            { QStringLiteral("anytls"), QStringLiteral("AnyTLS") },
            { QStringLiteral("direct"), QStringLiteral("Direct") },
            { QStringLiteral("reject"), QStringLiteral("Reject") },
            { QStringLiteral("dns"), QStringLiteral("Dns") },
        };
        return names.value(configType, configType);
    }

    // A name outside the table gives an empty string, so a new entry in builtinOutbounds() needs
    // one here as well to be reported with a type.
    QString builtinType(const QString &name)
    {
        static const QHash<QString, QString> types {
            { QStringLiteral("DIRECT"), QStringLiteral("Direct") },
            { QStringLiteral("REJECT"), QStringLiteral("Reject") },
            { QStringLiteral("REJECT-DROP"), QStringLiteral("RejectDrop") },
            { QStringLiteral("PASS"), QStringLiteral("Pass") },
            { QStringLiteral("COMPATIBLE"), QStringLiteral("Compatible") },
        };
        return types.value(name);
    }

    /// Member filter of a group: "filter" and "exclude-filter" hold regular
    /// expressions separated by backquotes, "exclude-type" types separated by "|".
    class MemberFilter
    {
    public:
        // Skipping empty parts matters because an empty pattern would match every name. Excluded
        // types are trimmed and lowercased, so " Vmess | ss" is stored as "vmess" and "ss".
        explicit MemberFilter(const GroupDef &group)
        {
            for (const QString &part : group.filter.split(QLatin1Char('`'), Qt::SkipEmptyParts))
                m_include.append(QRegularExpression(part));
            for (const QString &part : group.excludeFilter.split(QLatin1Char('`'), Qt::SkipEmptyParts))
                m_exclude.append(QRegularExpression(part));
            for (const QString &type : group.excludeType.split(QLatin1Char('|'), Qt::SkipEmptyParts))
                m_excludeTypes.insert(type.trimmed().toLower());
        }

        // Include patterns are alternatives: one hit is enough, and without any pattern every name
        // passes this step. Matches are unanchored, so "HK" accepts both "HK 01" and "Old HK".
        // Exclusion is tested afterwards and wins over inclusion.
        [[nodiscard]] bool accepts(const ProxyDef &proxy) const
        {
            if (!m_include.isEmpty()
                && std::none_of(m_include.begin(), m_include.end(),
                    [&](const QRegularExpression &re) { return re.match(proxy.name).hasMatch(); })) {
                return false;
            }
            if (std::any_of(m_exclude.begin(), m_exclude.end(),
                    [&](const QRegularExpression &re) { return re.match(proxy.name).hasMatch(); })) {
                return false;
            }
            // Both spellings of a type are checked: a proxy of type "ss" is dropped by
            // "Shadowsocks" as well as by "ss".
            return !m_excludeTypes.contains(adapterType(proxy.type).toLower()) && !m_excludeTypes.contains(proxy.type);
        }

    private:
        QList<QRegularExpression> m_include;
        QList<QRegularExpression> m_exclude;
        QSet<QString> m_excludeTypes;
    };
}

// State is carried over by name, because positions in m_nodes are reassigned. It has to be copied
// out before the lists are cleared and put back once all nodes stand, since a kept choice is
// checked against the new member lists.
void ProxyGraph::rebuild(const CoreConfig &config, const ProviderStore &providers)
{
    QHash<QString, QString> previousSelections;
    QHash<QString, std::vector<DelayRecord>> previousHistory;
    for (const Node &old : m_nodes) {
        if (old.isGroup && !old.selected.isEmpty())
            previousSelections.insert(old.name, old.selected);
        if (!old.history.empty())
            previousHistory.insert(old.name, old.history);
    }
    m_nodes.clear();
    m_index.clear();
    m_all.clear();

    // Proxies first, so groups can resolve their members.
    for (const QString &builtin : builtinOutbounds()) {
        Node node;
        node.name = builtin;
        node.type = builtinType(builtin);
        node.proxy.name = builtin;
        node.proxy.type = builtin.toLower();
        node.proxy.udp = true;
        addNode(std::move(node));
    }
    // Holds only the proxies written in the configuration. GLOBAL and the include-all-proxies
    // option draw on this list and so do not pick up provider proxies.
    QStringList configProxies;
    for (const ProxyDef &proxy : config.proxies) {
        Node node;
        node.name = proxy.name;
        node.type = adapterType(proxy.type);
        node.proxy = proxy;
        configProxies.append(proxy.name);
        addNode(std::move(node));
    }
    // Keeps for each provider only the names that got a node from it. If two providers offer the
    // same name, the first one's node stands and only the first one lists it.
    QHash<QString, QStringList> providerMembers;
    for (const ProviderState &provider : providers.proxyProviders()) {
        QStringList names;
        for (const ProxyDef &proxy : provider.proxies) {
            // A provider's proxy never shadows a configured name.
            if (m_index.contains(proxy.name))
                continue;
            Node node;
            node.name = proxy.name;
            node.type = adapterType(proxy.type);
            node.proxy = proxy;
            names.append(proxy.name);
            addNode(std::move(node));
        }
        providerMembers.insert(provider.def.name, names);
    }

    QStringList groupNames;
    for (const GroupDef &group : config.groups) {
        const MemberFilter filter(group);
        // Listed members are taken as written, without the filter and without a check that they
        // exist. They may name a group configured later, since they are resolved only after all
        // nodes are in place.
        QStringList members = group.proxies;
        auto addFiltered = [&](const QStringList &names) {
            for (const QString &name : names) {
                // Here node is the lookup method; the local variable of that name is declared
                // further down. The contains test keeps a proxy that is both listed and included
                // from appearing twice.
                const Node *candidate = node(name);
                if (candidate && filter.accepts(candidate->proxy) && !members.contains(name))
                    members.append(name);
            }
        };
        if (group.includeAll || group.includeAllProxies)
            addFiltered(configProxies);
        // With all providers included the use list is not read, as it could add nothing new. A use
        // entry that names no provider yields an empty list.
        if (group.includeAll || group.includeAllProviders) {
            for (const ProviderState &provider : providers.proxyProviders())
                addFiltered(providerMembers.value(provider.def.name));
        } else {
            for (const QString &use : group.use)
                addFiltered(providerMembers.value(use));
        }
        // chainOf calls members.last() on a relay, which needs a non-empty list, so each group
        // ends up with at least one member.
        if (members.isEmpty())
            members.append(QStringLiteral("COMPATIBLE"));

        Node node;
        node.name = group.name;
        node.type = groupTypeName(group.kind);
        node.isGroup = true;
        node.group = group;
        node.members = members;
        groupNames.append(group.name);
        addNode(std::move(node));
    }

    // GLOBAL is added after the groups because it lists them as members. It is an ordinary select
    // group, so choose needs no special case for it.
    Node global;
    global.name = kGlobal;
    global.type = groupTypeName(GroupKind::Select);
    global.isGroup = true;
    global.group.name = kGlobal;
    global.group.kind = GroupKind::Select;
    global.members = QStringList { QStringLiteral("DIRECT"), QStringLiteral("REJECT") } + configProxies + groupNames;
    addNode(std::move(global));

    // Reported order: GLOBAL, the groups as configured, then every proxy.
    m_all.append(kGlobal);
    m_all.append(groupNames);
    for (const Node &n : m_nodes) {
        if (!n.isGroup)
            m_all.append(n.name);
    }

    // A group that lost its chosen member gets an empty selection, which computeNow reads as the
    // first member. With "B" chosen and the new list "A", "C", a select group uses "A", and a
    // later rebuild that brings "B" back does not restore the choice.
    for (Node &n : m_nodes) {
        if (n.isGroup) {
            const QString kept = previousSelections.value(n.name);
            n.selected = n.members.contains(kept) ? kept : QString();
        }
        n.history = previousHistory.value(n.name);
    }
    // orderGroups goes first, because refresh follows m_groupOrder and its old positions belong to
    // the list that was cleared.
    orderGroups();
    refresh();
}

// Hands the graph to walkGroupsMembersFirst as callbacks and collects the group positions it
// reports. Only membership matters here, so a new selection or delay needs a refresh but no new
// order.
void ProxyGraph::orderGroups()
{
    // The configuration has no loops; should one slip in, its back edge is
    // skipped and reads the defaults.
    m_groupOrder.clear();
    walkGroupsMembersFirst(
        m_nodes.size(), [this](size_t node) { return m_nodes[node].isGroup; },
        [this](size_t node) { return m_nodes[node].members.size(); },
        [this](size_t node, qsizetype k) -> std::optional<size_t> {
            const auto member = m_index.constFind(m_nodes[node].members.at(k));
            if (member == m_index.constEnd())
                return std::nullopt;
            return static_cast<size_t>(*member);
        },
        [this](size_t node) { m_groupOrder.push_back(node); }, false);
}

// Recomputes everything in two passes: proxies by their latest test, then groups by the member
// they use. A proxy that was never tested counts as alive; one whose latest delay is 0 does not,
// whatever came before.
void ProxyGraph::refresh()
{
    m_now.assign(m_nodes.size(), QString());
    m_alive.assign(m_nodes.size(), true);
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const Node &n = m_nodes[i];
        if (!n.isGroup)
            m_alive[i] = n.history.empty() || n.history.back().delay > 0;
    }
    // Members first: a group is as alive as the member it uses now.
    for (const size_t i : m_groupOrder) {
        m_now[i] = computeNow(m_nodes[i]);
        // A group whose m_now names no node, such as a relay with its empty string, keeps the true
        // assigned above.
        if (const auto used = m_index.constFind(m_now[i]); used != m_index.constEnd())
            m_alive[i] = m_alive[static_cast<size_t>(*used)];
    }
}

void ProxyGraph::addNode(Node node)
{
    // The size before push_back is the position the new node will get, so the index has to be
    // written first.
    m_index.insert(node.name, static_cast<qsizetype>(m_nodes.size()));
    m_nodes.push_back(std::move(node));
}

// Returns null for an unknown name. The pointer leads into m_nodes, so it holds only until the
// next addNode or rebuild.
const ProxyGraph::Node *ProxyGraph::node(const QString &name) const
{
    const auto it = m_index.constFind(name);
    return it == m_index.constEnd() ? nullptr : &m_nodes[static_cast<size_t>(*it)];
}

// Uses choose rather than select, so the groups are recomputed once after the last entry and not
// once per entry. The cast to void drops the error of an entry that does not fit, and the others
// still apply.
void ProxyGraph::applySelections(const Json &selectedMap)
{
    if (!selectedMap.is_object())
        return;
    for (const auto &[group, proxy] : selectedMap.items()) {
        if (proxy.is_string())
            (void)choose(QString::fromStdString(group), StandinJson::toQString(proxy));
    }
    refresh();
}

tl::expected<void, QString> ProxyGraph::select(const QString &group, const QString &proxy)
{
    auto chosen = choose(group, proxy);
    if (chosen)
        refresh();
    return chosen;
}

// Stores a choice without recomputing anything, so the caller must refresh afterwards. All checks
// come before the assignment: an error leaves the node as it was, and computeNow can rely on
// selected being empty or a current member.
tl::expected<void, QString> ProxyGraph::choose(const QString &group, const QString &proxy)
{
    const auto it = m_index.constFind(group);
    if (it == m_index.constEnd() || !m_nodes[static_cast<size_t>(*it)].isGroup)
        return tl::unexpected(QStringLiteral("group [%1] not found").arg(group));
    Node &n = m_nodes[static_cast<size_t>(*it)];
    if (n.group.kind != GroupKind::Select)
        return tl::unexpected(QStringLiteral("group [%1] is not a Selector").arg(group));
    if (!n.members.contains(proxy))
        return tl::unexpected(QStringLiteral("proxy [%1] not found in group [%2]").arg(proxy, group));
    n.selected = proxy;
    return {};
}

bool ProxyGraph::contains(const QString &name) const
{
    return m_index.contains(name);
}

bool ProxyGraph::isGroup(const QString &name) const
{
    const Node *n = node(name);
    return n && n->isGroup;
}

// Proxies give an empty string too, as refresh fills m_now only for groups.
QString ProxyGraph::nowOf(const QString &group) const
{
    const auto it = m_index.constFind(group);
    return it == m_index.constEnd() ? QString() : m_now[static_cast<size_t>(*it)];
}

// Fallback and load-balance groups read m_alive of their members, so those values must already be
// up to date when this runs. That is why refresh visits member groups first.
QString ProxyGraph::computeNow(const Node &n) const
{
    if (!n.isGroup || n.members.isEmpty())
        return QString();
    switch (n.group.kind) {
    case GroupKind::Select:
        return n.selected.isEmpty() ? n.members.first() : n.selected;
    case GroupKind::UrlTest: {
        // The fastest member whose last test succeeded; the first when none has.
        QString best;
        int bestDelay = 0;
        for (const QString &member : n.members) {
            const Node *m = node(member);
            // Only a proxy whose latest test succeeded competes; groups are passed over even when
            // they have a history of their own.
            if (!m || m->isGroup || m->history.empty() || m->history.back().delay <= 0)
                continue;
            // The isEmpty test lets the first candidate in, since no delay could be below the
            // initial 0. With latest delays of 80, 45 and 0 for A, B and C, C is skipped and B
            // wins; on a tie the earlier member stays.
            if (best.isEmpty() || m->history.back().delay < bestDelay) {
                best = member;
                bestDelay = m->history.back().delay;
            }
        }
        return best.isEmpty() ? n.members.first() : best;
    }
    case GroupKind::Fallback:
    case GroupKind::LoadBalance:
        // Both kinds take the first living member in list order. If A failed its latest test and B
        // was never tested, B is used; if all failed, A is.
        for (const QString &member : n.members) {
            if (const auto it = m_index.constFind(member);
                it != m_index.constEnd() && m_alive[static_cast<size_t>(*it)]) {
                return member;
            }
        }
        return n.members.first();
    case GroupKind::Relay:
        return QString();
    }
    return QString();
}

// Follows the current member from group to group and puts each name in front: "Main" using "Auto"
// using "jp1" gives "jp1", "Auto", "Main". The walk also ends at an unknown or empty name, at a
// repeated one and at kMaxChainDepth entries; a chain cut short like that has a group in front, or
// is empty.
QStringList ProxyGraph::chainOf(const QString &name) const
{
    QStringList chain;
    QSet<QString> visited;
    QString current = name;
    while (!current.isEmpty() && !visited.contains(current) && chain.size() < kMaxChainDepth) {
        const Node *n = node(current);
        if (!n)
            return chain.isEmpty() ? QStringList() : chain;
        visited.insert(current);
        chain.prepend(current);
        if (!n->isGroup)
            break;
        // A relay's traffic leaves through its last hop.
        current = n->group.kind == GroupKind::Relay ? n->members.last() : nowOf(current);
    }
    return chain;
}

std::optional<ProxyDef> ProxyGraph::concreteProxy(const QString &name) const
{
    const QStringList chain = chainOf(name);
    if (chain.isEmpty())
        return std::nullopt;
    const Node *n = node(chain.first());
    // A chain that was cut short starts with a group, which has no proxy definition of its own to
    // return.
    if (!n || n->isGroup)
        return std::nullopt;
    return n->proxy;
}

// A test of a group counts for the group and for the front of its chain, not for the groups
// between. With the chain "jp1", "Auto", "Main", testing "Main" adds a record to "Main" and "jp1".
// The chain is read before the records go in, because the refresh at the end may move a group to
// another member.
void ProxyGraph::recordDelay(const QString &name, int delay)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList names { name };
    const QStringList chain = chainOf(name);
    if (!chain.isEmpty() && chain.first() != name)
        names.append(chain.first());
    for (const QString &target : names) {
        const auto it = m_index.constFind(target);
        if (it == m_index.constEnd())
            continue;
        auto &history = m_nodes[static_cast<size_t>(*it)].history;
        history.push_back({ now, delay > 0 ? delay : 0 });
        // Records are added one at a time, so dropping the oldest one at the front is enough to
        // stay within kMaxHistory.
        if (history.size() > kMaxHistory)
            history.erase(history.begin());
    }
    refresh();
}

// The index must be a position covered by the latest refresh, as m_now and m_alive are read
// without a check.
Json ProxyGraph::nodeJson(size_t index) const
{
    const Node &n = m_nodes[index];
    Json out = Json::object();
    out["name"] = n.name.toStdString();
    out["type"] = n.type.toStdString();
    out["udp"] = n.isGroup ? true : n.proxy.udp;
    out["alive"] = bool(m_alive[index]);
    Json history = Json::array();
    for (const DelayRecord &record : n.history)
        history.push_back(
            { { "time", record.time.toString(Qt::ISODateWithMs).toStdString() }, { "delay", record.delay } });
    out["history"] = history;
    if (n.isGroup) {
        const QString &now = m_now[index];
        // A relay leaves "now" out altogether instead of sending an empty string.
        if (!now.isEmpty())
            out["now"] = now.toStdString();
        out["all"] = StandinJson::strings(n.members);
        out["hidden"] = n.group.hidden.value_or(false);
        out["testUrl"] = n.group.testUrl.toStdString();
        out["icon"] = n.group.icon.toStdString();
    } else {
        out["extra"] = Json::object();
    }
    return out;
}

Json ProxyGraph::toJson() const
{
    Json proxies = Json::object();
    // Each name in m_all was passed to addNode in the same rebuild, so the lookup finds it; a name
    // without a node would silently report position 0.
    for (const QString &name : m_all)
        StandinJson::appendNew(proxies, name.toStdString(), nodeJson(static_cast<size_t>(m_index.value(name))));
    return Json { { "proxies", proxies }, { "all", StandinJson::strings(m_all) } };
}
