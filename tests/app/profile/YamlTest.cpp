/*
 * Checks the YAML writer in two ways: against exact expected texts, and by parsing its output
 * again and comparing the result with the value that went in. The tables pair a Json value or a
 * key with the form it must take, covering scalars, blocks, quoting and long keys. Exact text pins
 * the layout, while reading back shows that the layout still means the same. The strictest test
 * sends each text through both parsers of YamlReaders, which also refuse plain keys that some YAML
 * version would type.
 */
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include <string>

#include "YamlReadBack.h"
#include "YamlReaders.h"
#include "profile/Yaml.h"

namespace
{
    // One row of a table: a label for failure messages, the value to write, and the complete text
    // expected, including the final line break.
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
        { "empty containers", yamlSample(R"({"m": {}, "l": [], "n": [{}]})"), "m: {}\nl: []\n\"n\":\n  - {}\n" },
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
        // Labels a failure with its row, since all rows share the same assertion line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Yaml::encode(c.value), c.expected);
    }
}

// Each key is checked three times: by the quoting decision itself, by the text the encoder really
// writes, and by what yaml-cpp makes of that text.
TEST(YamlWriter, QuotesOnlyTheKeysThatNeedIt)
{
    // quoted is the expected answer of keyNeedsQuotes for the key.
    struct KeyCase
    {
        std::string key;
        bool quoted;
    };
    const KeyCase cases[] = {
        { "mixed-port", false },
        { "+.example.com", false },
        { "geosite:cn", false },
        { "10.0.0.0/8", false },
        { "2001:db8::/32", false },
        { "a---", false },
        { "a...", false },
        { "1a-b.example.com", false },
        { "2024-report", false },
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
        // What YAML 1.1 readers type as booleans, numbers, dates and values.
        { "yes", true },
        { "no", true },
        { "on", true },
        { "Off", true },
        { "y", true },
        { "N", true },
        { "=", true },
        { "0b1", true },
        { "1_0", true },
        { "010", true },
        { "1:20", true },
        { "-1:20.5", true },
        { "1.1.1.1", true },
        { ".", true },
        { "2001-12-14", true },
        { "2001-12-14t21:59:43.10-05:00", true },
        { "2001-12-14 21:59:43.10 -5", true },
        // Document markers at the start of a line.
        { "---", true },
        { "--- a", true },
        { "...", true },
        { "... a", true },
        // Characters readers break lines at, drop or refuse.
        { "a\u2028b", true },
        { "a\u2029b", true },
        { "\ufeffa", true },
        { "a\ufffe", true },
        { "a\uffff", true },
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Yaml::keyNeedsQuotes(c.key), c.quoted);
        // With a single entry the key opens the document, which is the place where "---" would be
        // a marker and a byte-order mark would be taken as part of the encoding.
        Json map = Json::object();
        map[c.key] = 1;
        const std::string text = Yaml::encode(map);
        // None of these keys is long enough for the "? " form, so a quoted key has its quote as
        // the very first character. For a bare key the whole text is known and compared.
        if (c.quoted)
            EXPECT_EQ(text.front(), '"') << text;
        else
            EXPECT_EQ(text, c.key + ": 1\n");
        // Whatever the form, the key reads back as itself.
        const YAML::Node node = YAML::Load(text);
        // Fatal, because the next line dereferences the first entry. A failure here also ends the
        // loop, so later keys are not tried.
        ASSERT_TRUE(node.IsMap()) << text;
        // Scalar() gives the characters of the key without its type. A bare "yes" would pass this
        // check too; the type question is covered by ReadsBackThroughBothReaders.
        EXPECT_EQ(node.begin()->first.Scalar(), c.key) << text;
    }
}

// One settings-like document that mixes the forms: texts that look like numbers or booleans, an
// empty key, keys with YAML punctuation, a block text, empty and nested lists.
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
    // The comparison is on values, so "8080" has to come back as text and 2.5 as a number.
    EXPECT_EQ(yamlTextToJson(text), value) << text;
    EXPECT_EQ(text.back(), '\n');
}

namespace
{
    /// Fifty nameserver-policy domains in one key, as the DNS settings take them.
    std::string longPolicyKey()
    {
        std::string key;
        // Builds "+.site0.example.com,+.site1.example.com,..." with no leading comma. The result
        // is 10 * 19 + 40 * 20 + 49 = 1039 characters, just past the 1024 that a key on one line
        // may have.
        for (int i = 0; i < 50; ++i)
            key += (i ? "," : "") + std::string("+.site") + std::to_string(i) + ".example.com";
        return key;
    }
}

