/*
 * Pins down how a comma-separated rule line becomes a Rule and how that record goes back to text
 * and JSON. One table drives a parameterized test that compares the parsed fields and the printed
 * form, and a second lists lines that must give an error. Another test runs from record to text
 * and back, which works for records whose printed form loses nothing. The rest cover drawn ids,
 * the placeholder record, order keys and equality with hashing.
 */
#include "models/Rule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSet>

#include "FreshIds.h"
#include "TestPrinters.h"
#include "json/Json.h"
#include <ostream>

using namespace Qt::StringLiterals;

namespace
{
    using Text = std::optional<QString>;

    // Rows fill this struct by position, and the four optional texts and the two flags sit side by
    // side. Swapping two of the same type still compiles and silently checks the wrong field.
    struct ParseCase
    {
        QString line;
        RuleAction action;
        // Unset and empty are different expectations: RULE-SET rows expect no content, while the
        // blank part in "DOMAIN, ,DIRECT" expects empty text.
        Text content;
        Text target;
        Text provider;
        Text subRule;
        bool noResolve;
        bool src;
        // The normalized line, which may differ from the input: "FOO,a.com,DIRECT" is expected
        // back as "DOMAIN,a.com,DIRECT".
        QString rawValue;
    };

    // Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
    // ParseCase.
    void PrintTo(const ParseCase &c, std::ostream *out)
    {
        *out << c.line.toStdString();
    }

    class RuleParseTest : public testing::TestWithParam<ParseCase>
    {
    };

    TEST_P(RuleParseTest, ReadsTheLineAndPrintsItBack)
    {
        const ParseCase &c = GetParam();
        const auto rule = Rule::parse(c.line, RuleId(42));
        // Stops here on failure because the checks below dereference the result. The streamed text
        // is evaluated just when the assertion fails, when there is an error to read.
        ASSERT_TRUE(rule.has_value()) << rule.error().toStdString();
        EXPECT_EQ(rule->id, RuleId(42));
        EXPECT_EQ(rule->ruleAction, c.action);
        EXPECT_EQ(rule->content, c.content);
        EXPECT_EQ(rule->ruleTarget, c.target);
        EXPECT_EQ(rule->ruleProvider, c.provider);
        EXPECT_EQ(rule->subRule, c.subRule);
        EXPECT_EQ(rule->noResolve, c.noResolve);
        EXPECT_EQ(rule->src, c.src);
        EXPECT_EQ(rule->order, std::nullopt);
        EXPECT_EQ(rule->rawValue(), c.rawValue);
    }

    const Text none = std::nullopt;

