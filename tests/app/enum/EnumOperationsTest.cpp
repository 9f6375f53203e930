/*
 * Compares the enum helpers with literal expected values: names and lookup, lenient group type
 * parsing, item positions, rule action tables, dashboard grid items, log colours and key codes.
 * Many tests walk enumValues of a type, so a new enumerator enters the loops by itself, while the
 * literal counts and lists beside them need a matching edit. The parameterised fixtures hold no
 * state; their case structs carry both input and expected result. One test also reads en.json from
 * MELVORA_CATALOG_DIR, so it depends on the catalog as well as on the code.
 */
#include <fstream>

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include "enum/EnumJson.h"
#include "enum/Enums.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

// The names are split out of the declaration text, so check long multi-line
// declarations end to end.
TEST(EnumNames, NamesTextsAndLookupFollowTheDeclaration)
{
    // enumText puts the type name and a dot in front, while enumName gives the bare name.
    EXPECT_EQ(enumText(LogLevel::info), u"LogLevel.info"_s);
    EXPECT_EQ(enumText(GroupType::URLTest), u"GroupType.URLTest"_s);
    // delete is a C++ keyword, so the enumerator needs the trailing underscore; the name must come
    // out without it.
    EXPECT_EQ(enumName(ChipType::delete_), u"delete"_s);

    // The count catches a lost or doubled entry, and the last name catches a list that has shifted
    // against its values.
    EXPECT_EQ(enumValues<RuleAction>().size(), 33);
    EXPECT_EQ(enumName(enumValues<RuleAction>().constLast()), u"MATCH"_s);
    EXPECT_EQ(enumValues<ActionMethod>().size(), 39);
    EXPECT_EQ(enumName(ActionMethod::getAndroidVpnOptions), u"getAndroidVpnOptions"_s);
    EXPECT_EQ(enumValues<FunctionTag>().size(), 15);
    EXPECT_EQ(enumValues<DashboardWidget>().size(), 13);
    EXPECT_EQ(enumValues<QueryTag>(), QList<QueryTag> { QueryTag::proxies });

    // The round trip also proves the names distinct: if two enumerators shared one, the lookup
    // could return only one of them and the other would fail here.
    for (const RuleAction action : enumValues<RuleAction>())
        EXPECT_EQ(enumFromName<RuleAction>(enumName(action)), action) << enumName(action).toStdString();
    for (const ActionMethod method : enumValues<ActionMethod>())
        EXPECT_EQ(enumFromName<ActionMethod>(enumName(method)), method) << enumName(method).toStdString();

    // Lookup takes the name without the underscore and is otherwise exact: a different case, an
    // empty text or a trailing space finds nothing.
    EXPECT_EQ(enumFromName<ChipType>(u"delete"), ChipType::delete_);
    EXPECT_FALSE(enumFromName<LogLevel>(u"Info").has_value());
    EXPECT_FALSE(enumFromName<LogLevel>(u"").has_value());
    EXPECT_FALSE(enumFromName<LogLevel>(u"info ").has_value());
}

struct ParseCase
{
    const char16_t *text;
    // An empty optional means that the text must be rejected.
    std::optional<GroupType> expected;
};

class GroupTypeParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(GroupTypeParse, MapsLenientTextsAndRejectsTheRest)
{
    const ParseCase c = GetParam();
    const auto result = groupTypeParse(QStringView(c.text));
    if (c.expected) {
        // Stops the case before the dereference below, which needs a value.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, *c.expected);
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), NotImplementedError {});
    }
}

