#pragma once

#include "CoreConfig.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <optional>
#include <vector>

class ProviderStore;

/// Proxies and groups of the running configuration with their selections
/// and latency history: what getProxies reports and what connections and
/// latency tests resolve through.
class ProxyGraph
{
public:
    struct DelayRecord
    {
        QDateTime time;
        int delay = 0; // milliseconds; 0 when the test failed

        bool operator==(const DelayRecord &) const = default;
    };

    /// Builds every node from the configuration and the loaded providers.
    /// Selections of groups that still exist and still hold the member are
    /// kept, as are latency histories of names that still exist.
    void rebuild(const CoreConfig &config, const ProviderStore &providers);

    /// Applies stored selections {group: proxy}; entries that do not fit are skipped.
    void applySelections(const Json &selectedMap);

    /// Selects a member of a select group (or of GLOBAL).
    [[nodiscard]] tl::expected<void, QString> select(const QString &group, const QString &proxy);

    [[nodiscard]] bool contains(const QString &name) const;
    [[nodiscard]] bool isGroup(const QString &name) const;

    /// The path a connection to this outbound takes: the concrete proxy
    /// first, then each group up to the name. Empty for unknown names.
    [[nodiscard]] QStringList chainOf(const QString &name) const;

    /// The concrete proxy behind a name (itself when it is a proxy).
    [[nodiscard]] std::optional<ProxyDef> concreteProxy(const QString &name) const;

    /// Records a latency result; negative means failure.
    void recordDelay(const QString &name, int delay);

    /// {"proxies": {name: entry}, "all": [names in order]}.
    [[nodiscard]] Json toJson() const;

    /// The member a group currently uses (empty for relays and unknown names).
    [[nodiscard]] QString nowOf(const QString &group) const;

private:
    struct Node
    {
        QString name;
        QString type; // the type name the core reports
        bool isGroup = false;
        ProxyDef proxy;
        GroupDef group;
        QStringList members;
        QString selected;
        std::vector<DelayRecord> history;
    };

    void addNode(Node node);
    [[nodiscard]] const Node *node(const QString &name) const;
    [[nodiscard]] Json nodeJson(size_t index) const;
    tl::expected<void, QString> choose(const QString &group, const QString &proxy);
    void orderGroups();
    void refresh();
    [[nodiscard]] QString computeNow(const Node &group) const;

    std::vector<Node> m_nodes;
    QHash<QString, qsizetype> m_index;
    QStringList m_all;
    // Groups ordered so that member groups come before the groups using them.
    std::vector<size_t> m_groupOrder;
    // What each node currently uses and whether it works, kept up to date
    // after every change, so no query walks the group graph.
    std::vector<QString> m_now;
    std::vector<bool> m_alive;
};
