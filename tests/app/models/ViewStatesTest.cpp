/*
 * Checks the value semantics of the states that views are built from: equality, hashing and text
 * form. A state that wrongly compares equal hides a change, and one that wrongly compares unequal
 * reports a change where there is none, so the tests build pairs that differ in a single respect
 * such as list order, a type argument or the identity of a function. Some states also derive
 * values, namely the current page index and the settings read from a migration document, and those
 * results are checked with their edge cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestPrinters.h"
#include "models/AppBarState.h"
#include "models/CommonMessage.h"
#include "models/ComputeGroupsState.h"
#include "models/DashboardState.h"
#include "models/GroupsState.h"
#include "models/MakeRealProfileState.h"
#include "models/MigrationData.h"
#include "models/MoreToolsSelectorState.h"
#include "models/NavigationItemsState.h"
#include "models/NavigationState.h"
#include "models/NetworkDetectionState.h"
#include "models/ProfilesState.h"
#include "models/ProxiesListHeaderSelectorState.h"
#include "models/ProxiesListState.h"
#include "models/ProxiesTabState.h"
#include "models/ProxyState.h"
#include "models/SelectedProxyState.h"
#include "models/SetupState.h"
#include "models/TrayState.h"
#include "models/TrayTitleState.h"
#include "models/ValueTuple.h"

using namespace Qt::StringLiterals;

namespace
{
    // Sets nothing but the label, so items made here differ from each other in that alone.
    NavigationItem item(PageLabel label)
    {
        NavigationItem navigationItem;
        navigationItem.label = label;
        return navigationItem;
    }
}

TEST(ProxyStateTest, BypassListsCompareInOrder)
{
    const ProxyState state { true, true, SharedTextList { u"localhost"_s, u"10.*"_s }, 7890 };
    const ProxyState same { true, true, SharedTextList { u"localhost"_s, u"10.*"_s }, 7890 };
    // Same entries and same port, so only the order can make this state unequal.
    const ProxyState reordered { true, true, SharedTextList { u"10.*"_s, u"localhost"_s }, 7890 };
    EXPECT_EQ(state, same);
    EXPECT_EQ(qHash(state), qHash(same));
    EXPECT_NE(state, reordered);
    EXPECT_EQ(
        state.toString(), u"ProxyState(isStart: true, systemProxy: true, bassDomain: [localhost, 10.*], port: 7890)"_s);
}

TEST(MigrationDataTest, WithoutDocumentAppliesDefaultSettingsAndKeepsTheRows)
{
    Rule rule = Rule::init();
    // 2^58 + 1 is odd and beyond 2^53, so a detour through a double would change the id.
    rule.id = RuleId((qint64 { 1 } << 58) + 1);
    MigrationData data;
    data.rules = { rule };
    // No document is not an error: config() then yields the default settings.
    ASSERT_TRUE(data.config().has_value());
    EXPECT_EQ(*data.config(), Config {});
    EXPECT_EQ(data.rules->at(0).id, RuleId((qint64 { 1 } << 58) + 1));

    data.configMap = Shared<Json>(Json::parse(R"({"overrideDns": true})"));
    EXPECT_TRUE(data.config()->overrideDns);
    // A document that exists but does not decode is an error and does not fall back to the
    // defaults. The number 1 is not taken as true.
    data.configMap = Shared<Json>(Json::parse(R"({"overrideDns": 1})"));
    EXPECT_FALSE(data.config().has_value());

    // Documents compare by their entries, not by key order.
    MigrationData a;
    a.configMap = Shared<Json>(Json::parse(R"({"x": 1, "y": [true]})"));
    MigrationData b;
    // Written with the keys swapped and 1.0 in place of 1. Both count as equal, so the hash has to
    // ignore key order and number form as well.
    b.configMap = Shared<Json>(Json::parse(R"({"y": [true], "x": 1.0})"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, MigrationData {});
}

// Script mode with no script is a valid state, with an absent script and empty lists, and not an
// error.
TEST(SetupStateTest, ScriptModeWithoutScriptHasNothingToApply)
{
    SetupState state;
    state.profileId = ProfileId(7);
    state.overwriteType = OverwriteType::script;
    EXPECT_FALSE(state.script.has_value());
    EXPECT_TRUE(state.rules.isEmpty() && state.proxyGroups.isEmpty() && state.addedRules.isEmpty());

    SetupState withScript = state;
    // An empty script is still a script, so the state must differ from one without any.
    withScript.script = Script {};
    EXPECT_NE(state, withScript);
    EXPECT_TRUE(state.toString().startsWith(u"SetupState(profileId: 7, profileLastUpdateDate: null, "_s));
}

TEST(NavigationStateTest, ItemsCompareInOrderAndIndexFindsTheCurrentPage)
{
    const SharedList<NavigationItem> items { item(PageLabel::dashboard), item(PageLabel::proxies),
        item(PageLabel::tools) };
    const SharedList<NavigationItem> sameItems { item(PageLabel::dashboard), item(PageLabel::proxies),
        item(PageLabel::tools) };
    const SharedList<NavigationItem> reordered { item(PageLabel::proxies), item(PageLabel::dashboard),
        item(PageLabel::tools) };

    // tools is the third of three items, hence index 2.
    const auto state = NavigationState::create(PageLabel::tools, items, ViewMode::desktop, u"en"_s);
    EXPECT_EQ(state.currentIndex, 2);
    EXPECT_EQ(state, NavigationState::create(PageLabel::tools, sameItems, ViewMode::desktop, u"en"_s));
    // tools is at index 2 in both lists, so the index cannot tell these states apart. The order of
    // the items has to.
    EXPECT_NE(state, NavigationState::create(PageLabel::tools, reordered, ViewMode::desktop, u"en"_s));

    // A page that is not in the list gives index 0, not -1, so the result can be used as a
    // position in a non-empty list.
    EXPECT_EQ(NavigationState::create(PageLabel::logs, items, ViewMode::desktop, std::nullopt).currentIndex, 0);
    const SharedList<NavigationItem> twice { item(PageLabel::tools), item(PageLabel::dashboard),
        item(PageLabel::tools) };
    // With tools at positions 0 and 2 the last match wins.
    EXPECT_EQ(NavigationState::create(PageLabel::tools, twice, ViewMode::mobile, std::nullopt).currentIndex, 2);
}

TEST(ValueTupleTest, TypeArgumentsTakePartInEquality)
{
    const VM2<bool, bool> flags { true, false };
    // The extra parentheses keep the commas of the template arguments from splitting the macro's
    // argument.
    EXPECT_TRUE((flags == VM2<bool, bool> { true, false }));
    EXPECT_FALSE((flags == VM2<bool, bool> { true, true }));
    // Both hold true and false, yet they are unequal because the second type argument differs. The
    // comparison has to compile across different tuple types for this.
    EXPECT_FALSE((flags == VM2<bool, std::optional<bool>> { true, false }));
    EXPECT_EQ(qHash(flags), qHash(VM2<bool, bool> { true, false }));
    EXPECT_EQ(flags.toString(), u"VM2<bool, bool>(a: true, b: false)"_s);

    const VM3<Mode, qint64, bool> tray { Mode::rule, 7890, true };
    // The printed type names are not the C++ ones: qint64 appears as int, and an enum value
    // carries its type in front.
    EXPECT_EQ(tray.toString(), u"VM3<Mode, int, bool>(a: Mode.rule, b: 7890, c: true)"_s);

    // Lists inside compare element by element.
    const VM<SharedTextList> list { SharedTextList { u"a"_s } };
    EXPECT_TRUE((list == VM<SharedTextList> { SharedTextList { u"a"_s } }));
    EXPECT_EQ(list.toString(), u"VM<List<String>>(a: [a])"_s);

    const VM5<int, int, int, int, int> ports { 7890, 0, 0, 0, 0 };
    // Only the fifth value differs, which shows that the comparison reaches the last member.
    EXPECT_FALSE((ports == VM5<int, int, int, int, int> { 7890, 0, 0, 0, 1 }));
    EXPECT_EQ(ports.toString(), u"VM5<int, int, int, int, int>(a: 7890, b: 0, c: 0, d: 0, e: 0)"_s);
}

// Two functions cannot be compared by what they do, so a state equals its copies but not a state
// built separately from the same lambda.
TEST(AppBarSearchStateTest, FunctionsCompareByIdentity)
{
    const auto onSearch = [](const QString &) {};
    AppBarSearchState first { onSearch, true, u"query"_s };
    const AppBarSearchState copy = first;
    const AppBarSearchState other { onSearch, true, u"query"_s };
    EXPECT_EQ(first, copy);
    // Flag and query match; the separately wrapped function is the sole difference.
    EXPECT_NE(first, other);

    AppBarState bar;
    bar.searchState = first;
    AppBarState otherBar;
    otherBar.searchState = other;
    // The difference inside the search state has to show through the enclosing bar.
    EXPECT_NE(bar, otherBar);
    EXPECT_EQ(bar, AppBarState(bar));

    // Widgets have no text of their own: the bar names them by address.
    AppBarState withAction;
    // A made-up address, never dereferenced, that gives the printed text a fixed value. No real
    // widget is needed.
    withAction.actions = QList<QWidget *> { reinterpret_cast<QWidget *>(quintptr { 0x1234 }) };
    withAction.editState = AppBarEditState { [] {} };
    EXPECT_EQ(withAction.toString(),
        u"AppBarState(actions: [0x1234], searchState: null, editState: AppBarEditState(onExit: Closure))"_s);
    EXPECT_EQ(qHash(withAction), qHash(AppBarState(withAction)));
}

TEST(TrayStateTest, SelectionChangeRebuildsTheMenu)
{
    TrayState state;
    state.selectedMap = TextMap { { u"Proxy"_s, u"Tokyo"_s } };
    TrayState changed = state;
    changed.selectedMap = TextMap { { u"Proxy"_s, u"Osaka"_s } };
    // The group is the same and only the chosen proxy differs, which must be enough to make the
    // states unequal.
    EXPECT_NE(state, changed);

    TrayState reordered = state;
    // A separately built map with the same entry: equality and hash go by content, not by shared
    // storage.
    reordered.selectedMap = TextMap { { u"Proxy"_s, u"Tokyo"_s } };
    EXPECT_EQ(state, reordered);
    EXPECT_EQ(qHash(state), qHash(reordered));
}

TEST(CommonMessageTest, ShowsForThreeSecondsByDefault)
{
    CommonMessage message;
    message.id = u"id-1"_s;
    message.text = u"Subscription updated"_s;
    EXPECT_EQ(message.duration, std::chrono::seconds(3));
    EXPECT_FALSE(message.actionState.has_value());
    // The duration is printed in milliseconds, so the default of three seconds reads 3000ms.
    EXPECT_EQ(message.toString(),
        u"CommonMessage(id: id-1, text: Subscription updated, duration: 3000ms, actionState: null)"_s);
}
