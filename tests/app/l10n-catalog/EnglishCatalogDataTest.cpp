/*
 * Parses en.json directly, without the app's lookup code, and pins how many messages it holds by
 * value shape and by key prefix. Both tests share one parsed copy, so adding or removing a message
 * means updating the expected counts.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace
{

    const nlohmann::ordered_json &englishData()
    {
        // Parsed on first use; an unreadable file makes parse throw, which fails the test.
        static const nlohmann::ordered_json data = [] {
            std::ifstream in(std::string(MELVORA_L10N_CATALOGS_DIR) + "/en.json", std::ios::binary);
            return nlohmann::ordered_json::parse(in);
        }();
        return data;
    }

} // namespace

TEST(EnglishCatalogData, HoldsTheSimpleParameterAndPluralMessages)
{
    const auto &data = englishData();
    int simple = 0;
    int withParams = 0;
    int plural = 0;
    for (const auto &[key, value] : data.items()) {
        if (value.is_string()) {
            ++simple;
            continue;
        }
        // Plural messages are counted inside this group: 963 + 109 = 1072, with the 7 among the
        // 109.
        ++withParams;
        if (value.contains("plural"))
            ++plural;
    }
    EXPECT_EQ(data.size(), 1072u);
    EXPECT_EQ(simple, 963);
    EXPECT_EQ(withParams, 109);
    EXPECT_EQ(plural, 7);
}

TEST(EnglishCatalogData, KeysFollowTheNamingForms)
{
    const std::regex identifier("[a-z][A-Za-z0-9]*");
    const std::regex family("(action|restoreStrategy)_[a-z][A-Za-z0-9]*");
    std::map<std::string, int> forms;
    int markedWith = 0;
    for (const auto &[key, value] : englishData().items()) {
        EXPECT_TRUE(std::regex_match(key, identifier) || std::regex_match(key, family)) << key;
        // The capital after the prefix decides: "mvNavHome" counts as mv, while "melody" would be
        // plain.
        if (key.size() > 2 && key.rfind("mv", 0) == 0 && std::isupper(static_cast<unsigned char>(key[2])))
            ++forms["mv"];
        else if (key.size() > 3 && key.rfind("mel", 0) == 0 && std::isupper(static_cast<unsigned char>(key[3])))
            ++forms["mel"];
        else
            ++forms["plain"];
        // The rule runs one way: 34 keys carry the suffix, yet 109 messages take parameters.
        if (key.ends_with("With")) {
            ++markedWith;
            EXPECT_TRUE(value.is_object()) << key << " is marked as taking parameters";
        }
    }
    EXPECT_EQ(forms["plain"], 460);
    EXPECT_EQ(forms["mv"], 608);
    EXPECT_EQ(forms["mel"], 4);
    EXPECT_EQ(markedWith, 34);
}
