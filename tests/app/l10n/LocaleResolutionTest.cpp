/*
 * Checks which supported locale is chosen for a user's ordered list of preferred ones. A case
 * gives raw system tags, which are parsed into Locale objects and resolved against the delegate's
 * own list, so changing the supported locales can change the expected results here.
 */
#include <gtest/gtest.h>

#include "l10n/AppLocalizationDelegate.h"
#include "l10n/LocaleResolution.h"

using namespace Qt::StringLiterals;

namespace
{
    struct ResolutionCase
    {
        std::vector<const char *> preferred; // raw system tags
        const char *expected;
    };

    // Makes a failure report show the tags and the expected locale; GoogleTest finds it through
    // the namespace of ResolutionCase.
    void PrintTo(const ResolutionCase &c, std::ostream *os)
    {
        *os << "[";
        for (const char *tag : c.preferred)
            *os << tag << " ";
        *os << "] -> " << c.expected;
    }

    class Resolution : public ::testing::TestWithParam<ResolutionCase>
    {
    };

    TEST_P(Resolution, PicksTheSupportedLocale)
    {
        QList<Locale> preferred;
        // The parsed optional is dereferenced unchecked, so the table may hold only tags that
        // parse; C or POSIX would not.
        for (const char *tag : GetParam().preferred)
            preferred += *Locale::fromSystemTag(QString::fromUtf8(tag));
        const Locale resolved = resolveLocale(preferred, AppLocalizationDelegate::supportedLocales());
        EXPECT_EQ(resolved.toString(), QString::fromUtf8(GetParam().expected));
    }

    // A language-only match for the first preference wins at once: ru_UA before en gives ru. It
    // waits if the next preference has the same language, so zh_SG before zh-Hant gives zh_Hant.
    // Further down the list it yields to a later exact match, as with fr, zh_TW, ja. A region
    // alone counts last: fr_CN leads to zh_CN. With no match or an empty list the result is en.
    INSTANTIATE_TEST_SUITE_P(SupportedLocales, Resolution,
        ::testing::Values(ResolutionCase { { "zh-Hant-TW" }, "zh_Hant" }, ResolutionCase { { "zh_TW.UTF-8" }, "zh_CN" },
            ResolutionCase { { "zh-Hans-CN" }, "zh_CN" }, ResolutionCase { { "zh-Hans" }, "zh_CN" },
            ResolutionCase { { "zh" }, "zh_CN" }, ResolutionCase { { "zh-Hant-HK" }, "zh_Hant" },
            ResolutionCase { { "fr", "ja" }, "ja" }, ResolutionCase { { "zh_SG", "zh-Hant" }, "zh_Hant" },
            ResolutionCase { { "zh_SG", "fr" }, "zh_CN" }, ResolutionCase { { "fr", "zh_TW", "ja" }, "ja" },
            ResolutionCase { { "fr", "zh_TW", "de" }, "zh_CN" }, ResolutionCase { { "en_US.UTF-8" }, "en" },
            ResolutionCase { { "ja_JP" }, "ja" }, ResolutionCase { { "ru_UA", "en" }, "ru" },
            ResolutionCase { { "fr" }, "en" }, ResolutionCase { { "de_DE", "fr_CN" }, "zh_CN" },
            ResolutionCase { { "und" }, "en" }, ResolutionCase { {}, "en" }));
}