// For every row the exact text is checked first, then both parsers must give back the original
// value. Comparing each parser with the value, and not with the other parser, keeps a misreading
// they share from passing.
TEST(YamlWriter, ReadsBackThroughBothReaders)
{
    // The smallest documents the random round trips found unreadable, and the
    // long keys of the DNS and hosts settings.
    const std::string longKey(1025, 'k');
    // A key of 1024 bytes still fits on one line and one of 1025 moves to the "? key" form with
    // ":" on the next line. The limit is counted in bytes: 1021 letters plus a four-byte character
    // are 1022 characters but 1025 bytes, and take the long form. Maps and lists under such a key
    // start on the line below the colon, indented by two, while scalars and block headers stay
    // beside it. In a list item, the keys that follow line up with the "?".
    const YamlCase cases[] = {
        { "U+FFFE in a key", Json { { "\ufffe", 0 } }, "\"\\uFFFE\": 0\n" },
        { "U+FFFF in a value", Json { { "", "\uffff" } }, "\"\": \"\\uFFFF\"\n" },
        { "line separator as a key", Json { { "\u2028", 0 } }, "\"\\u2028\": 0\n" },
        { "paragraph separator in a value", Json { { "", " \u2029" } }, "\"\": \" \\u2029\"\n" },
        { "line separator in a multi-line text", Json::array({ "\n\u2028" }), "- \"\\n\\u2028\"\n" },
        { "paragraph separator before a document end", Json::array({ "\u2029... " }), "- \"\\u2029... \"\n" },
        { "byte-order mark as a key", Json { { "\ufeff", 0 } }, "\"\\uFEFF\": 0\n" },
        { "byte-order mark inside a value", Json { { "a", "x\ufeff" } }, "a: \"x\\uFEFF\"\n" },
        { "document start as a key", Json { { "--- e", 0 } }, "\"--- e\": 0\n" },
        { "document end as a key", Json { { "... e", 0 } }, "\"... e\": 0\n" },
        { "YAML 1.1 boolean key", Json { { "y", 0 } }, "\"y\": 0\n" },
        { "YAML 1.1 binary key", Json { { "0b1", 0 } }, "\"0b1\": 0\n" },
        { "YAML 1.1 base-60 key", Json { { "1:0", 0 } }, "\"1:0\": 0\n" },
        { "YAML 1.1 integer with a separator", Json { { "1_", 0 } }, "\"1_\": 0\n" },
        { "YAML 1.1 float key", Json { { ".", 0 } }, "\".\": 0\n" },
        { "YAML 1.1 value key", Json { { "=", 0 } }, "\"=\": 0\n" },
        { "YAML 1.1 date key", Json { { "2001-12-14", 0 } }, "\"2001-12-14\": 0\n" },
        { "YAML 1.1 timestamp key", Json { { "2001-2-4t1:59:43-5:00", 0 } }, "\"2001-2-4t1:59:43-5:00\": 0\n" },
        { "key of 1025 characters", Json { { longKey, true } }, "? " + longKey + "\n: true\n" },
        { "key of 1024 characters", Json { { std::string(1024, 'k'), true } }, std::string(1024, 'k') + ": true\n" },
        { "key of 1021 characters and four bytes more", Json { { std::string(1021, 'k') + "🛡", 0 } },
            "? " + std::string(1021, 'k') + "🛡\n: 0\n" },
        { "quoted long key", Json { { longKey + ": x", 1 } }, "? \"" + longKey + ": x\"\n: 1\n" },
        { "long key over a map and a list", Json { { longKey, Json { { "a", Json::array({ 1, "x\ny" }) } } } },
            "? " + longKey + "\n:\n  a:\n    - 1\n    - |-\n      x\n      y\n" },
        { "long key first in a list item", Json::array({ Json { { longKey, 1 }, { "b", 2 } } }),
            "- ? " + longKey + "\n  : 1\n  b: 2\n" },
        { "long key with a block text", Json { { "m", Json { { longKey, "a\nb\n" } } } },
            "m:\n  ? " + longKey + "\n  : |\n    a\n    b\n" },
        { "nameserver policy of fifty domains",
            Json {
                { "dns", Json { { "nameserver-policy", Json { { longPolicyKey(), Json::array({ "1.1.1.1" }) } } } } } },
            "dns:\n  nameserver-policy:\n    ? " + longPolicyKey() + "\n    :\n      - \"1.1.1.1\"\n" },
    };
    for (const YamlCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Yaml::encode(c.value);
        // Not fatal, so a changed layout still goes on to show whether the text can be read.
        EXPECT_EQ(text, c.expected);
        const auto withYamlCpp = YamlReaders::readWithYamlCpp(text);
        // Fatal, since the next line dereferences the result. The message calls error() only when
        // the assertion fails, that is, when an error is present.
        ASSERT_TRUE(withYamlCpp.has_value()) << withYamlCpp.error() << "\n" << text;
        EXPECT_EQ(*withYamlCpp, c.value) << text;
        const auto withLibyaml = YamlReaders::readWithLibyaml(text);
        ASSERT_TRUE(withLibyaml.has_value()) << withLibyaml.error() << "\n" << text;
        EXPECT_EQ(*withLibyaml, c.value) << text;
    }
}

// Entries are passed as pointers to values the caller keeps, so a document can be put together
// from separate parts without first building one map.
TEST(YamlWriter, EncodesBorrowedEntriesInTheirOrder)
{
    const Json rules = Json::array({ "MATCH,DIRECT" });
    // Named variables are needed because the entries hold their addresses, which have to stay
    // valid through the call.
    const Json port = 7890;
    EXPECT_EQ(
        Yaml::encodeEntries({ { "port", &port }, { "rules", &rules } }), "port: 7890\nrules:\n  - \"MATCH,DIRECT\"\n");
    // No entries give the same text as an empty map in the first test, not an empty string.
    EXPECT_EQ(Yaml::encodeEntries({}), "{}\n");
}