    // With option words and empty parts taken out, the first part is the action, the second the
    // content and the last the target. RULE-SET puts its second part in ruleProvider and SUB-RULE
    // its last in subRule. One part after the action is both second and last, so
    // "PROCESS-NAME,curl,no-resolve" gives curl twice, while MATCH prints it once. Balanced
    // parentheses hold their commas together as one part. Unknown or lower-case actions become
    // DOMAIN. Padding matters for options: " no-resolve" after GEOIP sets no flag, yet does not
    // become the target.
    INSTANTIATE_TEST_SUITE_P(Lines, RuleParseTest,
        testing::Values(ParseCase { u"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"_s, RuleAction::IP_CIDR, u"10.0.0.0/8"_s,
                            u"DIRECT"_s, none, none, true, false, u"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"_s },
            // Options print in a fixed order whatever order they came in.
            ParseCase { u"IP-CIDR6,::1/128,Proxy,no-resolve,src"_s, RuleAction::IP_CIDR6, u"::1/128"_s, u"Proxy"_s,
                none, none, true, true, u"IP-CIDR6,::1/128,Proxy,src,no-resolve"_s },
            // Types without options read them but never print them.
            ParseCase { u"DOMAIN-SUFFIX,google.com,Proxy,no-resolve"_s, RuleAction::DOMAIN_SUFFIX, u"google.com"_s,
                u"Proxy"_s, none, none, true, false, u"DOMAIN-SUFFIX,google.com,Proxy"_s },
            ParseCase { u"RULE-SET,ads,REJECT"_s, RuleAction::RULE_SET, none, u"REJECT"_s, u"ads"_s, none, false, false,
                u"RULE-SET,ads,REJECT"_s },
            ParseCase { u"RULE-SET,cn,DIRECT,src"_s, RuleAction::RULE_SET, none, u"DIRECT"_s, u"cn"_s, none, false,
                true, u"RULE-SET,cn,DIRECT,src"_s },
            ParseCase {
                u"SUB-RULE,a,b"_s, RuleAction::SUB_RULE, u"a"_s, none, none, u"b"_s, false, false, u"SUB-RULE,a,b"_s },
            ParseCase { u"SUB-RULE,(NETWORK,UDP),udp-rules"_s, RuleAction::SUB_RULE, u"(NETWORK,UDP)"_s, none, none,
                u"udp-rules"_s, false, false, u"SUB-RULE,(NETWORK,UDP),udp-rules"_s },
            ParseCase { u"AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT"_s, RuleAction::AND,
                u"((DOMAIN,a.com),(NETWORK,UDP))"_s, u"REJECT"_s, none, none, false, false,
                u"AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT"_s },
            ParseCase { u"OR,((DST-PORT,443),(NOT,((DOMAIN, x.org)))),Proxy,no-resolve"_s, RuleAction::OR,
                u"((DST-PORT,443),(NOT,((DOMAIN, x.org))))"_s, u"Proxy"_s, none, none, true, false,
                u"OR,((DST-PORT,443),(NOT,((DOMAIN, x.org)))),Proxy"_s },
            // Unbalanced parentheses carry no structure: every comma splits.
            ParseCase { u"DOMAIN,a(b.com,DIRECT"_s, RuleAction::DOMAIN, u"a(b.com"_s, u"DIRECT"_s, none, none, false,
                false, u"DOMAIN,a(b.com,DIRECT"_s },
            ParseCase { u"domain-suffix,a.com,DIRECT"_s, RuleAction::DOMAIN, u"a.com"_s, u"DIRECT"_s, none, none, false,
                false, u"DOMAIN,a.com,DIRECT"_s },
            ParseCase { u"FOO,a.com,DIRECT"_s, RuleAction::DOMAIN, u"a.com"_s, u"DIRECT"_s, none, none, false, false,
                u"DOMAIN,a.com,DIRECT"_s },
            ParseCase { u" DOMAIN-KEYWORD , ads ,,DIRECT "_s, RuleAction::DOMAIN_KEYWORD, u"ads"_s, u"DIRECT"_s, none,
                none, false, false, u"DOMAIN-KEYWORD,ads,DIRECT"_s },
            ParseCase { u"GEOIP,CN,DIRECT, no-resolve"_s, RuleAction::GEOIP, u"CN"_s, u"DIRECT"_s, none, none, false,
                false, u"GEOIP,CN,DIRECT"_s },
            ParseCase { u"DOMAIN-SUFFIX,src.example.com,DIRECT"_s, RuleAction::DOMAIN_SUFFIX, u"src.example.com"_s,
                u"DIRECT"_s, none, none, false, false, u"DOMAIN-SUFFIX,src.example.com,DIRECT"_s },
            // Option words are options wherever they stand, never content or target.
            ParseCase { u"IP-CIDR,no-resolve,10.0.0.0/8,DIRECT"_s, RuleAction::IP_CIDR, u"10.0.0.0/8"_s, u"DIRECT"_s,
                none, none, true, false, u"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"_s },
            ParseCase { u"SRC-IP-CIDR,src,192.168.0.0/16,no-resolve,Proxy"_s, RuleAction::SRC_IP_CIDR,
                u"192.168.0.0/16"_s, u"Proxy"_s, none, none, true, true, u"SRC-IP-CIDR,192.168.0.0/16,Proxy"_s },
            ParseCase { u"DOMAIN-KEYWORD,src,DIRECT"_s, RuleAction::DOMAIN_KEYWORD, u"DIRECT"_s, u"DIRECT"_s, none,
                none, false, true, u"DOMAIN-KEYWORD,DIRECT,DIRECT"_s },
            ParseCase { u"PROCESS-NAME,curl,no-resolve"_s, RuleAction::PROCESS_NAME, u"curl"_s, u"curl"_s, none, none,
                true, false, u"PROCESS-NAME,curl,curl"_s },
            ParseCase { u"MATCH,DIRECT"_s, RuleAction::MATCH, u"DIRECT"_s, u"DIRECT"_s, none, none, false, false,
                u"MATCH,DIRECT"_s },
            // Parts between the second and the last are not kept.
            ParseCase { u"IP-SUFFIX,8.8.8.8/24,extra,Proxy"_s, RuleAction::IP_SUFFIX, u"8.8.8.8/24"_s, u"Proxy"_s, none,
                none, false, false, u"IP-SUFFIX,8.8.8.8/24,Proxy"_s },
            ParseCase { u"DOMAIN, ,DIRECT"_s, RuleAction::DOMAIN, u""_s, u"DIRECT"_s, none, none, false, false,
                u"DOMAIN,,DIRECT"_s }));

