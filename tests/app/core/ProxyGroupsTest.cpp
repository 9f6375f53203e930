/*
 * Checks how a core proxy listing becomes groups, how members are sorted, and how a group name is
 * followed to the proxy it finally selects. The helpers build JSON entries and delay maps, which
 * go into a ComputeGroupsState; toGroups() turns that into a list of groups, and the selection and
 * delay functions then work on that list. Sorting and selection are table-driven, so a new case is
 * usually one more row. Delays are stored per test URL, so a lookup depends on both the URL and
 * the proxy name.
 */
#include <gtest/gtest.h>

#include <QThread>

#include "RunTask.h"
#include "core/ProxyGroups.h"

using namespace Qt::StringLiterals;

namespace
{
    // The first part is exactly the prefix that isRecommendedProxyName() looks for; the rest shows
    // that text after the prefix is allowed.
    const QString recommended = QString::fromUcs4(U"\U0001F6E1 \u81EA\u52A8") + u"选择"_s;

    Json proxyEntry(const char *name, const char *type = "Shadowsocks")
    {
        return Json { { "name", name }, { "type", type } };
    }

    // A null testUrl leaves the key out altogether, while a null now is still written as JSON
    // null.
    Json groupEntry(const char *name, const char *type, std::vector<std::string> members, Json now = nullptr,
        Json testUrl = nullptr)
    {
        Json entry = { { "name", name }, { "type", type }, { "all", members }, { "now", now } };
        if (!testUrl.is_null())
            entry["testUrl"] = testUrl;
        return entry;
    }

    // The order of entries is carried by the separate name list, which is what the group order is
    // checked against. Each entry needs a string name, so the test for a nameless group builds its
    // data by hand. A repeated name would replace the earlier entry but appear twice in the list.
    ProxiesData listing(std::vector<Json> entries)
    {
        Json proxies = Json::object();
        QStringList all;
        for (const Json &entry : entries) {
            const std::string name = entry["name"].get<std::string>();
            proxies[name] = entry;
            all.append(QString::fromStdString(name));
        }
        return ProxiesData { proxies, all };
    }

    // Builds a map with a single URL. A name left out of values has no measurement at all, which
    // differs from one stored with 0 or -1.
    DelayMap delays(const QString &url, std::vector<std::pair<QString, std::optional<qint64>>> values)
    {
        QHash<QString, std::optional<qint64>> byName;
        for (const auto &[name, value] : values)
            byName.insert(name, value);
        QHash<QString, Shared<QHash<QString, std::optional<qint64>>>> byUrl;
        byUrl.insert(url, byName);
        return DelayMap(byUrl);
    }

    QStringList memberNames(const Group &group)
    {
        QStringList names;
        for (const Proxy &proxy : group.all)
            names.append(proxy.name);
        return names;
    }

