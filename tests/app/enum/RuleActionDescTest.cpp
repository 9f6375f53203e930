/*
 * Loads the English localizations and compares the getDesc text of each rule action with the
 * en.json entry under its descKey, so a description wired to another key's message shows up.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "json/Json.h"

// Each rule type shows the catalog text of its own description key.
TEST(RuleActionDesc, EveryTypeShowsItsOwnDescription)
{
    std::ifstream file(MELVORA_CATALOG_DIR "/en.json");
    ASSERT_TRUE(file.is_open());
    const Json catalog = Json::parse(file);

    const AppLocalizations l10n = AppLocalizations::load(Locale(QStringLiteral("en")));
    for (const RuleAction action : enumValues<RuleAction>()) {
        const std::string key = descKey(action).toStdString();
        // Adds the key to any failure message inside the loop.
        SCOPED_TRACE(key);
        ASSERT_TRUE(catalog.contains(key));
        EXPECT_EQ(getDesc(action, l10n).toStdString(), catalog.at(key).get<std::string>());
    }
    EXPECT_EQ(
        getDesc(RuleAction::DOMAIN_REGEX, l10n), QStringLiteral("Wildcard match, only supports * and ? wildcards"));
}