// Case is ignored and the hyphen is optional, so URL-Test and URLTEST both give URLTest, and
// Selector has the second spelling SELECT. An underscore or a space does not replace the hyphen,
// and the input is not trimmed: "url-test " fails although "url-test" parses.
INSTANTIATE_TEST_SUITE_P(Texts, GroupTypeParse,
    testing::Values(ParseCase { u"URL-Test", GroupType::URLTest }, ParseCase { u"URLTEST", GroupType::URLTest },
        ParseCase { u"url-test", GroupType::URLTest }, ParseCase { u"LoadBalance", GroupType::LoadBalance },
        ParseCase { u"load-balance", GroupType::LoadBalance }, ParseCase { u"Selector", GroupType::Selector },
        ParseCase { u"SELECT", GroupType::Selector }, ParseCase { u"Fallback", GroupType::Fallback },
        ParseCase { u"relay", GroupType::Relay }, ParseCase { u"url_test", std::nullopt },
        ParseCase { u"url-test ", std::nullopt }, ParseCase { u"load balance", std::nullopt },
        ParseCase { u"direct", std::nullopt }, ParseCase { u"", std::nullopt }));

TEST(GroupTypeData, ValueListAndComputedSelection)
{
    // List comparison goes element by element, so the order is checked along with the texts.
    EXPECT_EQ(groupTypeValueList(),
        (QStringList { u"Selector"_s, u"URLTest"_s, u"Fallback"_s, u"LoadBalance"_s, u"Relay"_s }));
    QList<GroupType> computed;
    for (const GroupType type : enumValues<GroupType>())
        if (isComputedSelected(type))
            computed.append(type);
    // The loop collects in enumValues order, so the expected types must stand in that order too.
    EXPECT_EQ(computed, (QList<GroupType> { GroupType::URLTest, GroupType::Fallback }));
    EXPECT_EQ(coreType(GroupType::LoadBalance), u"load-balance"_s);
    // A null QString equals an empty one, so this accepts either.
    EXPECT_EQ(address(ExternalControllerStatus::close), QString());
    EXPECT_EQ(address(ExternalControllerStatus::open), u"127.0.0.1:9090"_s);
}

struct PositionCase
{
    QStringList items;
    QStringList hidden;
    // Zero-based index into the full list, hidden items included: with b hidden from a, b, c, the
    // last shown item c is still index 2.
    qsizetype index;
    ItemPosition expected;
};

class VisualPosition : public testing::TestWithParam<PositionCase>
{
};

TEST_P(VisualPosition, CountsOnlyShownItems)
{
    const PositionCase c = GetParam();
    EXPECT_EQ(calculateVisualPosition(c.index, c.items, c.hidden), c.expected);
    // Any collection with contains() and size() serves as the hidden items.
    const QSet<QString> hiddenSet(c.hidden.cbegin(), c.hidden.cend());
    // The set drops duplicates, which would change its size; no case repeats a hidden item, so
    // list and set must give the same answer.
    EXPECT_EQ(calculateVisualPosition(c.index, c.items, hiddenSet), c.expected);
}

// With b hidden from a, b, c, index 0 is start and index 2 is end, while index 1 names the hidden
// item itself and gives middle. With a hidden from a, b, the single shown item b is startAndEnd.
// When x is hidden but not in the list, 3 - 1 = 2 items count as shown, so b at index 1 is already
// the end and c after it falls back to middle.
INSTANTIATE_TEST_SUITE_P(Cases, VisualPosition,
    testing::Values(PositionCase { { u"a"_s, u"b"_s, u"c"_s }, { u"b"_s }, 0, ItemPosition::start },
        PositionCase { { u"a"_s, u"b"_s, u"c"_s }, { u"b"_s }, 1, ItemPosition::middle },
        PositionCase { { u"a"_s, u"b"_s, u"c"_s }, { u"b"_s }, 2, ItemPosition::end },
        PositionCase { { u"a"_s, u"b"_s }, { u"a"_s }, 1, ItemPosition::startAndEnd },
        PositionCase { { u"a"_s, u"b"_s }, { u"a"_s, u"b"_s }, 0, ItemPosition::middle },
        PositionCase { { u"a"_s, u"b"_s }, { u"a"_s, u"b"_s }, 1, ItemPosition::middle },
        PositionCase { { u"a"_s, u"b"_s, u"c"_s, u"d"_s }, {}, 0, ItemPosition::start },
        PositionCase { { u"a"_s, u"b"_s, u"c"_s, u"d"_s }, {}, 2, ItemPosition::middle },
        PositionCase { { u"a"_s, u"b"_s, u"c"_s, u"d"_s }, {}, 3, ItemPosition::end },
        PositionCase { { u"a"_s }, {}, 0, ItemPosition::startAndEnd },
        // The hidden collection's size counts, even for items not in the list.
        PositionCase { { u"a"_s, u"b"_s, u"c"_s }, { u"x"_s }, 1, ItemPosition::end },
        PositionCase { { u"a"_s, u"b"_s, u"c"_s }, { u"x"_s }, 2, ItemPosition::middle },
        PositionCase { { u"a"_s, u"b"_s }, { u"x"_s, u"y"_s, u"z"_s }, 0, ItemPosition::middle },
        // An index outside the list must not crash.
        PositionCase { { u"a"_s, u"b"_s }, {}, 2, ItemPosition::middle },
        PositionCase { {}, {}, 0, ItemPosition::middle }));

