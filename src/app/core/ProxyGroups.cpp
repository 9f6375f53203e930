/*
 * Turns the core's JSON listing into sorted groups. toGroups picks the group entries, swaps their
 * member names for the members' own entries, decodes them, and hands the finished list to
 * computeSort. Sorting by delay resolves each member through the selections of nested groups, so
 * it needs the whole group list and the selected map, not just the group being sorted. These
 * functions work on copies and change none of their inputs.
 */
#include "core/ProxyGroups.h"

#include <QSet>

#include <algorithm>

#include "common/CoreTasks.h"
#include "common/StringExt.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    const QString &recommendedPrefix()
    {
        // Shield sign, blank, then the two characters of "automatic".
        static const char32_t codePoints[] = { 0x1F6E1, 0x20, 0x81EA, 0x52A8 };
        // The array has no terminator, so its length is passed. The first code point lies above
        // 0xFFFF and takes two QChars, which makes the prefix five QChars long for four code
        // points.
        static const QString prefix = QString::fromUcs4(codePoints, std::size(codePoints));
        return prefix;
    }

    // The pointer refers into `proxies` and is valid only while that object lives unchanged; null
    // means there is no such entry.
    const Json *entryOf(const Json &proxies, const std::string &name)
    {
        const auto it = proxies.find(name);
        return it == proxies.end() ? nullptr : &*it;
    }

    bool isGroupEntry(const Json &entry, const QStringList &groupTypes)
    {
        if (!entry.is_object())
            return false;
        const auto type = entry.find("type");
        return type != entry.end() && type->is_string()
            && groupTypes.contains(QString::fromStdString(type->get<std::string>()));
    }

    // Names that are not strings or have no entry are dropped: with "all" as ["A", 5, "B"] and
    // only A listed, the result holds A's entry alone. A missing "all" becomes an empty array.
    Json withMemberEntries(const Json &entry, const Json &proxies)
    {
        Json group = entry;
        Json members = Json::array();
        if (const auto names = entry.find("all"); names != entry.end() && names->is_array()) {
            for (const Json &name : *names) {
                if (!name.is_string())
                    continue;
                if (const Json *member = entryOf(proxies, name.get<std::string>()))
                    members.push_back(*member);
            }
        }
        group["all"] = std::move(members);
        return group;
    }

    QList<Proxy> sortedMembers(const Group &group, const QString &defaultTestUrl, const DelayMap &delayMap,
        const QList<Group> &groups, const Shared<TextMap> &selectedMap, ProxiesSortType sortType)
    {
        QList<Proxy> members = *group.all;
        switch (sortType) {
        case ProxiesSortType::none:
            break;
        case ProxiesSortType::name:
            std::stable_sort(
                members.begin(), members.end(), [](const Proxy &a, const Proxy &b) { return a.name < b.name; });
            break;
        case ProxiesSortType::delay: {
            const QString testUrl
                = StringNullExt::takeFirstValid(group.testUrl.value_or(QString()), { defaultTestUrl });
            // Keys are computed once per member before sorting, because each one walks the nested
            // groups and the comparator runs many times.
            QHash<QString, DelayState> keys;
            for (const Proxy &member : members)
                keys.insert(member.name, computeProxyDelayState(delayMap, groups, member.name, selectedMap, testUrl));
            // A stable sort, so members with equal keys keep the core's order.
            std::stable_sort(members.begin(), members.end(), [&keys](const Proxy &a, const Proxy &b) {
                return keys.value(a.name).compareTo(keys.value(b.name)) < 0;
            });
            break;
        }
        }
        // Runs after every sort type, `none` included. Being stable, it moves the recommended
        // names to the front and leaves the order within both parts as sorted.
        std::stable_partition(
            members.begin(), members.end(), [](const Proxy &member) { return isRecommendedProxyName(member.name); });
        return members;
    }
}

