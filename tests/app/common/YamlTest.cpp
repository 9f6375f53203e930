/*
 * Checks the YAML writer from two sides: its exact output for given values, and whether yaml-cpp
 * or yamlTextToJson reads that output back as the same content. Most values come from JSON text
 * through yamlSample. Tables cover scalars, containers, blocks of text and keys; the last tests
 * cover a larger mixed value and encodeEntries, which takes pointers to values instead of one map.
 */
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include <string>

#include "YamlReadBack.h"
#include "common/Yaml.h"

namespace
{
    struct YamlCase
    {
        const char *name;
        Json value;
        std::string expected;
    };

    Json yamlSample(const char *json)
    {
        return Json::parse(json);
    }
}

// Whole numbers must not pass through a double on the way: 2^60 + 1 would be rounded to 2^60
// there, and 2^64 - 1 also needs an unsigned type.
TEST(YamlWriter, WritesTheExactForm)
{
    const YamlCase cases[] = {
        { "scalars",
            yamlSample(R"({"a": true, "b": "true", "c": 8080, "d": "8080", "e": null, "f": "", "g": -3, "h": 1.5})"),
            "a: true\nb: \"true\"\nc: 8080\nd: \"8080\"\ne: null\nf: \"\"\ng: -3\nh: 1.5\n" },
        { "nested", yamlSample(R"({"dns": {"enable": true, "nameserver": ["1.1.1.1", "system://"]}})"),
            "dns:\n  enable: true\n  nameserver:\n    - \"1.1.1.1\"\n    - \"system://\"\n" },
        { "list of maps", yamlSample(R"({"proxies": [{"name": "a", "port": 1}, {"name": "b"}]})"),
            "proxies:\n  - name: \"a\"\n    port: 1\n  - name: \"b\"\n" },
        { "list of lists", yamlSample(R"([[1, 2], [], {}])"), "- - 1\n  - 2\n- []\n- {}\n" },
        { "empty containers", yamlSample(R"({"m": {}, "l": [], "n": [{}]})"), "m: {}\nl: []\nn:\n  - {}\n" },
        { "empty document map", Json::object(), "{}\n" },
        { "empty document list", Json::array(), "[]\n" },
        { "scalar document", Json("x"), "\"x\"\n" },
        { "escapes", yamlSample(R"({"a": "say \"hi\" \\ there", "b": "tab\there", "c": "bell\u0007", "d": "cr\r"})"),
            "a: \"say \\\"hi\\\" \\\\ there\"\nb: \"tab\there\"\nc: \"bell\\x07\"\nd: \"cr\\r\"\n" },
        { "unicode", yamlSample(R"({"名前": "🛡 自动选择", "ключ": "é"})"),
            "名前: \"🛡 自动选择\"\nключ: \"é\"\n" },
        { "literal block with final break", yamlSample(R"({"script": "line 1\n  line 2\n"})"),
            "script: |\n  line 1\n    line 2\n" },
        { "literal block without final break", yamlSample(R"({"s": "a\n\nb"})"), "s: |-\n  a\n\n  b\n" },
        { "literal block in a list", yamlSample(R"({"l": ["x\ny"]})"), "l:\n  - |-\n    x\n    y\n" },
        { "multi-line text that a block cannot hold",
            yamlSample(R"({"a": " lead\nx", "b": "x\n\n", "c": "a\n\u0001"})"),
            "a: \" lead\\nx\"\nb: \"x\\n\\n\"\nc: \"a\\n\\x01\"\n" },
        { "big integers stay exact", yamlSample(R"({"id": 1152921504606846977, "u": 18446744073709551615})"),
            "id: 1152921504606846977\nu: 18446744073709551615\n" },
        { "whole float keeps its point", yamlSample(R"({"f": 2.0})"), "f: 2.0\n" },
    };
    for (const YamlCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Yaml::encode(c.value), c.expected);
    }
}

TEST(YamlWriter, QuotesOnlyTheKeysThatNeedIt)
{
    struct KeyCase
    {
        std::string key;
        bool quoted;
    };
    // A sign matters by its place: a:b and a#b stay bare, but a colon before a blank or at the
    // end, or a hash after a blank, would end the key. Keys that read as a number, a truth value
    // or null are quoted, and so is <<, the merge key.
    const KeyCase cases[] = {
        { "yes", false },
        { "no", false },
        { "mixed-port", false },
        { "a:b", false },
        { "a#b", false },
        { "-x", false },
        { "x-", false },
        { "名前", false },
        { "http://a", false },
        { "", true },
        { "true", true },
        { "false", true },
        { "null", true },
        { "~", true },
        { "?", true },
        { ":", true },
        { "-", true },
        { "8080", true },
        { "-1.5", true },
        { "a: b", true },
        { "a:", true },
        { "a:  ", true },
        { " a", true },
        { "a ", true },
        { "a\nb", true },
        { "- x", true },
        { "? x", true },
        { "a #b", true },
        { "{a", true },
        { "}a", true },
        { "[a", true },
        { "]a", true },
        { ">a", true },
        { ",a", true },
        { "&a", true },
        { "*a", true },
        { "#a", true },
        { "|a", true },
        { "@a", true },
        { "%a", true },
        // Bare, these would read back as something else than the same text.
        { "!a", true },
        { "'a", true },
        { "\"a", true },
        { "True", true },
        { "0x1F", true },
        { "1e5", true },
        { ".inf", true },
        { "<<", true },
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.key);
        // Asked apart from encode, so the predicate and the written form have to agree.
        EXPECT_EQ(Yaml::keyNeedsQuotes(c.key), c.quoted);
        Json map = Json::object();
        map[c.key] = 1;
        const std::string text = Yaml::encode(map);
        // The map has one key, so the text starts with that key and its first character tells the
        // form.
        if (c.quoted)
            EXPECT_EQ(text.front(), '"') << text;
        else
            EXPECT_EQ(text, c.key + ": 1\n");
        // Whatever the form, the key reads back as itself.
        const YAML::Node node = YAML::Load(text);
        ASSERT_TRUE(node.IsMap()) << text;
        EXPECT_EQ(node.begin()->first.Scalar(), c.key) << text;
    }
}

TEST(YamlWriter, ReadsBackAsTheSameValue)
{
    const Json value = yamlSample(R"({
        "mixed-port": 27890, "allow-lan": false, "mode": "rule", "yes": "no", "8080": "8080",
        "dns": {"enable": true, "nameserver-policy": {"+.example.com": ["1.1.1.1", "8.8.8.8"]}, "fallback": []},
        "rules": ["DOMAIN,a.com,DIRECT", "MATCH,Proxy"],
        "script": "function main(c) {\n  return c;\n}\n",
        "weird": {"a: b": "x\\y", "": "empty", "- z": {"k": null}},
        "nested": [[{"a": [1, 2.5, "3"]}]]
    })");
    const std::string text = Yaml::encode(value);
    // The comparison tells types apart: the text "3" must not come back as the number 3.
    EXPECT_EQ(yamlTextToJson(text), value) << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST(YamlWriter, EncodesBorrowedEntriesInTheirOrder)
{
    // The entries point at these values, so both must live until encodeEntries returns.
    const Json rules = Json::array({ "MATCH,DIRECT" });
    const Json port = 7890;
    EXPECT_EQ(
        Yaml::encodeEntries({ { "port", &port }, { "rules", &rules } }), "port: 7890\nrules:\n  - \"MATCH,DIRECT\"\n");
    EXPECT_EQ(Yaml::encodeEntries({}), "{}\n");
}
