/*
 * Checks how one rule row judges its rule, which texts it shows and what a tap does, by filling in
 * RuleItem's public fields and calling its methods directly. A small builder makes the rules and a
 * fixed colour scheme gives the colours, so expected values can be worked out in the test.
 * Validity is decided from the action, target, flag and predicate together, and the table in the
 * first test spells out which of them wins. The later tests cover the blended colours, the
 * messages, the row height and the status row with its switch.
 */
#include <gtest/gtest.h>

#include "color/Blend.h"
#include "color/ColorScheme.h"
#include "color/Hct.h"
#include "l10n/AppLocalizations.h"
#include "views/overwrite/RuleItem.h"

using namespace Qt::StringLiterals;

namespace
{
    // Only these three roles are set. The primary matters twice: it is a role of its own, and the
    // direct and reject seeds are blended towards it, so changing it shifts the expected green and
    // orange.
    material::ColorScheme ruleTestScheme()
    {
        material::ColorScheme scheme;
        scheme.primary = 0xFF6750A4;
        scheme.tertiary = 0xFF7D5260;
        scheme.error = 0xFFB3261E;
        return scheme;
    }

    // Every rule gets id 7 and the content example.com; the tap and text tests compare against
    // both. Leaving out the sub-rule gives a rule without one, and passing nullopt as the target
    // gives a rule without a target.
    Rule ruleTestRule(RuleAction action, std::optional<QString> target, std::optional<QString> subRule = {})
    {
        Rule rule;
        rule.id = RuleId(7);
        rule.ruleAction = action;
        rule.content = u"example.com"_s;
        rule.ruleTarget = std::move(target);
        rule.subRule = std::move(subRule);
        return rule;
    }

    class RuleItemTest : public testing::Test
    {
    protected:
        // English is loaded before each test because some expectations are literal English
        // sentences. The member first takes the current texts and is then replaced here.
        RuleItemTest() { texts = AppLocalizations::load(Locale(u"en"_s)); }

        AppLocalizations texts = AppLocalizations::current();
        material::ColorScheme scheme = ruleTestScheme();
    };

    TEST_F(RuleItemTest, validityFollowsTheTargetTheFlagAndThePredicate)
    {
        // The expected green and orange are computed with the same blend and the same primary, so
        // the table compares finished colours rather than raw seeds.
        const QColor green = QColor::fromRgba(material::Blend::harmonize(RuleItem::directSeed, scheme.primary));
        const QColor orange = QColor::fromRgba(material::Blend::harmonize(RuleItem::rejectSeed, scheme.primary));
        const QColor tertiary = QColor::fromRgba(scheme.tertiary);
        const QColor error = QColor::fromRgba(scheme.error);
        // The predicate answers "is it invalid", so returning false means the rule is fine.
        const RuleInvalidCheck saysValid = [](const Rule &) { return false; };
        const RuleInvalidCheck saysInvalid = [](const Rule &) { return true; };
        // The rows fix the order of decisions. DIRECT and REJECT win in any letter case, even
        // against a predicate that says invalid. MATCH is accepted by itself only with the flag.
        // Whatever is left goes to the predicate, and without one it counts as invalid. A SUB_RULE
        // skips the target shortcuts, so with the target DIRECT and no predicate it still ends as
        // invalid in the error colour.
        const struct
        {
            const char *name;
            Rule rule;
            bool allowMatch;
            RuleInvalidCheck check;
            RuleValidity expected;
        } cases[] = {
            { "DIRECT", ruleTestRule(RuleAction::DOMAIN, u"DIRECT"_s), false, {}, { false, green } },
            { "direct in lower case", ruleTestRule(RuleAction::DOMAIN, u"direct"_s), false, saysInvalid,
                { false, green } },
            { "Reject", ruleTestRule(RuleAction::DOMAIN, u"Reject"_s), true, {}, { false, orange } },
            { "match where allowed", ruleTestRule(RuleAction::DOMAIN, u"match"_s), true, {}, { false, tertiary } },
            { "MATCH without the flag, no predicate", ruleTestRule(RuleAction::DOMAIN, u"MATCH"_s), false, {},
                { true, error } },
            { "MATCH without the flag goes to the predicate", ruleTestRule(RuleAction::DOMAIN, u"MATCH"_s), false,
                saysValid, { false, tertiary } },
            { "a group name without a predicate", ruleTestRule(RuleAction::DOMAIN, u"Proxies"_s), true, {},
                { true, error } },
            { "a group name the predicate knows", ruleTestRule(RuleAction::DOMAIN, u"Proxies"_s), false, saysValid,
                { false, tertiary } },
            { "no target", ruleTestRule(RuleAction::DOMAIN, std::nullopt), true, {}, { true, error } },
            { "SUB-RULE without a predicate", ruleTestRule(RuleAction::SUB_RULE, std::nullopt, u"sub"_s), true, {},
                { true, error } },
            { "SUB-RULE targeting DIRECT still asks", ruleTestRule(RuleAction::SUB_RULE, u"DIRECT"_s, u"sub"_s), true,
                {}, { true, error } },
            { "SUB-RULE the predicate knows", ruleTestRule(RuleAction::SUB_RULE, std::nullopt, u"sub"_s), true,
                saysValid, { false, tertiary } },
        };
        for (const auto &c : cases) {
            RuleItem item;
            item.rule = c.rule;
            item.allowMatchTarget = c.allowMatch;
            item.onCheckInvalid = c.check;
            // The check reads the item's fields at the time of the call, so rule, flag and
            // predicate must be set first.
            const RuleValidity validity = item.checkInvalid(scheme);
            EXPECT_EQ(validity.invalid, c.expected.invalid) << c.name;
            EXPECT_EQ(validity.color.rgba(), c.expected.color.rgba()) << c.name;
        }
    }

