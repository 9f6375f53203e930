/*
 * Checks the rule lists of the database: how they are filled, ordered, moved, renamed, restored
 * and deleted. Rules sit in one table, and rows of profile_rule_mapping link them to the global
 * list or to a profile under a scene, with the order key stored on the link. The tests write
 * through dao() and read lists through get(), with runTask() finishing each asynchronous call. Raw
 * SQL is used to count the rows left behind and to plant values that the DAO would not write.
 */
#include "database/RulesDao.h"
#include "DatabaseFixture.h"
#include "common/Indexing.h"

using namespace Qt::StringLiterals;

namespace
{
    // Builds a rule whose content follows from its id: rule(3, "a0") is
    // DOMAIN-SUFFIX,site3.example,DIRECT with id 3 and key a0. The parse result is dereferenced
    // unchecked, so the target must keep the line parsable.
    Rule rule(qint64 id, std::optional<QString> order, const QString &target = u"DIRECT"_s)
    {
        Rule r = *Rule::parse(u"DOMAIN-SUFFIX,site%1.example,%2"_s.arg(id).arg(target), RuleId(id));
        // The rule text has no place for an order key, so it is set after parsing; nullopt leaves
        // the rule without one.
        r.order = orderKeyOf(std::move(order));
        return r;
    }

}

class RulesDaoTest : public DatabaseFixture
{
protected:
    RulesDao &dao() { return db().rulesDao(); }

    // A failed query is recorded but the test goes on with an empty list. Callers that use first()
    // or at() on the result therefore depend on the query having succeeded.
    QList<Rule> get(const Query<QList<Rule>> &query)
    {
        const auto result = runTask(query.get());
        EXPECT_TRUE(result) << (result ? std::string() : result.error().message.toStdString());
        return result.value_or(QList<Rule> {});
    }
};

// Puts rules under different scenes and profiles and checks that each query returns its own list
// only.
TEST_F(RulesDaoTest, ListsByScene)
{
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(1, u"a1"_s))));
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(2, std::nullopt))));
    ASSERT_TRUE(runTask(dao().putProfileAddedRule(ProfileId(10), rule(3, u"a0"_s))));
    // Shares profile 10 and key a0 with rule 3 and differs in the scene, so a query that ignored
    // the scene would return both.
    ASSERT_TRUE(runTask(dao().putProfileCustomRule(ProfileId(10), rule(4, u"a0"_s))));
    ASSERT_TRUE(runTask(dao().putProfileCustomRule(ProfileId(11), rule(5, u"a0"_s))));

    // Ascending keys, NULL first; each rule carries its link's key.
    const auto global = get(dao().queryGlobalAddedRules());
    EXPECT_EQ(idsOf(global), (QList<qint64> { 2, 1 }));
    EXPECT_EQ(global.at(1).order, OrderKey(u"a1"_s));
    EXPECT_EQ(global.at(1), rule(1, u"a1"_s));
    EXPECT_EQ(idsOf(get(dao().queryProfileAddedRules(ProfileId(10)))), QList<qint64> { 3 });
    EXPECT_EQ(idsOf(get(dao().queryProfileCustomRules(ProfileId(10)))), QList<qint64> { 4 });
    EXPECT_EQ(*runTask(dao().profileCustomRulesCount(ProfileId(10)).get()), 1);
    // A profile without any links counts as 0 and is not an error.
    EXPECT_EQ(*runTask(dao().profileCustomRulesCount(ProfileId(12)).get()), 0);
}

// Global rules come first, then the profile's own, each part by descending key. For profile 10 the
// globals 3, 2, 1 lose the disabled 2, and the added 5, 4 lose the disabled 4, which leaves 3, 1,
// 5.
TEST_F(RulesDaoTest, AddedRulesPutGlobalFirstDescendingAndSkipDisabled)
{
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(1, u"a0"_s))));
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(2, u"a1"_s))));
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(3, u"a2"_s))));
    ASSERT_TRUE(runTask(dao().putProfileAddedRule(ProfileId(10), rule(4, u"a0"_s))));
    ASSERT_TRUE(runTask(dao().putProfileAddedRule(ProfileId(10), rule(5, u"a1"_s))));
    ASSERT_TRUE(runTask(dao().putProfileAddedRule(ProfileId(11), rule(6, u"a1"_s))));
    ASSERT_TRUE(runTask(dao().putDisabledLink(ProfileId(10), RuleId(2))));
    // Disabling works on a rule that the profile added itself just as on a global one.
    ASSERT_TRUE(runTask(dao().putDisabledLink(ProfileId(10), RuleId(4))));

    EXPECT_EQ(idsOf(get(dao().queryAddedRules(ProfileId(10)))), (QList<qint64> { 3, 1, 5 }));
    EXPECT_EQ(idsOf(get(dao().queryProfileDisabledRules(ProfileId(10)))).size(), 2);
    // Disabling in profile 10 changes neither the global list, which still holds rule 2, nor the
    // combined list of profile 11.
    EXPECT_EQ(idsOf(get(dao().queryGlobalAddedRules())), (QList<qint64> { 1, 2, 3 }));
    EXPECT_EQ(idsOf(get(dao().queryAddedRules(ProfileId(11)))), (QList<qint64> { 3, 2, 1, 6 }));
}

