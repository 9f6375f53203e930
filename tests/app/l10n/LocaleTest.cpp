/*
 * Checks the Locale value type and the reading of the user's preferred locales from the
 * environment. Locale is built from parts, from a system tag or from a saved language setting, and
 * replaces deprecated codes on construction, so equal locales compare equal whichever way they
 * were made. The environment tests change process-wide variables, which their fixture saves,
 * clears and restores.
 */
#include <gtest/gtest.h>

#include "l10n/AppLocalizationDelegate.h"
#include "l10n/Locale.h"
#include "l10n/LocaleResolution.h"

using namespace Qt::StringLiterals;

namespace
{
    struct TagCase
    {
        const char *tag;
        // Empty when the tag must be refused.
        std::optional<Locale> expected;
    };

    class SystemTag : public ::testing::TestWithParam<TagCase>
    {
    };

    TEST_P(SystemTag, ParsesAsGivenWithoutFillingIn)
    {
        const TagCase &c = GetParam();
        EXPECT_EQ(Locale::fromSystemTag(QString::fromUtf8(c.tag)), c.expected) << c.tag;
    }

    // The encoding after a dot, the modifier after an at sign and a variant such as valencia are
    // dropped. Letter case is normalized, and a numeric region is accepted. Nothing is inferred:
    // zh_TW stays without a script here. The C and POSIX locales name no language and give no
    // result, nor do empty or purely numeric tags.
    INSTANTIATE_TEST_SUITE_P(Tags, SystemTag,
        ::testing::Values(TagCase { "zh_TW.UTF-8", Locale(u"zh"_s, {}, u"TW"_s) },
            TagCase { "zh-Hant-TW", Locale(u"zh"_s, u"Hant"_s, u"TW"_s) },
            TagCase { "zh-hant-tw", Locale(u"zh"_s, u"Hant"_s, u"TW"_s) },
            TagCase { "zh_Hant", Locale(u"zh"_s, u"Hant"_s) }, TagCase { "zh", Locale(u"zh"_s) },
            TagCase { "en_US.UTF-8", Locale(u"en"_s, {}, u"US"_s) },
            TagCase { "de_DE@euro", Locale(u"de"_s, {}, u"DE"_s) }, TagCase { "es-419", Locale(u"es"_s, {}, u"419"_s) },
            TagCase { "ca-ES-valencia", Locale(u"ca"_s, {}, u"ES"_s) },
            TagCase { "iw_IL", Locale(u"he"_s, {}, u"IL"_s) }, TagCase { "C", std::nullopt },
            TagCase { "C.UTF-8", std::nullopt }, TagCase { "POSIX", std::nullopt }, TagCase { "", std::nullopt },
            TagCase { "1234", std::nullopt }));

    TEST(Locale, TextFormJoinsPresentParts)
    {
        EXPECT_EQ(Locale(u"zh"_s, u"Hant"_s).toString(), u"zh_Hant"_s);
        EXPECT_EQ(Locale(u"zh"_s, {}, u"CN"_s).toString(), u"zh_CN"_s);
        EXPECT_EQ(Locale(u"zh"_s, u"Hant"_s, u"TW"_s).toString(), u"zh_Hant_TW"_s);
        EXPECT_EQ(Locale(u"en"_s).toString(), u"en"_s);
    }

    TEST(Locale, ReplacesDeprecatedCodes)
    {
        // Both parts are replaced independently, and equality compares the replaced codes.
        EXPECT_EQ(Locale(u"iw"_s, {}, u"BU"_s), Locale(u"he"_s, {}, u"MM"_s));
        EXPECT_EQ(Locale(u"mo"_s, {}, u"ZR"_s).toString(), u"ro_CD"_s);
        EXPECT_EQ(Locale(u"in"_s).languageCode(), u"id"_s);
        EXPECT_EQ(Locale(u"ji"_s).languageCode(), u"yi"_s);
        EXPECT_EQ(Locale(u"jw"_s).languageCode(), u"jv"_s);
        EXPECT_EQ(Locale(u"de"_s, {}, u"DD"_s).countryCode(), u"DE"_s);
        EXPECT_EQ(Locale(u"fr"_s, {}, u"FX"_s).countryCode(), u"FR"_s);
        EXPECT_EQ(Locale(u"pt"_s, {}, u"TP"_s).countryCode(), u"TL"_s);
        EXPECT_EQ(Locale(u"ar"_s, {}, u"YD"_s).countryCode(), u"YE"_s);
        // A retired three-letter code; a current one stays.
        EXPECT_EQ(Locale(u"aam"_s).languageCode(), u"aas"_s);
        EXPECT_EQ(Locale(u"fil"_s).languageCode(), u"fil"_s);
    }

    struct SettingCase
    {
        const char *setting;
        // Empty when the setting text cannot be read as a locale.
        std::optional<Locale> expected;
    };

    class LanguageSetting : public ::testing::TestWithParam<SettingCase>
    {
    };

    TEST_P(LanguageSetting, SplitsAtUnderscore)
    {
        const SettingCase &c = GetParam();
        EXPECT_EQ(Locale::fromSetting(QString::fromUtf8(c.setting)), c.expected) << c.setting;
    }