TEST(RuleActionData, AddedRuleActionsKeepOrderAndSkipTheUnoffered)
{
    const QList<RuleAction> added = addedRuleActions();
    // 33 rule actions less the three refused below leave 30. The assertion also guards constFirst
    // and constLast, which need a filled list.
    ASSERT_EQ(added.size(), 30);
    EXPECT_EQ(added.constFirst(), RuleAction::DOMAIN);
    EXPECT_EQ(added.constLast(), RuleAction::NOT);
    EXPECT_FALSE(added.contains(RuleAction::RULE_SET));
    EXPECT_FALSE(added.contains(RuleAction::SUB_RULE));
    EXPECT_FALSE(added.contains(RuleAction::MATCH));
    // Sorted enum values mean that the offered actions keep their declaration order.
    EXPECT_TRUE(std::is_sorted(added.cbegin(), added.cend()));
}

TEST(RuleActionData, HasParamsForExactlyTheParameterisedTypes)
{
    QList<RuleAction> withParams;
    for (const RuleAction action : enumValues<RuleAction>())
        if (hasParams(action))
            withParams.append(action);
    EXPECT_EQ(withParams,
        (QList<RuleAction> { RuleAction::IP_CIDR, RuleAction::IP_CIDR6, RuleAction::IP_SUFFIX, RuleAction::IP_ASN,
            RuleAction::GEOIP, RuleAction::SRC_IP_ASN, RuleAction::RULE_SET }));
}

TEST(RuleActionData, KeywordUsesHyphensWhileJsonKeepsTheName)
{
    // The two spellings must not be mixed up: DOMAIN_SUFFIX becomes DOMAIN-SUFFIX as a keyword but
    // stays DOMAIN_SUFFIX in JSON.
    EXPECT_EQ(keyword(RuleAction::DOMAIN_SUFFIX), u"DOMAIN-SUFFIX"_s);
    EXPECT_EQ(Json(RuleAction::DOMAIN_SUFFIX), "DOMAIN_SUFFIX");
    // Two underscores in one name show that each of them is replaced, not just the first.
    EXPECT_EQ(keyword(RuleAction::PROCESS_NAME_REGEX), u"PROCESS-NAME-REGEX"_s);
    EXPECT_EQ(keyword(RuleAction::IP_CIDR6), u"IP-CIDR6"_s);
    EXPECT_EQ(keyword(RuleAction::MATCH), u"MATCH"_s);
    EXPECT_EQ(baseTargets(), (QSet<QString> { u"DIRECT"_s, u"REJECT"_s }));
}

