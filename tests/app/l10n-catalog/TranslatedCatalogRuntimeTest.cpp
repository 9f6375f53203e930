// The translated catalogs as the application uses them: compiled in, picked
// by locale, answering every key they hold without falling back to English.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "CatalogFiles.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"
#include "l10n/generated/AppCatalogs.h"

using namespace Qt::StringLiterals;

namespace
{
    using namespace catalogtest;

    // Arguments of the right types for an English message.
    std::vector<MessageArg> sampleArguments(const Json &englishEntry)
    {
        // A plain string entry is a constant and takes no arguments, so the vector stays empty. A
        // template gets one value for each item of "params", in that order: an "int" item becomes
        // 7, a parameter of another type becomes "A".
        std::vector<MessageArg> args;
        if (englishEntry.is_string())
            return args;
        for (const Json &param : englishEntry["params"]) {
            if (param["type"] == "int")
                args.emplace_back(qint64(7));
            else
                args.emplace_back(u"A"_s);
        }
        return args;
    }

    // Loading a catalog changes the state that Messages shares between tests, so it is reset after
    // each one.
    class CompiledCatalog : public ::testing::TestWithParam<std::string>
    {
    protected:
        void TearDown() override { Messages::resetForTesting(); }
    };

    TEST_P(CompiledCatalog, EveryKeyItHoldsAnswersWithoutEnglishFallback)
    {
        const std::string &locale = GetParam();
        const QString name = QString::fromStdString(locale);
        // An assertion rather than an expectation, because the lines below load this locale and
        // dereference what was registered for it.
        ASSERT_TRUE(AppCatalogs::names().contains(name)) << locale << " is not in L10N_LOCALES";
        // Without the reset, a catalog registered by an earlier test could answer in place of the
        // one loaded here.
        Messages::resetForTesting();
        AppLocalizations::load(*Locale::fromSetting(name));
        ASSERT_EQ(Messages::registeredCatalog(name)->localeName(), name);

        const CatalogProfile &profile = profileFor(locale);
        // Passed in place of the English text, so getting it back means the catalog gave no
        // answer. A translation that happens to equal the English, such as "URL", still counts as
        // answered. The control character keeps the sentinel apart from real texts.
        const QString sentinel = u"\u0001english"_s;
        for (const auto &[key, entry] : english().items()) {
            const std::vector<MessageArg> args = sampleArguments(entry);
            const QString text = Messages::lookup(sentinel, QString::fromStdString(key), args);
            // The list works both ways: a listed key that does get an answer fails as well.
            if (profile.absentKeys.count(key))
                EXPECT_EQ(text, sentinel) << key << " should show in English";
            else
                EXPECT_NE(text, sentinel) << key << " falls back to English";
        }
    }

    TEST_P(CompiledCatalog, LeavesTheInertExtrasOut)
    {
        const std::string &locale = GetParam();
        const std::size_t englishKeys = english().size();
        // The compiled catalog should hold the English keys less the absent ones. With 500 English
        // keys and 2 absent, 498 are expected; an inert extra compiled in by mistake would make it
        // 499.
        const std::size_t expected = englishKeys - profileFor(locale).absentKeys.size();
        EXPECT_EQ(AppCatalogs::findExact(QString::fromStdString(locale))->size(), qsizetype(expected));
        for (const auto &key : inertKeys())
            EXPECT_EQ(
                AppCatalogs::findExact(QString::fromStdString(locale))->find(QString::fromStdString(key)), nullptr)
                << key;
    }

    // A folder with no translated catalog yet is no failure.
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CompiledCatalog);
    // The locale becomes the end of the test name, which googletest limits to letters, digits and
    // underscores. "zh_CN" fits, while a form with a hyphen would be refused.
    INSTANTIATE_TEST_SUITE_P(Catalogs, CompiledCatalog, ::testing::ValuesIn(translatedLocales()),
        [](const ::testing::TestParamInfo<std::string> &testCase) { return testCase.param; });

    // Stands for a message that cannot be built, whatever its arguments are.
    std::optional<QString> rejectEverything(MessageArgs)
    {
        return std::nullopt;
    }

    // One key is a constant in English and the other a template, so both kinds go through the
    // failing function. Keys without a row here, such as mvTourNext, are not found at all, which
    // is a different path to English.
    constexpr MessageRow kBrokenRows[] = {
        { u"mvTourSkip", {}, &rejectEverything },
        { u"mvTourStepOf", {}, &rejectEverything },
    };

    const MessageLookup *brokenCatalogs(QStringView name)
    {
        // Static, so the pointer handed out below stays valid after the function returns.
        static const MessageLookup broken(u"zh_Hant"_s, kBrokenRows);
        if (name == u"en")
            return &AppCatalogs::catalog_en();
        if (name == u"zh_Hant")
            return &broken;
        return nullptr; // zh_CN: listed, but its data cannot be had
    }

    // Replaces the source of catalogs with one that lists three names but serves only two. The
    // reset without arguments in TearDown keeps that source from reaching later tests.
    class BrokenCatalog : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Messages::resetForTesting(
                Messages::CatalogSource { { u"en"_s, u"zh_CN"_s, u"zh_Hant"_s }, &brokenCatalogs });
        }
        void TearDown() override { Messages::resetForTesting(); }
    };

    TEST_F(BrokenCatalog, ACatalogThatCannotBeHadShowsEnglish)
    {
        // The source lists zh_CN but returns null for it, so load must still give an object that
        // answers. The template shows that arguments are filled into the English text too.
        const AppLocalizations l = AppLocalizations::load(Locale(u"zh"_s, {}, u"CN"_s));
        EXPECT_EQ(l.mvTourSkip(), u"Skip"_s);
        EXPECT_EQ(l.mvTourStepOf(2, 5), u"Step 2 of 5"_s);
        EXPECT_EQ(l.daysAgo(3), u"3 days ago"_s);
    }

    TEST_F(BrokenCatalog, MessagesThatFailShowEnglish)
    {
        // Here the catalog exists. The first two keys have rows whose function returns nullopt,
        // and the third has no row; all three must end in English.
        const AppLocalizations l = AppLocalizations::load(Locale(u"zh"_s, u"Hant"_s));
        EXPECT_EQ(l.mvTourSkip(), u"Skip"_s);
        EXPECT_EQ(l.mvTourStepOf(2, 5), u"Step 2 of 5"_s);
        EXPECT_EQ(l.mvTourNext(), u"Next"_s); // not in the catalog at all
    }
}