TEST_F(RulesDaoTest, PutExistingRuleRewritesRowAndLink)
{
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(1, u"a1"_s))));
    // Same id, but another action, content and target, so any column kept from the first put would
    // break the comparison below.
    Rule changed = *Rule::parse(u"IP-CIDR,10.0.0.0/8,REJECT,no-resolve"_s, RuleId(1));
    ASSERT_TRUE(runTask(dao().putGlobalRule(changed)));
    const auto global = get(dao().queryGlobalAddedRules());
    ASSERT_EQ(global.size(), 1);
    EXPECT_EQ(global.first(), changed); // order key now NULL as the rule carries none
}

// The same rule has a global link and a link to profile 10, and each keeps its own position.
TEST_F(RulesDaoTest, MovesTouchOnlyTheirLink)
{
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(1, u"a0"_s))));
    ASSERT_TRUE(runTask(dao().putProfileAddedRule(ProfileId(10), rule(1, u"a0"_s))));
    // The result is the number of links that changed, here 1.
    EXPECT_EQ(*runTask(dao().orderGlobalRule(OrderKey(u"a5"_s), RuleId(1))), 1);
    EXPECT_EQ(*runTask(dao().orderProfileAddedRule(ProfileId(10), OrderKey(u"a3"_s), RuleId(1))), 1);
    // Rule 1 has no custom link in profile 10, so nothing moves and the result is 0. An unknown
    // rule such as 99 gives 0 in the same way; neither is an error, and no link is created.
    EXPECT_EQ(*runTask(dao().orderProfileCustomRule(ProfileId(10), OrderKey(u"a4"_s), RuleId(1))), 0);
    EXPECT_EQ(*runTask(dao().orderGlobalRule(OrderKey(u"a9"_s), RuleId(99))), 0);
    EXPECT_EQ(get(dao().queryGlobalAddedRules()).first().order, OrderKey(u"a5"_s));
    EXPECT_EQ(get(dao().queryProfileAddedRules(ProfileId(10))).first().order, OrderKey(u"a3"_s));
}

TEST_F(RulesDaoTest, DisabledLinksAndDeletion)
{
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(1, u"a0"_s))));
    ASSERT_TRUE(runTask(dao().putDisabledLink(ProfileId(10), RuleId(1))));
    // Disabling twice is allowed and still leaves a single link.
    ASSERT_TRUE(runTask(dao().putDisabledLink(ProfileId(10), RuleId(1))));
    EXPECT_EQ(get(dao().queryProfileDisabledRules(ProfileId(10))).size(), 1);
    // The result tells whether a link was there to remove: true the first time, false the second.
    EXPECT_TRUE(*runTask(dao().delDisabledLink(ProfileId(10), RuleId(1))));
    EXPECT_FALSE(*runTask(dao().delDisabledLink(ProfileId(10), RuleId(1))));

    ASSERT_TRUE(runTask(dao().putDisabledLink(ProfileId(10), RuleId(1))));
    // An empty list deletes nothing; it does not mean all rules.
    ASSERT_TRUE(runTask(dao().delRules({})));
    EXPECT_EQ(get(dao().queryGlobalAddedRules()).size(), 1);
    // Deleting the rule takes its links along, the global one and the disabled one, so the mapping
    // table ends up empty.
    ASSERT_TRUE(runTask(dao().delRules({ RuleId(1) })));
    EXPECT_TRUE(get(dao().queryGlobalAddedRules()).isEmpty());
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM profile_rule_mapping"_s).toInt(), 0);
}

