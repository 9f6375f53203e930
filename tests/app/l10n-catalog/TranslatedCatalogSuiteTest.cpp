// Checks every translated catalog of the catalogs folder against English by
// the same rules; what a language may do differently comes from its profile.

#include <gtest/gtest.h>

#include <algorithm>

#include "CatalogFiles.h"

namespace
{
    using namespace catalogtest;

    // Counts matches that do not overlap, since the search resumes after the whole match: "aa"
    // occurs twice in "aaaa". The searched text must not be empty, or the position would not
    // advance.
    std::size_t countOf(const std::string &text, std::string_view what)
    {
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++count;
        return count;
    }

    // Holds no data of its own: the accessors look everything up by the locale the test was given,
    // so one set of tests serves each language.
    class TranslatedCatalog : public ::testing::TestWithParam<std::string>
    {
    protected:
        const std::string &locale() const { return GetParam(); }
        const Json &data() const { return catalog(locale()); }
        const CatalogProfile &profile() const { return profileFor(locale()); }

        // Calls `check` for each entry that English also has.
        template <typename Check> void forSharedKeys(Check check) const
        {
            for (const auto &[key, entry] : data().items()) {
                // The key must be known to exist before English is indexed with it. Extras that
                // English lacks are skipped, as there is nothing to compare them with.
                if (english().contains(key))
                    check(key, messageOf(entry), messageOf(english()[key]));
            }
        }
    };

    TEST_P(TranslatedCatalog, HoldsEnglishKeysLessTheAbsentOnesPlusInertExtras)
    {
        for (const auto &[key, unused] : english().items()) {
            const bool absent = profile().absentKeys.count(key) != 0;
            // Compares presence with the profile in both directions, so translating a key that is
            // listed as absent fails until it is taken off the list.
            EXPECT_EQ(data().contains(key), !absent)
                << key << (absent ? " is listed as absent but present" : " is missing");
        }
        // Catches entries of the list that no longer match an English key, for example after a
        // rename; the loop above visits English keys and would not see them.
        for (const auto &key : profile().absentKeys)
            EXPECT_TRUE(english().contains(key)) << key << " is listed as absent but English has no such key";
        // The opposite direction: a key found only in the translation must be on the inert list,
        // which exposes misspelt keys.
        for (const auto &[key, unused] : data().items()) {
            if (!english().contains(key)) {
                EXPECT_TRUE(inertKeys().count(key)) << key << " is neither English nor on the inert list";
            }
        }
    }

    TEST_P(TranslatedCatalog, InertListNamesNoEnglishKey)
    {
        // Inert keys are expected to be left out of the compiled catalogs, so a key that is also
        // English would be wanted and unwanted at once.
        for (const auto &key : inertKeys())
            EXPECT_FALSE(english().contains(key)) << key << " is in English now: take it off the inert list";
    }

    TEST_P(TranslatedCatalog, KeepsEachMessagesKindAndParameters)
    {
        forSharedKeys([](const std::string &key, const Message &mine, const Message &base) {
            // A failed assertion leaves only this lambda, so the remaining keys are still checked.
            ASSERT_EQ(mine.isTemplate, base.isTemplate) << key;
            // A translated template may leave out its declaration and take the parameters from
            // English. When it does declare them, they must equal the English ones.
            if (!mine.declared.empty()) {
                EXPECT_EQ(mine.declared, base.declared) << key;
            }
            // Each parameter as many times as English places it; none dropped, none invented.
            EXPECT_EQ(mine.placed, base.placed) << key;
        });
    }

    TEST_P(TranslatedCatalog, InertTemplatesDeclareWhatTheyPlace)
    {
        for (const auto &[key, entry] : data().items()) {
            // Only templates that English lacks are of interest here; the shared ones are compared
            // with English in the test above.
            if (english().contains(key) || entry.is_string())
                continue;
            const Message mine = messageOf(entry);
            // With no English entry behind it, the template has to declare its parameters itself.
            // This assertion ends the whole test, so later keys are not looked at once it fails.
            ASSERT_FALSE(mine.declared.empty()) << key << " has no English to take its parameters from";
            // Only the names are kept, not how often each is placed. A parameter used twice is
            // fine, while one that is declared but unused, or used but undeclared, makes the sets
            // differ.
            std::set<std::string> placed;
            for (const auto &[name, times] : mine.placed)
                placed.insert(name);
            EXPECT_EQ(placed, std::set<std::string>(mine.declared.begin(), mine.declared.end())) << key;
        }
    }

    TEST_P(TranslatedCatalog, TextsAreNonEmptyAndFreeOfControlsAndBraces)
    {
        for (const auto &[key, entry] : data().items()) {
            const Message mine = messageOf(entry);
            // Constants only: a template also has its parameters to show, so it is not held to
            // these two rules.
            if (!mine.isTemplate) {
                EXPECT_FALSE(mine.text.empty()) << key << " is empty";
                EXPECT_NE(mine.text, key) << key << " shows its own key";
            }
            // The literals are the catalog's own words between the parameters, so templates are
            // covered here as well as constants.
            for (const std::string &literal : mine.literals) {
                EXPECT_EQ(literal.find('\t'), std::string::npos) << key << " holds a tab";
                EXPECT_EQ(literal.find('\r'), std::string::npos) << key << " holds a carriage return";
                // A placeholder written into the text instead of as a parameter piece.
                EXPECT_EQ(literal.find_first_of("{}"), std::string::npos) << key << " holds a brace: " << literal;
            }
        }
    }

    TEST_P(TranslatedCatalog, BreaksLinesAsEnglishDoes)
    {
        forSharedKeys([](const std::string &key, const Message &mine, const Message &base) {
            // Compares how many line breaks there are, not where they stand, because word order
            // may move them within the sentence.
            EXPECT_EQ(countOf(mine.text, "\n"), countOf(base.text, "\n")) << key;
        });
    }

    TEST_P(TranslatedCatalog, EdgeSpacesFollowEnglishExceptTheListedOnes)
    {
        const CatalogProfile &p = profile();
        forSharedKeys([&](const std::string &key, const Message &mine, const Message &base) {
            // The test for an empty text comes first because front() and back() need at least one
            // character. An empty text therefore counts as having no space at either edge.
            const auto starts = [](const std::string &t) { return !t.empty() && t.front() == ' '; };
            const auto ends = [](const std::string &t) { return !t.empty() && t.back() == ' '; };
            // A space added and a space dropped both count as a change. For "entries" in zh_CN,
            // English starts with a space and the Chinese does not, so this is true and the key
            // must be listed.
            const bool leadingChanged = starts(mine.text) != starts(base.text);
            const bool trailingChanged = ends(mine.text) != ends(base.text);
            // Equality makes the list exact: an unlisted change fails, and so does a listed key
            // whose edge matches English again.
            EXPECT_EQ(leadingChanged, p.leadingSpaceChanges.count(key) != 0) << key << ": \"" << mine.text << '"';
            EXPECT_EQ(trailingChanged, p.trailingSpaceChanges.count(key) != 0) << key << ": \"" << mine.text << '"';
        });
    }

    // A folder with no translated catalog yet is no failure.
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TranslatedCatalog);
    // One run of the suite for each translated locale, with the locale shown in the test name.
    INSTANTIATE_TEST_SUITE_P(Catalogs, TranslatedCatalog, ::testing::ValuesIn(translatedLocales()),
        [](const ::testing::TestParamInfo<std::string> &testCase) { return testCase.param; });
}