    // A setting has one to three parts. The middle of zh_Hant_TW is a script, while a lone second
    // part is told apart by its form: Hant is a script, CN a region. Four parts or an empty text
    // give no locale.
    INSTANTIATE_TEST_SUITE_P(Settings, LanguageSetting,
        ::testing::Values(SettingCase { "zh_Hant", Locale(u"zh"_s, u"Hant"_s) },
            SettingCase { "zh_CN", Locale(u"zh"_s, {}, u"CN"_s) }, SettingCase { "en", Locale(u"en"_s) },
            SettingCase { "zh_Hant_TW", Locale(u"zh"_s, u"Hant"_s, u"TW"_s) }, SettingCase { "a_b_c_d", std::nullopt },
            SettingCase { "", std::nullopt }));

    // Gives a test an environment in which none of the four locale variables is set, whatever the
    // machine running it uses.
    class SystemLocalesTest : public ::testing::Test
    {
    protected:
        static constexpr const char *kVariables[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };

        void SetUp() override
        {
            for (const char *name : kVariables) {
                m_saved.push_back(qgetenv(name));
                // qgetenv returns an empty array both for an unset variable and for one set to
                // nothing, so the difference is recorded separately. Both reads must come before
                // the variable is removed.
                m_wasSet.push_back(qEnvironmentVariableIsSet(name));
                qunsetenv(name);
            }
        }

        void TearDown() override
        {
            // The saved values were pushed in the order of kVariables, so one index serves the
            // three lists. A variable that was not set before is removed again, not left empty.
            for (std::size_t i = 0; i < std::size(kVariables); ++i) {
                if (m_wasSet[i])
                    qputenv(kVariables[i], m_saved[i]);
                else
                    qunsetenv(kVariables[i]);
            }
        }

    private:
        std::vector<QByteArray> m_saved;
        std::vector<bool> m_wasSet;
    };

    TEST_F(SystemLocalesTest, LanguageListComesFirstThenTheMessagesLocale)
    {
        // The list holds an empty entry and a repeated zh_TW, and both must disappear. What
        // remains keeps its order, and the locale from LANG follows at the end.
        qputenv("LANGUAGE", "zh_TW:en::zh_TW");
        qputenv("LANG", "fr_FR.UTF-8");
        const QList<Locale> expected
            = { Locale(u"zh"_s, u"Hant"_s, u"TW"_s), Locale(u"en"_s), Locale(u"fr"_s, {}, u"FR"_s) };
        EXPECT_EQ(SystemLocales::preferred(), expected);
    }

    TEST_F(SystemLocalesTest, TraditionalChineseRegionsGetTheirScript)
    {
        // TW, HK and MO imply the Hant script when the tag names none. An explicit script stays,
        // as in zh_Hans_TW, and CN, SG and plain zh gain nothing.
        qputenv("LANGUAGE", "zh_HK:zh_MO:zh_CN:zh_SG:zh:zh_Hans_TW");
        const QList<Locale> expected
            = { Locale(u"zh"_s, u"Hant"_s, u"HK"_s), Locale(u"zh"_s, u"Hant"_s, u"MO"_s), Locale(u"zh"_s, {}, u"CN"_s),
                  Locale(u"zh"_s, {}, u"SG"_s), Locale(u"zh"_s), Locale(u"zh"_s, u"Hans"_s, u"TW"_s) };
        EXPECT_EQ(SystemLocales::preferred(), expected);
        // Through the resolution the client's Traditional Chinese is chosen.
        qputenv("LANGUAGE", "zh_TW");
        // The added script decides the outcome: with zh_Hant_TW the resolution finds zh_Hant,
        // whereas a bare zh_TW would match by language and end at zh_CN.
        EXPECT_EQ(resolveLocale(SystemLocales::preferred(), AppLocalizationDelegate::supportedLocales()).toString(),
            u"zh_Hant"_s);
    }

    TEST_F(SystemLocalesTest, LcAllOverridesLcMessagesAndLang)
    {
        qputenv("LC_ALL", "ja_JP.UTF-8");
        qputenv("LC_MESSAGES", "ru_RU.UTF-8");
        qputenv("LANG", "en_US.UTF-8");
        // Only the strongest of the three variables counts: LC_ALL hides the other two, which are
        // not appended as further preferences.
        EXPECT_EQ(SystemLocales::preferred(), QList<Locale> { Locale(u"ja"_s, {}, u"JP"_s) });

        qunsetenv("LC_ALL");
        // The environment is read anew on this call. With LC_ALL gone, LC_MESSAGES still wins over
        // LANG.
        EXPECT_EQ(SystemLocales::preferred(), QList<Locale> { Locale(u"ru"_s, {}, u"RU"_s) });
    }

    TEST_F(SystemLocalesTest, CLocaleAndNothingSetGiveNoPreference)
    {
        // SetUp has removed the variables, so this is the case with nothing set. The C locale
        // below must look the same to the caller, leaving the choice to the resolution, which
        // gives en for an empty list.
        EXPECT_TRUE(SystemLocales::preferred().isEmpty());
        qputenv("LANG", "C.UTF-8");
        EXPECT_TRUE(SystemLocales::preferred().isEmpty());
    }
}