TEST_F(RulesDaoTest, RenameTargetOnlyInTheProfilesCustomRules)
{
    ASSERT_TRUE(runTask(dao().putProfileCustomRule(ProfileId(10), rule(1, u"a0"_s, u"Proxy"_s))));
    ASSERT_TRUE(runTask(dao().putProfileCustomRule(ProfileId(10), rule(2, u"a1"_s, u"proxy"_s))));
    ASSERT_TRUE(runTask(dao().putProfileCustomRule(ProfileId(11), rule(3, u"a0"_s, u"Proxy"_s))));
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(4, u"a0"_s, u"Proxy"_s))));

    // The new name comes before the old one. Only rule 1 matches: rule 2 has proxy in lower case,
    // rule 3 belongs to another profile and rule 4 is global.
    EXPECT_EQ(*runTask(dao().renameCustomRuleTarget(ProfileId(10), u"Auto"_s, u"Proxy"_s)), 1);
    const auto custom = get(dao().queryProfileCustomRules(ProfileId(10)));
    EXPECT_EQ(custom.at(0).ruleTarget, u"Auto"_s);
    EXPECT_EQ(custom.at(1).ruleTarget, u"proxy"_s);
    EXPECT_EQ(get(dao().queryProfileCustomRules(ProfileId(11))).first().ruleTarget, u"Proxy"_s);
    EXPECT_EQ(get(dao().queryGlobalAddedRules()).first().ruleTarget, u"Proxy"_s);
}

// Replaces the whole custom list of a profile. The position in the list decides the order, and a
// rule that no link refers to any more is deleted.
TEST_F(RulesDaoTest, SetCustomRulesRenumbersAndDropsUnreferencedRules)
{
    ASSERT_TRUE(runTask(dao().putProfileCustomRule(ProfileId(10), rule(1, u"a5"_s))));
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(2, u"a0"_s))));
    ASSERT_TRUE(runTask(db().batch([&](Batch &batch) {
        // By their own keys rule 4 would come first, as it has none and rule 5 has zz. Getting 5,
        // 4 back shows that those keys are replaced by generated ones.
        dao().setCustomRulesWithBatch(batch, { rule(5, u"zz"_s), rule(4, std::nullopt) }, ProfileId(10));
    })));
    const auto custom = get(dao().queryProfileCustomRules(ProfileId(10)));
    EXPECT_EQ(idsOf(custom), (QList<qint64> { 5, 4 }));
    const QStringList keys = Indexing::generateNKeysBetween(2);
    EXPECT_EQ(custom.at(0).order, OrderKey(keys.at(0)));
    EXPECT_EQ(custom.at(1).order, OrderKey(keys.at(1)));
    // The old custom link was the only one to rule 1, so its row goes too. Rule 2 stays because of
    // its global link.
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM rules WHERE id = 1"_s).toInt(), 0);

    // An empty list clears the custom rules, and rules 4 and 5 lose their rows with their links.
    ASSERT_TRUE(runTask(db().batch([&](Batch &batch) { dao().setCustomRulesWithBatch(batch, {}, ProfileId(10)); })));
    EXPECT_TRUE(get(dao().queryProfileCustomRules(ProfileId(10))).isEmpty());
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM rules"_s).toInt(), 1); // the global one
}

// Restoring replaces what is there, so two empty lists leave neither rules nor links.
TEST_F(RulesDaoTest, RestoreWithEmptyRulesDeletesEveryRule)
{
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(1, u"a0"_s))));
    ASSERT_TRUE(runTask(db().batch([&](Batch &batch) { dao().restoreWithBatch(batch, {}, {}); })));
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM rules"_s).toInt(), 0);
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM profile_rule_mapping"_s).toInt(), 0);
}

TEST_F(RulesDaoTest, KeywordFormOfTheActionReadsAsTheAction)
{
    ASSERT_TRUE(runTask(dao().putGlobalRule(rule(1, u"a0"_s))));
    // Plants the hyphenated keyword in place of the stored DOMAIN_SUFFIX; both spellings must read
    // as the same action.
    rawExec(u"UPDATE rules SET rule_action = 'DOMAIN-SUFFIX'"_s);
    EXPECT_EQ(get(dao().queryGlobalAddedRules()).first().ruleAction, RuleAction::DOMAIN_SUFFIX);
    // A scene that names no value fails the read of that link.
    rawExec(u"UPDATE profile_rule_mapping SET scene = 'Custom', profile_id = 10"_s);
    // Resetting the orders has to read the scene of each link, so a bad one makes the whole call
    // fail instead of being skipped.
    EXPECT_FALSE(runTask(dao().resetOrders()));
}

TEST_F(RulesDaoTest, ResetOrdersReversesWithinEachList)
{
    ASSERT_TRUE(runTask(dao().putProfileAddedRule(ProfileId(10), rule(1, u"a1"_s))));
    ASSERT_TRUE(runTask(dao().putProfileAddedRule(ProfileId(10), rule(2, u"a2"_s))));
    ASSERT_TRUE(runTask(dao().resetOrders()));
    const auto added = get(dao().queryProfileAddedRules(ProfileId(10)));
    // Keys a1 and a2 put rule 1 before rule 2; after the reset rule 2 leads, and the new keys
    // start at a0.
    EXPECT_EQ(idsOf(added), (QList<qint64> { 2, 1 }));
    EXPECT_EQ(added.first().order, OrderKey(u"a0"_s));
}