    // Empty text is accepted, unlike a single space or lone commas, which the failure table
    // rejects.
    TEST(RuleTest, EmptyLineIsTheDirectDomainRule)
    {
        const auto rule = Rule::parse(QString(), RuleId(7));
        ASSERT_TRUE(rule.has_value());
        Rule expected = Rule::init();
        expected.id = RuleId(7);
        EXPECT_EQ(*rule, expected);
    }

    class RuleParseFailureTest : public testing::TestWithParam<QString>
    {
    };

    TEST_P(RuleParseFailureTest, GivesNoRule)
    {
        const auto rule = Rule::parse(GetParam(), RuleId(1));
        ASSERT_FALSE(rule.has_value()) << rule->toString().toStdString();
        EXPECT_EQ(rule.error(), u"Invalid rule line: "_s + GetParam());
    }

    // A rule needs an action and at least one more part that is not an option word.
    // "DOMAIN,no-resolve" is left with DOMAIN alone, "src,no-resolve" with nothing, and "MATCH,
    // no-resolve" fails too because the padded option word does not count as a target.
    INSTANTIATE_TEST_SUITE_P(Lines, RuleParseFailureTest,
        testing::Values(u"MATCH"_s, u",,,"_s, u" "_s, u"DOMAIN,"_s, u" , src"_s, u"src,no-resolve"_s,
            u",,no-resolve,"_s, u"DOMAIN,no-resolve"_s, u"GEOIP,src,no-resolve"_s, u"MATCH, no-resolve"_s));

    TEST(RuleTest, ParseWithoutIdDrawsFreshIds)
    {
        const auto first = Rule::parse(u"DOMAIN,a.com,DIRECT"_s, freshIds());
        const auto second = Rule::parse(u"DOMAIN,a.com,DIRECT"_s, freshIds());
        ASSERT_TRUE(first && second);
        // Drawn ids are above zero, which keeps them apart from the -1 of Rule::init().
        EXPECT_GT(first->id, RuleId(0));
        EXPECT_GT(second->id, first->id);
        // The id takes part in equality, so two rules read from the same line are still different
        // records.
        EXPECT_NE(*first, *second);
    }

    TEST(RuleTest, WrittenRulesReadBackToTheSameRecord)
    {
        const auto make
            = [](RuleAction action, Text content, Text target, Text provider, Text subRule, bool noResolve, bool src) {
                  Rule rule;
                  // The text holds no id, so the loop below must hand this one back to parse for
                  // the records to compare equal.
                  rule.id = RuleId(9);
                  rule.ruleAction = action;
                  rule.content = std::move(content);
                  rule.ruleTarget = std::move(target);
                  rule.ruleProvider = std::move(provider);
                  rule.subRule = std::move(subRule);
                  rule.noResolve = noResolve;
                  rule.src = src;
                  return rule;
              };
        // The flags are set just on RULE-SET and IP-ASN, which print their options; on OR, as the
        // table above shows, they would be dropped and read back as false. The regex has
        // parentheses of its own, and the content still stays whole because they balance.
        const QList<Rule> rules {
            make(RuleAction::NOT, u"((DOMAIN-REGEX,^(a|b)\\.com$))"_s, u"REJECT"_s, none, none, false, false),
            make(RuleAction::AND, u"((SRC-IP-CIDR,192.168.1.0/24),(DST-PORT,22))"_s, u"DIRECT"_s, none, none, false,
                false),
            make(RuleAction::SUB_RULE, u"(AND,((NETWORK,TCP),(DST-PORT,80)))"_s, none, none, u"web"_s, false, false),
            make(RuleAction::RULE_SET, none, u"Proxy"_s, u"telegram"_s, none, true, true),
            make(RuleAction::IP_ASN, u"13335"_s, u"Proxy"_s, none, none, true, true),
        };
        for (const Rule &rule : rules) {
            const auto parsed = Rule::parse(rule.rawValue(), rule.id);
            ASSERT_TRUE(parsed.has_value()) << rule.rawValue().toStdString();
            EXPECT_EQ(*parsed, rule) << rule.rawValue().toStdString();
        }
    }