    QStringList groupNames(const QList<Group> &groups)
    {
        QStringList names;
        for (const Group &group : groups)
            names.append(group.name);
        return names;
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After an error
    // the caller gets an empty list, so check the size before indexing if the test should stop
    // there.
    QList<Group> build(const ComputeGroupsState &state)
    {
        auto groups = toGroups(state);
        EXPECT_TRUE(groups.has_value()) << (groups ? "" : groups.error().toStdString());
        return groups.value_or(QList<Group>());
    }

    const QString testUrl = u"https://probe.test/generate_204"_s;
}

TEST(ProxyGroupsTest, EmptyListingGivesNoGroups)
{
    EXPECT_TRUE(build(ComputeGroupsState {}).isEmpty());
}

TEST(ProxyGroupsTest, KeepsOnlyExactGroupTypesInCoreOrderAndSkipsMissingMembers)
{
    // Of the five entries, Zeta and Alpha become groups. The type "selector" in lower case does
    // not match, and a and b are plain proxies. Zeta names three members but keeps two, because
    // "gone" has no entry.
    ComputeGroupsState state;
    state.proxiesData = listing({
        groupEntry("Zeta", "URLTest", { "a", "gone", "b" }, "a"),
        proxyEntry("a"),
        groupEntry("lower", "selector", { "a" }),
        proxyEntry("b"),
        groupEntry("Alpha", "Selector", { "b", "Zeta" }),
    });
    // A name listed in "all" without an entry is skipped, not an error.
    state.proxiesData.all = QStringList(*state.proxiesData.all) << u"phantom"_s;

    const QList<Group> groups = build(state);
    EXPECT_EQ(groupNames(groups), (QStringList { u"Zeta"_s, u"Alpha"_s }));
    EXPECT_EQ(memberNames(groups[0]), (QStringList { u"a"_s, u"b"_s }));
    EXPECT_EQ(groups[0].type, GroupType::URLTest);
    EXPECT_EQ(groups[0].now, u"a"_s);
    EXPECT_EQ(memberNames(groups[1]), (QStringList { u"b"_s, u"Zeta"_s }));
    // A group can itself be a member of another group, and then keeps its core type as text.
    EXPECT_EQ(groups[1].all->at(1).type, u"URLTest"_s);
}

TEST(ProxyGroupsTest, UndecodableGroupIsAnError)
{
    // One bad group fails the whole conversion instead of being dropped, and the message starts
    // with the group it concerns.
    ComputeGroupsState state;
    // A group entry without its "name".
    const Json proxies = { { "G", { { "type", "Selector" }, { "all", { "a" } } } }, { "a", proxyEntry("a") } };
    state.proxiesData = ProxiesData { proxies, QStringList { u"G"_s, u"a"_s } };
    const auto groups = toGroups(state);
    ASSERT_FALSE(groups.has_value());
    EXPECT_TRUE(groups.error().startsWith(u"group G"_s)) << groups.error().toStdString();
}

// One row of the sorting table: members go in as the core lists them, and expected is the order
// after sorting and pinning.
struct SortCase
{
    const char *label;
    ProxiesSortType sortType;
    QStringList members;
    DelayMap delayMap;
    QStringList expected;
};

class ProxyGroupsSortTest : public testing::TestWithParam<SortCase>
{
};

TEST_P(ProxyGroupsSortTest, OrdersMembers)
{
    const SortCase &c = GetParam();
    std::vector<Json> entries;
    std::vector<std::string> names;
    for (const QString &name : c.members) {
        names.push_back(name.toStdString());
        entries.push_back(proxyEntry(names.back().c_str()));
    }
    // The group goes in last because it needs the full list of names, but it is placed first in
    // the listing. The members have a plain proxy type, so exactly one group must come out.
    entries.insert(entries.begin(), groupEntry("G", "Selector", names));
    // G has no test URL of its own, so its members are measured under the default URL passed as
    // the last value.
    ComputeGroupsState state { listing(entries), c.sortType, c.delayMap, {}, testUrl };
    const QList<Group> groups = build(state);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(memberNames(groups[0]), c.expected);
}

// In the delay case 80 and 120 come first in rising order, then p0 with 0 and pNone without a
// value, which tie and keep their core order, and -1 comes last. Names compare by character code,
// so "B" sorts before "a". In PinDelay the recommended member leads with 900 ms although the
// others have 100 and 300. Labels become test names, so they must be unique and use only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, ProxyGroupsSortTest,
    testing::Values(SortCase { "NoneKeepsCoreOrder", ProxiesSortType::none, { u"b"_s, u"a"_s, u"C"_s }, {},
                        { u"b"_s, u"a"_s, u"C"_s } },
        SortCase { "NameByCodeOrder", ProxiesSortType::name, { u"a"_s, u"B"_s, u"ab"_s, u"A"_s }, {},
            { u"A"_s, u"B"_s, u"a"_s, u"ab"_s } },
        SortCase { "DelayPositiveThenZeroThenNegative", ProxiesSortType::delay,
            { u"p120"_s, u"p0"_s, u"pNeg"_s, u"p80"_s, u"pNone"_s },
            delays(testUrl, { { u"p120"_s, 120 }, { u"p0"_s, 0 }, { u"pNeg"_s, -1 }, { u"p80"_s, 80 } }),
            { u"p80"_s, u"p120"_s, u"p0"_s, u"pNone"_s, u"pNeg"_s } },
        SortCase { "DelayUnderAnotherUrlCountsAsZero", ProxiesSortType::delay, { u"x"_s, u"y"_s },
            delays(u"https://other.test"_s, { { u"x"_s, 50 }, { u"y"_s, -1 } }), { u"x"_s, u"y"_s } },
        // Pinning: the recommended member first, the others in sorted order.
        SortCase {
            "PinNone", ProxiesSortType::none, { u"b"_s, recommended, u"a"_s }, {}, { recommended, u"b"_s, u"a"_s } },
        SortCase {
            "PinName", ProxiesSortType::name, { u"b"_s, recommended, u"a"_s }, {}, { recommended, u"a"_s, u"b"_s } },
        SortCase { "PinDelay", ProxiesSortType::delay, { u"b"_s, recommended, u"a"_s },
            delays(testUrl, { { u"a"_s, 300 }, { u"b"_s, 100 }, { recommended, 900 } }),
            { recommended, u"b"_s, u"a"_s } },
        // The shield alone, without the rest of the prefix, is not recommended.
        SortCase { "ShieldAloneNotPinned", ProxiesSortType::name,
            { u"b"_s, QString::fromUcs4(U"\U0001F6E1 x"), u"a"_s }, {},
            { u"a"_s, u"b"_s, QString::fromUcs4(U"\U0001F6E1 x") } }),
    [](const testing::TestParamInfo<SortCase> &testCase) { return std::string(testCase.param.label); });

