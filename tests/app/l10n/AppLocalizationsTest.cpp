/*
 * Loads a locale through AppLocalizations and compares the accessors' text with literal
 * expectations, first on the shipped catalogs and then on small fixture ones. Loading sets
 * process-wide state in Messages (the current locale name and the registered catalogs), and the
 * accessors read their text through that state, so a test has to load before it asks for text.
 * Both fixtures reset Messages before and after a test so that no language leaks into the next
 * one. The last test needs no loaded locale and asks the delegate which languages it accepts.
 */
#include <gtest/gtest.h>

#include "L10nFixtureCatalogs.h"
#include "l10n/AppLocalizationDelegate.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

namespace
{
    // The shipped catalogs: English complete, the others possibly still empty.
    class ShippedCatalogs : public ::testing::Test
    {
    protected:
        // Runs before the test body because Messages outlives a single test; a locale left loaded
        // by an earlier test would otherwise answer the lookups here.
        void SetUp() override { Messages::resetForTesting(); }
        void TearDown() override { Messages::resetForTesting(); }
    };

    TEST_F(ShippedCatalogs, EnglishAccessorsPlaceArgumentsInOnePass)
    {
        const AppLocalizations l10n = AppLocalizations::load(Locale(u"en"_s, {}, u"US"_s));
        EXPECT_EQ(Messages::currentLocaleName(), u"en_US"_s);
        EXPECT_TRUE(Messages::isRegistered(u"en"_s));

        EXPECT_EQ(l10n.ruleActionAndDesc(), u"Logical rule AND"_s);
        // The argument itself looks like two kinds of placeholder. It must come out untouched,
        // which fails if the finished text is scanned again for markers, as chained QString::arg
        // calls would do with %1.
        EXPECT_EQ(l10n.deleteTip(u"{1} %1"_s), u"Are you sure you want to delete the current {1} %1?"_s);
        EXPECT_EQ(l10n.mvGlobalBannerRate(3), u"Current route is 3x, so domestic sites are also billed at 3x."_s);
        // Numbers are placed as plain digits with their sign: no thousands separators, even for
        // seven digits. The same parameter is also placed twice in one message.
        EXPECT_EQ(l10n.mvGlobalBannerRate(-1234567),
            u"Current route is -1234567x, so domestic sites are also billed at -1234567x."_s);
        EXPECT_EQ(l10n.minutesAgo(1), u"1 minute ago"_s);
        // In English the singular form belongs to 1 alone, so 0 takes the plural wording just as 2
        // does.
        EXPECT_EQ(l10n.minutesAgo(0), u"0 minutes ago"_s);
        EXPECT_EQ(l10n.minutesAgo(2), u"2 minutes ago"_s);
        EXPECT_EQ(l10n.yearsAgo(1), u"1 year ago"_s);
    }

    TEST_F(ShippedCatalogs, StartUpLoadOfAnUnresolvedChineseLocaleStaysEnglish)
    {
        // load takes the locale as given and does not resolve it to a supported one. No catalog
        // matches zh_Hant_TW, and the region is not dropped to reach zh_Hant, so the name is
        // recorded in full while the texts stay English.
        const AppLocalizations l10n = AppLocalizations::load(Locale(u"zh"_s, u"Hant"_s, u"TW"_s));
        EXPECT_EQ(Messages::currentLocaleName(), u"zh_Hant_TW"_s);
        EXPECT_FALSE(Messages::isRegistered(u"zh_Hant"_s));
        EXPECT_EQ(l10n.ruleActionAndDesc(), u"Logical rule AND"_s);
        // A computed key without a text to show comes back as the key itself.
        EXPECT_EQ(Messages::lookupComputed(u"action_tun"_s), u"action_tun"_s);
    }

    TEST_F(ShippedCatalogs, AnInstanceShowsTheLanguageLoadedLast)
    {
        // The instance keeps no language of its own. After the second load, first and current()
        // must give the same text, although first came from the und locale.
        const AppLocalizations first = AppLocalizations::load(Locale(u"und"_s));
        AppLocalizations::load(Locale(u"en"_s));
        EXPECT_TRUE(AppLocalizations::hasCurrent());
        EXPECT_EQ(first.ruleActionOrDesc(), AppLocalizations::current().ruleActionOrDesc());
        EXPECT_EQ(Messages::currentLocaleName(), u"en"_s);
    }

    // Translations from the small fixture catalogs.
    class FixtureCatalogs : public ::testing::Test
    {
    protected:
        // Swaps the shipped catalogs for the fixture source; the reset without an argument in
        // TearDown takes it out again.
        void SetUp() override { Messages::resetForTesting(L10nFixtureCatalogs::source()); }
        void TearDown() override { Messages::resetForTesting(); }
    };

