/*
 * Checks order keys, strings whose plain text order is the order of the items they belong to. A
 * new key must fall strictly between its two neighbours, and a missing neighbour leaves that side
 * open. Two tables hold exact keys and exact error texts, and their PrintTo functions give gtest
 * readable cases. The remaining tests feed generated keys back in as neighbours and make keys for
 * a whole list.
 */
#include "common/Indexing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestPrinters.h"
#include <ostream>

using namespace Qt::StringLiterals;

namespace
{
    using Key = std::optional<QString>;

    // A head letter with 26 digits is the longest integer part in use. Beyond these two there is
    // no further integer, so new keys can only grow a fraction: after largest comes largest + "V".
    const QString smallest = u"A"_s + QString(26, u'0');
    const QString largest = u"z"_s + QString(26, u'z');

    struct BetweenCase
    {
        // nullopt means there is no neighbour on that side.
        Key lower;
        Key upper;
        QString expected;
    };

    void PrintTo(const BetweenCase &c, std::ostream *out)
    {
        *out << (c.lower ? c.lower->toStdString() : "null") << " .. " << (c.upper ? c.upper->toStdString() : "null");
    }

    class KeyBetweenTest : public testing::TestWithParam<BetweenCase>
    {
    };

    TEST_P(KeyBetweenTest, GivesTheExactKey)
    {
        const auto &[lower, upper, expected] = GetParam();
        const auto key = Indexing::generateKeyBetween(lower, upper);
        // Stops here on an error, since reading *key below needs a value.
        ASSERT_TRUE(key.has_value()) << key.error().toStdString();
        EXPECT_EQ(*key, expected);
        if (lower) {
            // QString compares by code unit, where digits come before capitals and capitals before
            // small letters, the same order the keys rely on.
            EXPECT_LT(*lower, *key);
        }
        if (upper) {
            EXPECT_LT(*key, *upper);
        }
    }

    // The head letter sets the length of the integer part: "a" has one digit and "b" two, so "az"
    // is followed by "b00"; downwards "Z" has one and "Y" two. Digits run 0-9, A-Z, a-z, which
    // makes V number 31, the middle of 62. Between "a0" and "a0V" the middle of 0 and 31 is 15.5,
    // rounded to 16, which is G.
    INSTANTIATE_TEST_SUITE_P(WorkedValues, KeyBetweenTest,
        testing::Values(BetweenCase { std::nullopt, std::nullopt, u"a0"_s },
            BetweenCase { u"a0"_s, std::nullopt, u"a1"_s }, BetweenCase { std::nullopt, u"a0"_s, u"Zz"_s },
            BetweenCase { u"a0"_s, u"a1"_s, u"a0V"_s }, BetweenCase { u"a0"_s, u"a0V"_s, u"a0G"_s },
            BetweenCase { u"a0V"_s, u"a1"_s, u"a0l"_s }, BetweenCase { u"az"_s, std::nullopt, u"b00"_s },
            BetweenCase { std::nullopt, u"b00"_s, u"az"_s }, BetweenCase { u"Zz"_s, std::nullopt, u"a0"_s },
            BetweenCase { std::nullopt, u"Zz"_s, u"Zy"_s },
            // An upper key with a fraction: its integer part sorts before it.
            BetweenCase { std::nullopt, u"a1V"_s, u"a1"_s },
            // Neighbouring integers: the fraction of the lower one grows.
            BetweenCase { u"a1"_s, u"a2"_s, u"a1V"_s }, BetweenCase { u"a1"_s, u"a3"_s, u"a2"_s },
            BetweenCase { u"a0z"_s, u"a1"_s, u"a0zV"_s },
            BetweenCase { std::nullopt, smallest + u"V"_s, smallest + u"G"_s },
            BetweenCase { largest, std::nullopt, largest + u"V"_s }, BetweenCase { u"Y00"_s, std::nullopt, u"Y01"_s },
            BetweenCase { u"Yzz"_s, std::nullopt, u"Z0"_s }, BetweenCase { std::nullopt, u"Z0"_s, u"Yzz"_s }));

    struct ErrorCase
    {
        Key lower;
        Key upper;
        QString message;
    };