// A member that is a group takes the delay of the proxy it finally selects, looked up under the
// test URL of the group where that selection ends.
TEST(ProxyGroupsTest, SelectorMemberIsMeasuredThroughItsUrlTestGroup)
{
    const QString autoUrl = u"https://auto.test/ping"_s;
    ComputeGroupsState state;
    state.proxiesData = listing({
        groupEntry("Outer", "Selector", { "Inner", "direct-ish" }),
        groupEntry("Inner", "Selector", { "Auto" }, "Auto"),
        groupEntry("Auto", "URLTest", { "fast", "slow" }, "fast", autoUrl.toStdString()),
        proxyEntry("direct-ish"),
        proxyEntry("fast"),
        proxyEntry("slow"),
    });
    state.sortType = ProxiesSortType::delay;
    state.defaultTestUrl = testUrl;
    QHash<QString, Shared<QHash<QString, std::optional<qint64>>>> byUrl;
    // The values 999 and 900 are decoys. Reading Inner by its own name, or fast under the default
    // URL, would put direct-ish with 70 ms first.
    byUrl.insert(autoUrl, QHash<QString, std::optional<qint64>> { { u"fast"_s, 40 }, { u"Inner"_s, 999 } });
    byUrl.insert(testUrl, QHash<QString, std::optional<qint64>> { { u"direct-ish"_s, 70 }, { u"fast"_s, 900 } });
    state.delayMap = DelayMap(byUrl);

    const QList<Group> groups = build(state);
    ASSERT_EQ(groupNames(groups).first(), u"Outer"_s);
    // Inner → Auto → fast, measured under Auto's URL: 40 ms beats 70 ms.
    EXPECT_EQ(memberNames(groups[0]), (QStringList { u"Inner"_s, u"direct-ish"_s }));

    const SelectedProxyState resolved = computeRealSelectedProxyState(u"Inner"_s, groups, {});
    // No stored choices are passed, so each step follows the group's now value, and the URL
    // returned is the one from Auto.
    EXPECT_EQ(resolved, (SelectedProxyState { u"fast"_s, true, autoUrl }));
    EXPECT_EQ(computeProxyDelayState(state.delayMap, groups, u"Inner"_s, {}, testUrl), (DelayState { 40, true }));
}

// One walk through the groups: selected holds stored choices keyed by group name, and start is the
// name to resolve.
struct ResolveCase
{
    const char *label;
    TextMap selected;
    QString start;
    SelectedProxyState expected;
};

