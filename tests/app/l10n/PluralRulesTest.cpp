/*
 * Checks how a count is mapped to a plural category for a locale, and how selectPlural then picks
 * a text from the forms given. The first part is a table of cases; the second names each form
 * after its category, so the returned text tells which one was taken.
 */
#include <gtest/gtest.h>

#include "l10n/PluralRules.h"

using namespace Qt::StringLiterals;

namespace
{
    struct CategoryCase
    {
        const char *locale;
        // A double, so that fractions such as 1.5 can be tested; 2.0 still counts as the whole
        // number 2.
        double count;
        PluralCategory expected;
    };

    class Category : public ::testing::TestWithParam<CategoryCase>
    {
    };

    TEST_P(Category, FollowsCldrRules)
    {
        const CategoryCase &c = GetParam();
        EXPECT_EQ(pluralCategory(c.count, QString::fromUtf8(c.locale)), c.expected) << c.locale << " " << c.count;
    }

    // Russian goes by the last digits: 21 ends in 1 and is one, 24 ends in 4 and is few, but 11 is
    // many. The region in en_US does not change the result, and the unknown language xx gives
    // other even for 1.
    INSTANTIATE_TEST_SUITE_P(Languages, Category,
        ::testing::Values(CategoryCase { "ru", 1, PluralCategory::one }, CategoryCase { "ru", 21, PluralCategory::one },
            CategoryCase { "ru", 3, PluralCategory::few }, CategoryCase { "ru", 24, PluralCategory::few },
            CategoryCase { "ru", 11, PluralCategory::many }, CategoryCase { "ru", 0, PluralCategory::many },
            CategoryCase { "ru", 1.5, PluralCategory::other }, CategoryCase { "ru", 2.0, PluralCategory::few },
            CategoryCase { "en", 1, PluralCategory::one }, CategoryCase { "en_US", 1, PluralCategory::one },
            CategoryCase { "en", 0, PluralCategory::other }, CategoryCase { "en", 1.5, PluralCategory::other },
            CategoryCase { "ja", 1, PluralCategory::other }, CategoryCase { "zh_Hant", 1, PluralCategory::other },
            CategoryCase { "zh_CN", 2, PluralCategory::other }, CategoryCase { "xx_YY", 1, PluralCategory::other }));

    PluralForms russianForms()
    {
        PluralForms forms;
        forms.one = u"one"_s;
        forms.few = u"few"_s;
        forms.many = u"many"_s;
        forms.other = u"other"_s;
        return forms;
    }

    TEST(SelectPlural, RussianFormsByCount)
    {
        const PluralForms forms = russianForms();
        EXPECT_EQ(selectPlural(21, forms, u"ru"_s), u"one"_s);
        EXPECT_EQ(selectPlural(3, forms, u"ru"_s), u"few"_s);
        EXPECT_EQ(selectPlural(11, forms, u"ru"_s), u"many"_s);
        EXPECT_EQ(selectPlural(1.5, forms, u"ru"_s), u"other"_s);
        EXPECT_EQ(selectPlural(1, forms, u"ru"_s), u"one"_s);
    }

    TEST(SelectPlural, ExactZeroOneTwoTakeTheirFormsFirst)
    {
        PluralForms forms;
        forms.zero = u"zero"_s;
        forms.one = u"one"_s;
        forms.two = u"two"_s;
        forms.other = u"other"_s;
        // Japanese has only "other", but the exact forms win.
        EXPECT_EQ(selectPlural(0, forms, u"ja"_s), u"zero"_s);
        // The count is compared by value, so 1.0 takes the form for exactly one.
        EXPECT_EQ(selectPlural(1.0, forms, u"ja"_s), u"one"_s);
        EXPECT_EQ(selectPlural(2, forms, u"ja"_s), u"two"_s);
        EXPECT_EQ(selectPlural(3, forms, u"ja"_s), u"other"_s);
    }

    TEST(SelectPlural, MissingFormsFallBack)
    {
        PluralForms forms;
        forms.other = u"other"_s;
        // 3 asks for few and 21 for one; neither is set, so both end at other.
        EXPECT_EQ(selectPlural(3, forms, u"ru"_s), u"other"_s);
        EXPECT_EQ(selectPlural(21, forms, u"ru"_s), u"other"_s);

        // Slovenian 102 is "two"; without a two form the few form serves.
        forms.few = u"few"_s;
        // Checked first, so that the next line is known to start from two and to fall back to few
        // ahead of other.
        EXPECT_EQ(pluralCategory(102, u"sl"_s), PluralCategory::two);
        EXPECT_EQ(selectPlural(102, forms, u"sl"_s), u"few"_s);
    }
}