    void PrintTo(const ErrorCase &c, std::ostream *out)
    {
        *out << c.message.toStdString();
    }

    class KeyBetweenErrorTest : public testing::TestWithParam<ErrorCase>
    {
    };

    TEST_P(KeyBetweenErrorTest, FailsWithTheMessage)
    {
        const auto &[lower, upper, message] = GetParam();
        const auto key = Indexing::generateKeyBetween(lower, upper);
        // The key is read only when the assertion fails, that is, when there is one to show.
        ASSERT_FALSE(key.has_value()) << key->toStdString();
        EXPECT_EQ(key.error(), message);
    }

    // "a00" is the integer "a0" with a fraction ending in 0, which is refused; "b0" is too short
    // because "b" needs two digits. A head must be a letter. Equal keys fail like reversed ones,
    // as nothing fits between them.
    INSTANTIATE_TEST_SUITE_P(Errors, KeyBetweenErrorTest,
        testing::Values(ErrorCase { u"a00"_s, std::nullopt, u"Invalid order key: a00"_s },
            ErrorCase { std::nullopt, u"b0"_s, u"Invalid order key: b0"_s },
            ErrorCase { smallest, std::nullopt, u"Invalid order key: "_s + smallest },
            ErrorCase { u""_s, std::nullopt, u"Invalid order key: "_s },
            ErrorCase { u"!0"_s, std::nullopt, u"Invalid order key head: !"_s },
            ErrorCase { u"0a"_s, std::nullopt, u"Invalid order key head: 0"_s },
            ErrorCase { u"a0"_s, u"a0!"_s, u"Invalid order key: a0!"_s },
            ErrorCase { u"a0"_s, u"a0"_s, u"Second order key must be greater than the first: a0, a0"_s },
            ErrorCase { u"a1"_s, u"a0"_s, u"Second order key must be greater than the first: a1, a0"_s }));

    TEST(IndexingTest, RepeatedInsertionAtOnePlaceStaysOrdered)
    {
        // Always insert right after the first key and before the last inserted one.
        QString lower = u"a0"_s;
        QString upper = u"a1"_s;
        for (int i = 0; i < 200; ++i) {
            const auto key = Indexing::generateKeyBetween(lower, upper);
            ASSERT_TRUE(key.has_value()) << key.error().toStdString();
            ASSERT_LT(lower, *key);
            ASSERT_LT(*key, upper);
            // The new key becomes the upper bound, so the gap shrinks on each of the 200 turns and
            // the key has to get longer.
            upper = *key;
        }
        // Halving a gap of 62 digit values costs about one character per six steps.
        EXPECT_LE(upper.size(), 2 + 200 / 5);

        // Keys made that way are valid input again, on either side.
        EXPECT_TRUE(Indexing::generateKeyBetween(std::nullopt, upper).has_value());
        EXPECT_TRUE(Indexing::generateKeyBetween(upper, std::nullopt).has_value());
    }

    TEST(IndexingTest, NKeysForAWholeList)
    {
        EXPECT_TRUE(Indexing::generateNKeysBetween(0).isEmpty());
        // A negative count is treated like zero and gives an empty list.
        EXPECT_TRUE(Indexing::generateNKeysBetween(-3).isEmpty());
        EXPECT_EQ(Indexing::generateNKeysBetween(1), QStringList { u"a0"_s });

        // One digit gives 62 keys, "a0" to "az", at indexes 0 to 61; the three left over go on
        // with "b00". Index 10 is the first capital and index 36 the first small letter.
        const QStringList keys = Indexing::generateNKeysBetween(65);
        ASSERT_EQ(keys.size(), 65);
        EXPECT_EQ(keys.at(0), u"a0"_s);
        EXPECT_EQ(keys.at(9), u"a9"_s);
        EXPECT_EQ(keys.at(10), u"aA"_s);
        EXPECT_EQ(keys.at(35), u"aZ"_s);
        EXPECT_EQ(keys.at(36), u"aa"_s);
        EXPECT_EQ(keys.at(61), u"az"_s);
        EXPECT_EQ(keys.mid(62), (QStringList { u"b00"_s, u"b01"_s, u"b02"_s }));
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
}