tl::expected<QList<Group>, QString> toGroups(const ComputeGroupsState &state)
{
    const Json &proxies = *state.proxiesData.proxies;
    // An empty listing is a success with no groups, not an error.
    if (!proxies.is_object() || proxies.empty())
        return QList<Group>();
    const QStringList groupTypes = groupTypeValueList();
    QList<Group> groups;
    // The order comes from `all`, not from the JSON object. Names without an entry and plain
    // proxies are skipped silently, while a group that fails to decode ends the whole call.
    for (const QString &name : state.proxiesData.all) {
        const Json *entry = entryOf(proxies, name.toStdString());
        if (!entry || !isGroupEntry(*entry, groupTypes))
            continue;
        auto group = Group::fromJson(withMemberEntries(*entry, proxies));
        if (!group)
            return tl::unexpected(u"group "_s + name + u": "_s + group.error());
        groups.append(std::move(*group));
    }
    // Sorted only once the list is complete, since a member may name a group that comes later in
    // it.
    return computeSort(state.defaultTestUrl, state.delayMap, groups, state.selectedMap, state.sortType);
}

// Taken by value, so the coroutine owns its state across the suspension.
QCoro::Task<tl::expected<QList<Group>, QString>> toGroupsTask(ComputeGroupsState state)
{
    auto runTaskTask = CoreTasks::runTask(&toGroups, state);
    auto awaited = co_await std::move(runTaskTask);
    co_return awaited;
}

QList<Group> computeSort(const QString &defaultTestUrl, const DelayMap &delayMap, const QList<Group> &groups,
    const Shared<TextMap> &selectedMap, ProxiesSortType sortType)
{
    QList<Group> sorted;
    sorted.reserve(groups.size());
    for (const Group &group : groups) {
        Group copy = group;
        copy.all = sortedMembers(group, defaultTestUrl, delayMap, groups, selectedMap, sortType);
        sorted.append(std::move(copy));
    }
    return sorted;
}

DelayState computeProxyDelayState(const DelayMap &delayMap, const QList<Group> &groups, const QString &proxyName,
    const Shared<TextMap> &selectedMap, const QString &testUrl)
{
    const SelectedProxyState state = computeRealSelectedProxyState(proxyName, groups, selectedMap);
    // The URL of the innermost group comes before the caller's. If member G selects P and G's URL
    // is u1, the delay read is that of P under u1; no recorded delay counts as 0.
    const QString url = StringNullExt::takeFirstValid(state.testUrl.value_or(QString()), { testUrl });
    const qint64 delay = delayMap->value(url)->value(state.proxyName).value_or(0);
    return DelayState { delay, state.group };
}

SelectedProxyState computeRealSelectedProxyState(
    const QString &proxyName, const QList<Group> &groups, const Shared<TextMap> &selectedMap)
{
    return getRealSelectedProxyState(SelectedProxyState { proxyName, false, std::nullopt }, groups, selectedMap);
}

SelectedProxyState getRealSelectedProxyState(
    const SelectedProxyState &state, const QList<Group> &groups, const Shared<TextMap> &selectedMap)
{
    SelectedProxyState current = state;
    QSet<QString> visited;
    // If A selects B and B selects the plain proxy P, the walk visits A, B and P, finds no group
    // for P and returns P with B's test URL. If B selects A instead, it stops on meeting A again
    // and returns A.
    while (!current.proxyName.isEmpty()) {
        current.group = true;
        if (visited.contains(current.proxyName))
            break;
        visited.insert(current.proxyName);
        const auto group = GroupsExt::getGroup(groups, current.proxyName);
        if (!group)
            break;
        const QString selection = group->getCurrentSelectedName(selectedMap->value(current.proxyName));
        if (selection.isEmpty())
            break;
        // The test URL is replaced at each hop, even by none, so an outer group's URL does not
        // carry over to an inner group without one.
        current = SelectedProxyState { selection, true, group->testUrl };
    }
    return current;
}

bool isRecommendedProxyName(const QString &name)
{
    return name.startsWith(recommendedPrefix());
}
