/*
 * Checks the helpers that turn differently spelled locale names into one form and find the catalog
 * to use for a name. They are tested as plain functions: the lookup learns which catalogs exist
 * from a predicate passed by the caller, so no catalog has to be loaded. When nothing fits, the
 * lookup returns an empty optional.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "l10n/LocaleNames.h"

using namespace Qt::StringLiterals;

namespace
{
    TEST(LocaleNames, Canonicalized)
    {
        // Hyphens become underscores and a region is put in upper case, so fil-ph gives fil_PH,
        // while the numeric region 419 and the script Hant keep their form. A name without a
        // separator, such as abcdef, passes through unchanged.
        const std::pair<QString, QString> cases[] = {
            { u"en"_s, u"en"_s },
            { u"und"_s, u"und"_s },
            { u"en_us"_s, u"en_US"_s },
            { u"en-US"_s, u"en_US"_s },
            { u"zh_CN"_s, u"zh_CN"_s },
            { u"zh_Hant"_s, u"zh_Hant"_s },
            { u"zh-Hant"_s, u"zh_Hant"_s },
            { u"fil-ph"_s, u"fil_PH"_s },
            { u"zh_Hant_TW"_s, u"zh_Hant_TW"_s },
            { u"es-419"_s, u"es_419"_s },
            { u"abcdef"_s, u"abcdef"_s },
        };
        for (const auto &[name, expected] : cases)
            EXPECT_EQ(LocaleNames::canonicalized(name), expected) << name.toStdString();
    }

    TEST(LocaleNames, LanguagePart)
    {
        EXPECT_EQ(LocaleNames::languagePart(u"en_US"_s), u"en"_s);
        EXPECT_EQ(LocaleNames::languagePart(u"ZH-Hant"_s), u"zh"_s);
        EXPECT_EQ(LocaleNames::languagePart(u"FIL"_s), u"fil"_s);
        // Four letters are too long for a language code here, so the text is returned as it came,
        // without lower-casing.
        EXPECT_EQ(LocaleNames::languagePart(u"Hant"_s), u"Hant"_s);
    }

    TEST(LocaleNames, VerifiedTriesTheCandidatesInOrder)
    {
        const QSet<QString> catalogs = { u"en"_s, u"ja"_s, u"ru"_s, u"zh_CN"_s, u"zh_Hant"_s };
        const auto exists = [&](const QString &name) { return catalogs.contains(name); };
        // The canonical name is tried before the bare language: en_US is not in the set, en is.
        // For zh_TW neither zh_TW nor zh exists, and zh_Hant_TW is not shortened to zh_Hant, so
        // both end without a result.
        EXPECT_EQ(LocaleNames::verified(u"en_US"_s, exists), u"en"_s);
        EXPECT_EQ(LocaleNames::verified(u"ja-JP"_s, exists), u"ja"_s);
        EXPECT_EQ(LocaleNames::verified(u"zh-cn"_s, exists), u"zh_CN"_s);
        EXPECT_EQ(LocaleNames::verified(u"zh_Hant"_s, exists), u"zh_Hant"_s);
        EXPECT_EQ(LocaleNames::verified(u"zh_TW"_s, exists), std::nullopt);
        EXPECT_EQ(LocaleNames::verified(u"zh_Hant_TW"_s, exists), std::nullopt);
        EXPECT_EQ(LocaleNames::verified(u"fr"_s, exists), std::nullopt);

        // Catalogs may still carry an older or related code: he_IL is served by iw, and no by nb.
        const QSet<QString> old = { u"iw"_s, u"nb"_s };
        const auto oldExists = [&](const QString &name) { return old.contains(name); };
        EXPECT_EQ(LocaleNames::verified(u"he_IL"_s, oldExists), u"iw"_s);
        EXPECT_EQ(LocaleNames::verified(u"no"_s, oldExists), u"nb"_s);

        // The literal name fallback is a candidate too, accepted here because the predicate
        // refuses the others.
        const auto onlyFallback = [](const QString &name) { return name == u"fallback"; };
        EXPECT_EQ(LocaleNames::verified(u"xx"_s, onlyFallback), u"fallback"_s);
    }
}
