#include <gtest/gtest.h>

#include "common/FixedList.h"

namespace
{
    struct FixedListCase
    {
        qsizetype maxLength;
        QList<int> initial;
        QList<int> added;
        QList<int> expected;

        friend void PrintTo(const FixedListCase &c, std::ostream *out)
        {
            *out << "max " << c.maxLength << ", " << c.initial.size() << " given, " << c.added.size() << " added";
        }
    };

    class FixedListTest : public ::testing::TestWithParam<FixedListCase>
    {
    };

    TEST_P(FixedListTest, KeepsTheNewestItems)
    {
        const FixedListCase &c = GetParam();
        FixedList<int> list(c.maxLength, QList<int>(c.initial));
        for (int item : c.added)
            list.add(item);
        EXPECT_EQ(list.list(), c.expected);
    }

    INSTANTIATE_TEST_SUITE_P(Cases, FixedListTest,
        ::testing::Values(FixedListCase { 3, {}, { 1, 2, 3, 4 }, { 2, 3, 4 } },
            FixedListCase { 0, {}, { 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 5 } },
            FixedListCase { 2, { 1, 2, 3 }, {}, { 2, 3 } }, FixedListCase { 2, { 1, 2, 3 }, { 4 }, { 3, 4 } },
            FixedListCase { 1, {}, { 1, 2 }, { 2 } }));

    TEST(FixedListBehaviour, TheCallersListIsCutFromTheFrontToo)
    {
        QList<int> given { 1, 2, 3 };
        const FixedList<int> list(2, given);
        EXPECT_EQ(list.list(), QList<int>({ 2, 3 }));
        EXPECT_EQ(given, QList<int>({ 2, 3 }));

        QList<int> unlimited { 1, 2, 3 };
        const FixedList<int> all(0, unlimited);
        EXPECT_EQ(unlimited, QList<int>({ 1, 2, 3 }));
        EXPECT_EQ(all.list(), unlimited);
    }

    TEST(FixedListBehaviour, CopiesAreIndependentAndIndexingIsChecked)
    {
        FixedList<int> original(2, { 1, 2 });
        FixedList<int> copy = original;
        copy.add(3);
        EXPECT_EQ(original.list(), QList<int>({ 1, 2 }));
        EXPECT_EQ(copy.list(), QList<int>({ 2, 3 }));
        EXPECT_EQ(copy.maxLength(), 2);
        EXPECT_EQ(copy.at(0), 2);
        EXPECT_THROW((void)copy.at(2), std::out_of_range);
        EXPECT_THROW((void)copy.at(-1), std::out_of_range);
        copy.clear();
        EXPECT_TRUE(copy.isEmpty());
        EXPECT_EQ(copy.maxLength(), 2);
    }
}