    TEST_F(FixtureCatalogs, RussianPluralFormsAndEnglishFallback)
    {
        const AppLocalizations l10n = AppLocalizations::load(*Locale::fromSetting(u"ru"));
        // Russian picks the form by the last digits: 21 ends in 1 and goes with 1, 3 takes the
        // form for 2 to 4, and 11 is an exception that does not follow 1.
        EXPECT_EQ(l10n.minutesAgo(21), u"21 минуту назад"_s);
        EXPECT_EQ(l10n.minutesAgo(3), u"3 минуты назад"_s);
        EXPECT_EQ(l10n.minutesAgo(11), u"11 минут назад"_s);
        EXPECT_EQ(l10n.minutesAgo(1), u"1 минуту назад"_s);
        // Keys the Russian catalog lacks: English, arguments placed, English plural rules.
        EXPECT_EQ(l10n.ruleActionOrDesc(), u"Logical rule OR"_s);
        EXPECT_EQ(l10n.deleteTip(u"profile"_s), u"Are you sure you want to delete the current profile?"_s);
        // 21 tells the two rule sets apart: Russian rules would choose the singular form for it,
        // English rules must not.
        EXPECT_EQ(l10n.hoursAgo(21), u"21 hours ago"_s);
        EXPECT_EQ(l10n.hoursAgo(1), u"1 hour ago"_s);
    }

    TEST_F(FixtureCatalogs, JapanesePluralKeyIsAPlainFormat)
    {
        const AppLocalizations l10n = AppLocalizations::load(Locale(u"ja"_s, {}, u"JP"_s));
        EXPECT_EQ(Messages::currentLocaleName(), u"ja_JP"_s);
        // Japanese has one wording for 1 and 5, so its catalog may give a plain format where the
        // English message has plural forms. The ja catalog serves the locale although the current
        // name keeps its region, ja_JP.
        EXPECT_EQ(l10n.minutesAgo(1), u"1分前"_s);
        EXPECT_EQ(l10n.minutesAgo(5), u"5分前"_s);
        EXPECT_EQ(l10n.ruleActionAndDesc(), u"論理ルール AND"_s);
    }

    TEST_F(FixtureCatalogs, LanguageSettingTextsLoadTheirCatalogs)
    {
        // In a setting text the second part may be a script or a region: Hant is read as a script
        // here, CN further down as a region.
        const std::optional<Locale> hant = Locale::fromSetting(u"zh_Hant");
        ASSERT_TRUE(hant);
        EXPECT_EQ(hant->scriptCode(), u"Hant"_s);
        const AppLocalizations l10n = AppLocalizations::load(*hant);
        EXPECT_EQ(Messages::currentLocaleName(), u"zh_Hant"_s);
        EXPECT_TRUE(Messages::isRegistered(u"zh_Hant"_s));
        EXPECT_EQ(l10n.ruleActionAndDesc(), u"邏輯規則 AND"_s);
        EXPECT_EQ(l10n.deleteTip(u"設定檔"_s), u"確定要刪除目前的設定檔嗎？"_s);

        const std::optional<Locale> cn = Locale::fromSetting(u"zh_CN");
        ASSERT_TRUE(cn);
        EXPECT_EQ(cn->countryCode(), u"CN"_s);
        // The returned instance is dropped on purpose: l10n, made for zh_Hant, must follow this
        // load and switch its text.
        AppLocalizations::load(*cn);
        EXPECT_EQ(Messages::currentLocaleName(), u"zh_CN"_s);
        EXPECT_TRUE(Messages::isRegistered(u"zh_CN"_s));
        EXPECT_EQ(l10n.ruleActionAndDesc(), u"Logical rule AND"_s); // empty catalog: English
    }

    TEST(AppLocalizationDelegate, SupportsByLanguageOnly)
    {
        const AppLocalizationDelegate delegate;
        QStringList names;
        // The comparison below covers order as well as content.
        for (const Locale &locale : AppLocalizationDelegate::supportedLocales())
            names += locale.toString();
        EXPECT_EQ(names, (QStringList { u"en"_s, u"ja"_s, u"ru"_s, u"zh_CN"_s, u"zh_Hant"_s }));

        // Script and region play no part: zh_TW and ru_UA pass although neither is in the list
        // above, and fr_CN fails below although CN is the region of a supported locale.
        for (const char *tag : { "zh", "zh_TW", "zh-Hant-TW", "en_US", "en_GB", "ja_JP", "ru_UA" })
            EXPECT_TRUE(delegate.isSupported(*Locale::fromSystemTag(QString::fromUtf8(tag)))) << tag;
        for (const char *tag : { "ko", "ko_KR", "fr", "fr_CN" })
            EXPECT_FALSE(delegate.isSupported(*Locale::fromSystemTag(QString::fromUtf8(tag)))) << tag;
        // Two delegates built the same way are interchangeable, so replacing one by the other must
        // not ask for a reload.
        EXPECT_FALSE(delegate.shouldReload(AppLocalizationDelegate()));
    }
}
