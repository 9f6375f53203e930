/*
 * Pins down the text that collections, subscription info and enums take in database columns, and
 * how that text is read back. Bad collection text gives a failed result instead of an empty
 * collection, so callers can tell the two apart. Rule actions are the exception, as unknown text
 * becomes a default value.
 */
#include <gtest/gtest.h>

#include "database/ColumnConverters.h"

using namespace Qt::StringLiterals;
using namespace ColumnConverters;

TEST(ColumnConvertersTest, SetKeepsFirstInsertionOrder)
{
    TextSet set;
    set.insert(u"b"_s);
    set.insert(u"a"_s);
    set.insert(u"b"_s);
    EXPECT_EQ(stringSetToSql(set), u"[\"b\",\"a\"]"_s);

    // Stored text may repeat an entry; reading keeps its first position and drops the later one.
    const auto back = stringSetFromSql(u"[\"b\",\"a\",\"b\"]"_s);
    ASSERT_TRUE(back);
    EXPECT_EQ(QStringList(back->begin(), back->end()), (QStringList { u"b"_s, u"a"_s }));
}

TEST(ColumnConvertersTest, EmptyCollectionsRoundTripAsEmpty)
{
    EXPECT_EQ(stringSetToSql({}), u"[]"_s);
    EXPECT_EQ(stringListToSql({}), u"[]"_s);
    EXPECT_EQ(stringMapToSql({}), u"{}"_s);
    EXPECT_TRUE(stringSetFromSql(u"[]"_s)->isEmpty());
    EXPECT_TRUE(stringListFromSql(u"[]"_s)->isEmpty());
    EXPECT_TRUE(stringMapFromSql(u"{}"_s)->isEmpty());
}

TEST(ColumnConvertersTest, MapKeepsKeyOrderAndUnicode)
{
    // The keys are inserted as z, then a, so sorting them would be noticed. Non-ASCII text is
    // stored as it is, and quotes are escaped.
    TextMap map;
    map.insert(u"z"_s, u"代理"_s);
    map.insert(u"a"_s, u"\"q\""_s);
    const QString text = stringMapToSql(map);
    EXPECT_EQ(text, u"{\"z\":\"代理\",\"a\":\"\\\"q\\\"\"}"_s);
    const auto back = stringMapFromSql(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, map);
    EXPECT_EQ(back->begin()->first, u"z"_s);
}

struct BadText
{
    const char *text;
};

class ConverterRejects : public ::testing::TestWithParam<BadText>
{
};

// Each text has to be wrong for all three converters, so an empty array or object cannot be used
// here.
TEST_P(ConverterRejects, BadTextFailsEveryCollectionConverter)
{
    const QString text = QString::fromUtf8(GetParam().text);
    EXPECT_FALSE(stringSetFromSql(text));
    EXPECT_FALSE(stringListFromSql(text));
    EXPECT_FALSE(stringMapFromSql(text));
}

INSTANTIATE_TEST_SUITE_P(Texts, ConverterRejects,
    ::testing::Values(
        BadText { "not json" }, BadText { "[1]" }, BadText { "{\"a\":1}" }, BadText { "\"text\"" }, BadText { "" }));

TEST(ColumnConvertersTest, SubscriptionInfo)
{
    EXPECT_EQ(subscriptionInfoToSql(std::nullopt), std::nullopt);
    const SubscriptionInfo info { 1, 2, 3, 0 };
    const auto text = subscriptionInfoToSql(info);
    ASSERT_TRUE(text);
    EXPECT_EQ(subscriptionInfoFromSql(text)->value(), info);

    // Missing fields read as 0, and a fraction is cut off, so 1.9 becomes 1.
    EXPECT_EQ(subscriptionInfoFromSql(u"{\"total\":5}"_s)->value(), (SubscriptionInfo { 0, 0, 5, 0 }));
    EXPECT_EQ(subscriptionInfoFromSql(u"{\"upload\":1.9}"_s)->value().upload, 1);
    // A NULL column is a successful read of nothing, unlike the two failures below.
    EXPECT_EQ(*subscriptionInfoFromSql(std::nullopt), std::nullopt);
    EXPECT_FALSE(subscriptionInfoFromSql(u"[]"_s));
    EXPECT_FALSE(subscriptionInfoFromSql(u"{\"upload\":\"x\"}"_s));
}

TEST(ColumnConvertersTest, EnumsByExactName)
{
    EXPECT_EQ(enumToSql(OverwriteType::custom), u"custom"_s);
    EXPECT_EQ(*enumFromSql<OverwriteType>(u"standard"_s), OverwriteType::standard);
    EXPECT_FALSE(enumFromSql<OverwriteType>(u"Standard"_s));
}

TEST(ColumnConvertersTest, RuleActionReadsNameOrKeywordElseDomain)
{
    // Writing uses the underscore name, while reading also accepts the hyphenated keyword. Empty
    // or unknown text never fails and gives DOMAIN.
    EXPECT_EQ(ruleActionToSql(RuleAction::DOMAIN_SUFFIX), u"DOMAIN_SUFFIX"_s);
    EXPECT_EQ(ruleActionFromSql(u"DOMAIN_SUFFIX"_s), RuleAction::DOMAIN_SUFFIX);
    EXPECT_EQ(ruleActionFromSql(u"DOMAIN-SUFFIX"_s), RuleAction::DOMAIN_SUFFIX);
    EXPECT_EQ(ruleActionFromSql(u"MATCH"_s), RuleAction::MATCH);
    EXPECT_EQ(ruleActionFromSql(u""_s), RuleAction::DOMAIN);
    EXPECT_EQ(ruleActionFromSql(u"whatever"_s), RuleAction::DOMAIN);
}