class ProxyGroupsResolveTest : public testing::TestWithParam<ResolveCase>
{
protected:
    // Sel is an ordinary choice, Ping and Pong select each other, Empty selects nothing, and Fall
    // has a core selection that differs from the stored choice tried on it.
    static QList<Group> groups()
    {
        auto group = [](const char *name, GroupType type, QList<Proxy> members, std::optional<QString> now,
                         std::optional<QString> url = std::nullopt) {
            Group g;
            g.name = QString::fromUtf8(name);
            g.type = type;
            g.all = members;
            g.now = now;
            g.testUrl = url;
            return g;
        };
        const Proxy a { u"a"_s, u"Vmess"_s, {} };
        const Proxy b { u"b"_s, u"Vmess"_s, {} };
        return {
            group("Sel", GroupType::Selector, { a, b }, u"a"_s),
            group(
                "Ping", GroupType::Selector, { Proxy { u"Pong"_s, u"Selector"_s, {} } }, u"Pong"_s, u"https://ping"_s),
            group("Pong", GroupType::Selector, { Proxy { u"Ping"_s, u"Selector"_s, {} } }, u"Ping"_s),
            group("Empty", GroupType::Selector, {}, std::nullopt),
            group("Fall", GroupType::Fallback, { a, b }, u"b"_s, u"https://fall"_s),
        };
    }
};

TEST_P(ProxyGroupsResolveTest, FollowsSelection)
{
    const ResolveCase &c = GetParam();
    EXPECT_EQ(computeRealSelectedProxyState(c.start, groups(), Shared<TextMap>(c.selected)), c.expected);
}

// A stored choice counts only for a Selector and only while it names a member: "gone" is not in
// Sel, so the result is its now value a, and Fall ignores the stored a and keeps b. An empty name
// is the one case returned with false. The cycle returns no URL even though Ping has one.
INSTANTIATE_TEST_SUITE_P(Cases, ProxyGroupsResolveTest,
    testing::Values(ResolveCase { "EmptyNameUnchanged", {}, u""_s, { u""_s, false, std::nullopt } },
        ResolveCase { "PlainProxyMarked", {}, u"a"_s, { u"a"_s, true, std::nullopt } },
        ResolveCase { "StoredChoiceWins", { { u"Sel"_s, u"b"_s } }, u"Sel"_s, { u"b"_s, true, std::nullopt } },
        ResolveCase {
            "StaleChoiceFallsBackToNow", { { u"Sel"_s, u"gone"_s } }, u"Sel"_s, { u"a"_s, true, std::nullopt } },
        ResolveCase {
            "FallbackUsesCoreNow", { { u"Fall"_s, u"a"_s } }, u"Fall"_s, { u"b"_s, true, u"https://fall"_s } },
        ResolveCase { "NothingSelectedStops", {}, u"Empty"_s, { u"Empty"_s, true, std::nullopt } },
        // Ping → Pong → Ping: the walk stops at the first name seen twice.
        ResolveCase { "CycleTerminates", {}, u"Ping"_s, { u"Ping"_s, true, std::nullopt } }),
    [](const testing::TestParamInfo<ResolveCase> &testCase) { return std::string(testCase.param.label); });

TEST(ProxyGroupsTest, RecommendedPrefixIsExact)
{
    // The prefix alone is enough, but it must be complete and at the very start: without the
    // shield, or with an x before it, the name does not match.
    EXPECT_TRUE(isRecommendedProxyName(recommended));
    EXPECT_TRUE(isRecommendedProxyName(QString::fromUcs4(U"\U0001F6E1 \u81EA\u52A8")));
    EXPECT_FALSE(isRecommendedProxyName(QString::fromUcs4(U"\u81EA\u52A8")));
    EXPECT_FALSE(isRecommendedProxyName(QString::fromUcs4(U"x\U0001F6E1 \u81EA\u52A8")));
    EXPECT_FALSE(isRecommendedProxyName(QString()));
}

TEST(ProxyGroupsTest, TaskRunsInWorkerAndMatchesSyncResult)
{
    ComputeGroupsState state;
    state.proxiesData = listing({ groupEntry("G", "Selector", { "b", "a" }), proxyEntry("a"), proxyEntry("b") });
    state.sortType = ProxiesSortType::name;
    const auto fromTask = awaitTask(toGroupsTask(state));
    ASSERT_TRUE(fromTask.has_value());
    // There are two layers to unwrap: the outer one from awaiting the task and the inner one from
    // the conversion, hence the double dereference below.
    ASSERT_TRUE(fromTask->has_value());
    EXPECT_EQ(**fromTask, build(state));
}