    TEST_F(RuleItemTest, directAndRejectAreBroughtTowardsThePrimary)
    {
        RuleItem item;
        item.rule = ruleTestRule(RuleAction::DOMAIN, u"DIRECT"_s);
        const material::Hct seed = material::Hct::fromArgb(RuleItem::directSeed);
        const material::Hct shown = material::Hct::fromArgb(item.checkInvalid(scheme).color.rgba());
        const material::Hct primary = material::Hct::fromArgb(scheme.primary);
        // Hue is an angle, so the difference has to go the short way round. For 350 and 10 the
        // plain difference is 340, 340 - 180 is 160, and 180 - 160 gives 20.
        const auto distance = [](double a, double b) { return 180.0 - std::abs(std::abs(a - b) - 180.0); };
        EXPECT_NEAR(distance(seed.hue(), shown.hue()), 15.0, 1.0) << "the hue moves by at most 15 degrees";
        // The check above only measures how far the hue moved. This one proves the direction: a
        // shift of 15 degrees away from the primary would pass the first and fail here.
        EXPECT_LT(distance(shown.hue(), primary.hue()), distance(seed.hue(), primary.hue()));
        // Only the hue is meant to move; the tolerance of 1 leaves room for rounding to whole RGB
        // channels.
        EXPECT_NEAR(shown.tone(), seed.tone(), 1.0);
        // Against the baseline purple the greens are far apart: the full 15 degrees.
        EXPECT_NE(item.checkInvalid(scheme).color.rgba(), QColor::fromRgba(RuleItem::directSeed).rgba());
    }

    TEST_F(RuleItemTest, theInfoMessageNamesTheValue)
    {
        RuleItem item;
        item.rule = ruleTestRule(RuleAction::DOMAIN, u"Proxies"_s);
        EXPECT_EQ(item.infoMessage(), u"Proxies is an invalid policy"_s);
        item.rule = ruleTestRule(RuleAction::SUB_RULE, std::nullopt, u"inner"_s);
        EXPECT_EQ(item.infoMessage(), texts.invalidSubRule(u"inner"_s));
        // Guards against a translation that drops its placeholder, which the comparison above
        // would not notice because both sides would lack the value.
        EXPECT_TRUE(item.infoMessage().startsWith(u"inner"_s));
        item.rule = ruleTestRule(RuleAction::DOMAIN, std::nullopt);
        // A missing target is passed to the message as an empty string.
        EXPECT_EQ(item.infoMessage(), texts.invalidPolicy(QString()));
        EXPECT_EQ(item.trailingText(), QString()) << "no target shows no target text";
    }

    TEST_F(RuleItemTest, textsOfTheRow)
    {
        RuleItem item;
        item.rule = ruleTestRule(RuleAction::DOMAIN_SUFFIX, u"DIRECT"_s);
        EXPECT_EQ(item.typeText(), u"DOMAIN_SUFFIX"_s);
        EXPECT_EQ(item.contentText(), u"example.com"_s);
        EXPECT_EQ(item.trailingText(), u"DIRECT"_s);
        // The rule keeps its content example.com; for a RULE_SET the row shows the provider's name
        // instead.
        item.rule.ruleAction = RuleAction::RULE_SET;
        item.rule.ruleProvider = u"ads"_s;
        EXPECT_EQ(item.contentText(), u"ads"_s);
        item.rule = ruleTestRule(RuleAction::SUB_RULE, u"DIRECT"_s, u"inner"_s);
        // With both a target and a sub-rule present, a SUB_RULE shows the sub-rule and not DIRECT.
        EXPECT_EQ(item.trailingText(), u"inner"_s);
    }

    TEST_F(RuleItemTest, aTapSelectsInSelectionModeAndEditsOtherwise)
    {
        int selected = 0;
        QList<RuleId> edited;
        RuleItem item;
        item.rule = ruleTestRule(RuleAction::DOMAIN, u"DIRECT"_s);
        item.onSelected = [&] { ++selected; };
        item.onEdit = [&](const Rule &rule) { edited.append(rule.id); };
        item.tap();
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(edited, QList<RuleId>({ RuleId(7) }));
        item.isEditing = true;
        item.tap();
        EXPECT_EQ(selected, 1);
        // Still one entry, so the second tap went to the selection alone.
        EXPECT_EQ(edited.size(), 1);
    }

    TEST_F(RuleItemTest, theRowExtentIsMeasuredOnce)
    {
        // The two calls are compared with each other, not with a fixed height, because the first
        // call in the process settles the value and the font decides the number.
        const double first = ruleItemHeight(1.0);
        EXPECT_GT(first, 12.0);
        EXPECT_EQ(ruleItemHeight(2.0), first) << "a later text scale does not change it";
    }

    TEST_F(RuleItemTest, aStatusRowTapFlipsTheSwitch)
    {
        QList<bool> changes;
        RuleStatusItem item { true, ruleTestRule(RuleAction::DOMAIN, u"DIRECT"_s),
            [&](bool on) { changes.append(on); } };
        EXPECT_EQ(item.title(), u"DOMAIN,example.com,DIRECT"_s);
        item.tap();
        // Each tap reports the opposite of the status at that moment: true gives false, and once
        // the status is false the next tap gives true.
        item.status = false;
        item.tap();
        EXPECT_EQ(changes, QList<bool>({ false, true }));
    }
}