// Every description key must name a message of the English catalog.
TEST(RuleActionData, DescriptionKeysExistInTheCatalog)
{
    std::ifstream file(MELVORA_CATALOG_DIR "/en.json");
    ASSERT_TRUE(file.is_open());
    const Json catalog = Json::parse(file);
    QSet<QString> keys;
    for (const RuleAction action : enumValues<RuleAction>()) {
        const QString key = descKey(action);
        keys.insert(key);
        // Ends the test on a missing key, because at() on the next line would throw for it.
        ASSERT_TRUE(catalog.contains(key.toStdString())) << key.toStdString();
        EXPECT_TRUE(catalog.at(key.toStdString()).is_string()) << key.toStdString();
    }
    // The set drops repeats, so 33 keys for 33 actions means that no two actions share a
    // description key.
    EXPECT_EQ(keys.size(), 33);
    EXPECT_EQ(catalog.at(descKey(RuleAction::DOMAIN_SUFFIX).toStdString()), "Match domain suffix");
    EXPECT_EQ(
        catalog.at(descKey(RuleAction::IP_CIDR6).toStdString()), "Match IP address range, IP-CIDR6 is just an alias");
}

TEST(DashboardWidgetData, GridItemsAreFoundByIdentityOnly)
{
    // The lookup has to be given the very item that gridItem hands out, so gridItem must return
    // the same object on each call.
    for (const DashboardWidget widget : enumValues<DashboardWidget>())
        EXPECT_EQ(getDashboardWidget(gridItem(widget)), widget) << enumName(widget).toStdString();

    // The copy equals the original but lives at another address. A lookup by value would find it,
    // so this is what tells identity from equality.
    const GridItem copy = gridItem(DashboardWidget::networkSpeed);
    EXPECT_EQ(copy, gridItem(DashboardWidget::networkSpeed));
    EXPECT_FALSE(getDashboardWidget(copy).has_value());

    EXPECT_EQ(gridItem(DashboardWidget::outboundModeV2).crossAxisCellCount, 8);
    EXPECT_EQ(gridItem(DashboardWidget::outboundMode).crossAxisCellCount, 4);
    EXPECT_FALSE(gridItem(DashboardWidget::memoryInfo).mainAxisCellCount.has_value());
    EXPECT_EQ(gridItem(DashboardWidget::tunButton).card, u"TUNButton"_s);
}

TEST(DashboardWidgetData, PlatformsFollowTheCard)
{
    // Together with the next check this holds only where the tests run on a platform other than
    // Android.
    EXPECT_TRUE(platforms(DashboardWidget::tunButton).contains(currentPlatform()));
    EXPECT_FALSE(platforms(DashboardWidget::tunButton).contains(SupportPlatform::Android));
    EXPECT_EQ(platforms(DashboardWidget::vpnButton), QList<SupportPlatform> { SupportPlatform::Android });
    // A widget without restrictions lists each platform, in enumValues order.
    EXPECT_EQ(platforms(DashboardWidget::memoryInfo), enumValues<SupportPlatform>());
}

TEST(LogLevelData, InfoLinesKeepTheDefaultColour)
{
    EXPECT_EQ(color(LogLevel::info), ColorRole::none);
    EXPECT_EQ(color(LogLevel::debug), ColorRole::onSurfaceVariant);
    EXPECT_EQ(color(LogLevel::warning), ColorRole::tertiary);
    EXPECT_EQ(color(LogLevel::error), ColorRole::error);
    EXPECT_EQ(color(LogLevel::silent), ColorRole::outline);
}

TEST(KeyboardModifierData, LeftAndRightKeysCount)
{
    // A modifier maps to a list of codes, two for shift and one for fn, and their order is part of
    // the comparison.
    EXPECT_EQ(physicalKeyCodes(KeyboardModifier::shift), (QList<quint32> { 0x700E1, 0x700E5 }));
    EXPECT_EQ(physicalKeyCodes(KeyboardModifier::fn), QList<quint32> { 0x12 });
    EXPECT_FALSE(physicalKeyCodes(KeyboardModifier::meta).contains(0x700E0));
}
