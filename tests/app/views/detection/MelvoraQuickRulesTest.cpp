/*
 * Checks how raw text becomes the content of a quick rule, which targets are offered for it, and
 * how the finished rule is written out. The first test runs a table through
 * normalizeQuickRuleContent, where nullopt stands for refused input; the second covers
 * quickRuleTargets and makeQuickRule.
 */
#include <gtest/gtest.h>

#include <vector>

#include "melvora/MelvoraConnPrefs.h"

using namespace Qt::StringLiterals;

TEST(MelvoraQuickRulesTest, ContentIsNormalisedByType)
{
    struct Case
    {
        RuleAction type;
        QString text;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases {
        { RuleAction::DOMAIN_SUFFIX, u"  HTTPS://Intra.Example.COM:8443/a/b?x=1#frag "_s, u"intra.example.com"_s },
        { RuleAction::DOMAIN_SUFFIX, u"*.example.org"_s, u"example.org"_s },
        { RuleAction::DOMAIN, u".example.org"_s, u"example.org"_s },
        { RuleAction::DOMAIN, u"localhost"_s, std::nullopt },
        { RuleAction::DOMAIN, u"example.c0m"_s, std::nullopt },
        { RuleAction::DOMAIN, u"my_host.example.com"_s, std::nullopt },
        { RuleAction::DOMAIN, u"a.example.com,DIRECT"_s, std::nullopt },
        { RuleAction::DOMAIN_KEYWORD, u"ab"_s, u"ab"_s },
        { RuleAction::DOMAIN_KEYWORD, u"a"_s, std::nullopt },
        { RuleAction::DOMAIN_KEYWORD, QString(65, u'k'), std::nullopt },
        { RuleAction::DOMAIN_KEYWORD, u"two words"_s, std::nullopt },
        { RuleAction::IP_CIDR, u"10.1.2.3"_s, u"10.1.2.3/32"_s },
        { RuleAction::IP_CIDR, u"10.1.2.0/024"_s, u"10.1.2.0/24"_s },
        { RuleAction::IP_CIDR, u"10.1.2.0/33"_s, std::nullopt },
        { RuleAction::IP_CIDR, u"10.1.2.0/-1"_s, std::nullopt },
        { RuleAction::IP_CIDR, u"10.1.2.0/24/1"_s, std::nullopt },
        { RuleAction::IP_CIDR, u"10.01.2.0/24"_s, std::nullopt },
        { RuleAction::GEOIP, u"cn"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Both sides are optionals, so a refusal matches nullopt only; an empty string in its
        // place would fail.
        EXPECT_EQ(normalizeQuickRuleContent(c.type, c.text), c.expected);
    }
}

TEST(MelvoraQuickRulesTest, TargetsStartWithTheBuiltInOnesAndSkipHiddenAndGlobal)
{
    EXPECT_EQ(quickRuleTargets({}), (QStringList { u"DIRECT"_s, u"REJECT"_s }));
    EXPECT_EQ(
        quickRuleTargets({ { u"GLOBAL"_s, false }, { u"Auto"_s, false }, { u"Hidden"_s, true }, { u"HK"_s, false } }),
        (QStringList { u"DIRECT"_s, u"REJECT"_s, u"Auto"_s, u"HK"_s }));
    const Rule rule = makeQuickRule(RuleId(5), RuleAction::IP_CIDR, u"10.0.0.0/8"_s, u"DIRECT"_s);
    EXPECT_EQ(rule.rawValue(), u"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"_s);
    // The no-resolve flag comes with the IP-CIDR rule above; a domain rule is made without it.
    EXPECT_FALSE(makeQuickRule(RuleId(6), RuleAction::DOMAIN, u"a.com"_s, u"HK"_s).noResolve);
}