    TEST(RuleTest, InitIsThePlaceholder)
    {
        const Rule rule = Rule::init();
        EXPECT_EQ(rule.id, RuleId(-1));
        EXPECT_EQ(rule.ruleAction, RuleAction::DOMAIN);
        EXPECT_EQ(rule.ruleTarget, u"DIRECT"_s);
        EXPECT_EQ(rule.content, std::nullopt);
        EXPECT_FALSE(rule.noResolve);
        EXPECT_FALSE(rule.src);
        EXPECT_EQ(rule.order, std::nullopt);
    }

    TEST(RuleTest, AutoOrderPlacesANewRuleFirst)
    {
        Rule rule = Rule::init();
        // With no key to go in front of, the rule gets the starting key "a0".
        EXPECT_EQ(rule.autoOrder(std::nullopt)->order, OrderKey(u"a0"_s));

        const auto beforeA0 = rule.autoOrder(OrderKey(u"a0"_s));
        ASSERT_TRUE(beforeA0.has_value());
        // "Zz" sorts before "a0" because upper-case letters have lower character codes. A
        // locale-aware comparison could reverse them, and the new rule would no longer come first.
        EXPECT_EQ(beforeA0->order, OrderKey(u"Zz"_s));
        EXPECT_LT(*beforeA0->order, OrderKey(u"a0"_s));
        // Only the order changes.
        Rule expected = rule;
        expected.order = OrderKey(u"Zz"_s);
        EXPECT_EQ(*beforeA0, expected);

        // An empty key counts as none.
        rule.order = OrderKey();
        EXPECT_EQ(rule.autoOrder(std::nullopt)->order, OrderKey(u"a0"_s));

        // A key that is already set is kept, even though "b00" sorts after the "a0" passed in.
        rule.order = OrderKey(u"b00"_s);
        EXPECT_EQ(rule.autoOrder(OrderKey(u"a0"_s)), rule);

        // Cleared first so that a new key has to be worked out from the argument, which is what
        // makes the malformed "a00" matter.
        rule.order = std::nullopt;
        const auto invalid = rule.autoOrder(OrderKey(u"a00"_s));
        ASSERT_FALSE(invalid.has_value());
        EXPECT_EQ(invalid.error(), u"Invalid order key: a00"_s);
    }

    TEST(RuleTest, JsonWritesEveryKeyInOrderWithExactIds)
    {
        Rule rule = Rule::init();
        // This is 2^60 + 3. Doubles near it are 256 apart, so going through one would give
        // 1152921504606846976 and lose the 3.
        rule.id = RuleId((qint64(1) << 60) + 3);
        rule.ruleAction = RuleAction::DOMAIN_SUFFIX;
        rule.content = u"example.com"_s;
        // JSON keeps this flag for DOMAIN-SUFFIX, whereas the printed line drops it.
        rule.noResolve = true;
        // Comparing the dumped text rather than parsed values pins the key order and the nulls for
        // unset fields.
        EXPECT_EQ(rule.toJson().dump(),
            R"({"id":1152921504606846979,"ruleAction":"DOMAIN_SUFFIX","content":"example.com",)"
            R"("ruleTarget":"DIRECT","ruleProvider":null,"subRule":null,"noResolve":true,"src":false,)"
            R"("order":null})");
        // The id survives a text round trip without passing through a double.
        EXPECT_EQ(Json::parse(rule.toJson().dump())["id"].get<qint64>(), rule.id.value());
    }

    TEST(RuleTest, ValueSemantics)
    {
        Rule rule = Rule::init();
        rule.id = RuleId(5);
        rule.content = u"a.com"_s;
        rule.order = OrderKey(u"a0"_s);
        EXPECT_EQ(rule.toString(),
            u"Rule(id: 5, ruleAction: RuleAction.DOMAIN, content: a.com, ruleTarget: DIRECT, "
            u"ruleProvider: null, subRule: null, noResolve: false, src: false, order: a0)"_s);

        const Rule copy = rule;
        EXPECT_EQ(copy, rule);
        // Equal records must hash alike, or the QSet below could keep both.
        EXPECT_EQ(qHash(copy), qHash(rule));

        // Clearing an optional field is a change.
        Rule cleared = rule;
        cleared.order = std::nullopt;
        EXPECT_NE(cleared, rule);
        Rule empty = rule;
        // An empty key and no key make unequal records, although autoOrder() treats them the same.
        empty.order = OrderKey();
        EXPECT_NE(empty, cleared);

        const QSet<Rule> set { rule, copy, cleared };
        EXPECT_EQ(set.size(), 2);
    }
}
