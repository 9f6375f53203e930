/*
 * Runs urlFieldError over a table of texts and compares each result with the message that the
 * localizations give for the expected verdict. The fixture loads the English texts before each
 * case, and the test body turns the verdict into an optional message. Expected messages come from
 * the localization object itself, so their wording can change without touching the table.
 */
#include <gtest/gtest.h>

#include <optional>

#include "CaseNames.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Locale.h"
#include "widgets/UrlFieldError.h"

using namespace Qt::StringLiterals;

namespace
{
    enum class Verdict
    {
        fine,
        empty,
        notAnAddress,
    };

    struct UrlFieldCase
    {
        const char *name;
        QString text;
        Verdict verdict;
    };

    class UrlFieldErrorTest : public testing::TestWithParam<UrlFieldCase>
    {
    protected:
        void SetUp() override { AppLocalizations::load(Locale(u"en"_s)); }
    };

    TEST_P(UrlFieldErrorTest, namesTheFieldInWhatIsWrong)
    {
        const UrlFieldCase &c = GetParam();
        const AppLocalizations texts = AppLocalizations::current();
        const QString label = u"Test URL"_s;
        // Stays unset for Verdict::fine, so the comparison then demands that the function returns
        // no message at all.
        std::optional<QString> expected;
        if (c.verdict == Verdict::empty)
            expected = texts.emptyTip(label);
        else if (c.verdict == Verdict::notAnAddress)
            expected = texts.urlTip(label);
        EXPECT_EQ(urlFieldError(c.text, label), expected);
        // An accepted text has no message to look into, and dereferencing the unset optional would
        // be undefined.
        if (expected) {
            EXPECT_TRUE(expected->contains(label));
        }
    }

    INSTANTIATE_TEST_SUITE_P(All, UrlFieldErrorTest,
        testing::Values(UrlFieldCase { "empty", QString(), Verdict::empty },
            UrlFieldCase { "words", u"not an address"_s, Verdict::notAnAddress },
            UrlFieldCase { "noHost", u"https://"_s, Verdict::notAnAddress },
            UrlFieldCase { "otherScheme", u"file:///etc/hosts"_s, Verdict::notAnAddress },
            UrlFieldCase { "https", u"https://www.example.com/generate_204"_s, Verdict::fine },
            UrlFieldCase { "http", u"http://192.168.1.1:8080"_s, Verdict::fine }),
        CaseName());
}
