/*
 * Checks the two operations that replace several tables at once, restore() and
 * setProfileCustomData(). Most tests start from the same local data in seedLocal(), apply one
 * operation, and then look at which local rows survived and how the new ones were ordered. The
 * last argument of restore() decides about local profiles: false merges the given ones in, true
 * leaves just those. Scripts, rules, links and groups are replaced even when merging.
 */
#include "DatabaseFixture.h"
#include "common/Indexing.h"
#include "database/ProfilesDao.h"
#include "database/ProxyGroupsDao.h"
#include "database/RulesDao.h"
#include "database/ScriptsDao.h"

using namespace Qt::StringLiterals;

namespace
{
    Profile labelledProfile(qint64 id, const QString &label, std::optional<qint64> order = std::nullopt)
    {
        Profile p;
        p.id = ProfileId(id);
        p.label = label;
        p.url = u"https://example.invalid/"_s + QString::number(id);
        p.order = order;
        return p;
    }

    // Unlike the profile argument of a DAO call, the id set here travels with the group, and
    // restore() has nothing else to place it by.
    ProxyGroup profileGroup(qint64 id, qint64 profileId, const QString &name)
    {
        ProxyGroup g;
        g.id = GroupId(id);
        g.profileId = ProfileId(profileId);
        g.name = name;
        return g;
    }

    // The id also makes the host unique, so 80 gives DOMAIN,host80.example,DIRECT.
    Rule domainRule(qint64 id)
    {
        return *Rule::parse(u"DOMAIN,host%1.example,DIRECT"_s.arg(id), RuleId(id));
    }
}

class RestoreTest : public DatabaseFixture
{
protected:
    // Leaves profiles 1 and 2 with orders 0 and 1, script 50, group 60 in profile 1 and global
    // rule 70. The tests pick their ids to overlap with these or avoid them on purpose.
    void seedLocal()
    {
        ASSERT_TRUE(runTask(db().profilesDao().setAll({ labelledProfile(1, u"one"_s), labelledProfile(2, u"two"_s) })));
        ASSERT_TRUE(runTask(db().batch([&](Batch &batch) {
            db().scriptsDao().setAllWithBatch(
                batch, { Script { ScriptId(50), u"local"_s, QDateTime::fromSecsSinceEpoch(1) } });
            db().proxyGroupsDao().setAllWithBatch(ProfileId(1), batch, { profileGroup(60, 1, u"Local"_s) });
        })));
        ASSERT_TRUE(runTask(db().rulesDao().putGlobalRule(domainRule(70))));
    }

    QList<Profile> profiles() { return *runTask(db().profilesDao().query().get()); }
};

TEST_F(RestoreTest, MergeKeepsLocalProfilesAndReplacesTheRest)
{
    seedLocal();
    const ProfileRuleLink link { ProfileId(3), RuleId(80), RuleScene::added, OrderKey(u"zz"_s) };
    // Profile 2 exists and is overwritten, 3 is new, and 1 is not mentioned and so must be kept.
    ASSERT_TRUE(runTask(db().restore({ labelledProfile(2, u"two changed"_s, 7), labelledProfile(3, u"three"_s, 8) },
        { Script { ScriptId(51), u"restored"_s, QDateTime::fromSecsSinceEpoch(2) } }, { domainRule(80) }, { link },
        { profileGroup(61, 3, u"Restored"_s) }, false)));

    const auto all = profiles();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.at(0).id, ProfileId(1));
    EXPECT_EQ(all.at(1).label, u"two changed"_s);
    // A merge stores the given orders unchanged. The local profile 1 keeps 0, so the list reads 1,
    // 2, 3 with orders 0, 7, 8.
    EXPECT_EQ(all.at(1).order, 7);
    EXPECT_EQ(all.at(2).id, ProfileId(3));

    const auto scripts = *runTask(db().scriptsDao().query().get());
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts.first().id, ScriptId(51));
    // Global rule 70 is gone, and so is the group of profile 1 checked below, although the profile
    // itself was kept.
    EXPECT_TRUE(runTask(db().rulesDao().queryGlobalAddedRules().get())->isEmpty());
    const auto added = *runTask(db().rulesDao().queryProfileAddedRules(ProfileId(3)).get());
    ASSERT_EQ(added.size(), 1);
    // Link keys are generated anew, so the incoming zz is replaced by the first key.
    EXPECT_EQ(added.first().order, OrderKey(u"a0"_s));
    EXPECT_TRUE(runTask(db().proxyGroupsDao().query(ProfileId(1)).get())->isEmpty());
    EXPECT_EQ(runTask(db().proxyGroupsDao().query(ProfileId(3)).get())->size(), 1);
}

TEST_F(RestoreTest, OverrideLeavesExactlyTheRestoredProfilesInListOrder)
{
    seedLocal();
    // By the given orders 9 and 4, profile 2 would come first. An override numbers by list
    // position instead, giving 3 and 2 the orders 0 and 1, and deletes profile 1.
    ASSERT_TRUE(runTask(
        db().restore({ labelledProfile(3, u"three"_s, 9), labelledProfile(2, u"two"_s, 4) }, {}, {}, {}, {}, true)));
    const auto all = profiles();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).id, ProfileId(3));
    EXPECT_EQ(all.at(0).order, 0);
    EXPECT_EQ(all.at(1).id, ProfileId(2));
    EXPECT_EQ(all.at(1).order, 1);
}

TEST_F(RestoreTest, NothingButGroupsWritesNothing)
{
    seedLocal();
    // Groups alone do not count as something to restore. Even with override set, the call succeeds
    // without deleting the local profiles or replacing their groups.
    ASSERT_TRUE(runTask(db().restore({}, {}, {}, {}, { profileGroup(99, 1, u"X"_s) }, true)));
    EXPECT_EQ(profiles().size(), 2);
    EXPECT_EQ(groupNames(*runTask(db().proxyGroupsDao().query(ProfileId(1)).get())), QStringList { u"Local"_s });
}

TEST_F(RestoreTest, SetProfileCustomDataReplacesGroupsAndCustomRulesTogether)
{
    seedLocal();
    ASSERT_TRUE(runTask(db().rulesDao().putProfileCustomRule(ProfileId(1), domainRule(71))));
    ASSERT_TRUE(runTask(db().setProfileCustomData(
        ProfileId(1), { profileGroup(62, 1, u"New"_s) }, { domainRule(72), domainRule(73) })));
    EXPECT_EQ(groupNames(*runTask(db().proxyGroupsDao().query(ProfileId(1)).get())), QStringList { u"New"_s });
    const auto custom = *runTask(db().rulesDao().queryProfileCustomRules(ProfileId(1)).get());
    ASSERT_EQ(custom.size(), 2);
    EXPECT_EQ(custom.at(0).id, RuleId(72));
    // The old custom rule itself must be deleted, not just its link, or unlinked rules would pile
    // up in the table.
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM rules WHERE id = 71"_s).toInt(), 0);
}

TEST_F(RestoreTest, LinksToRulesMissingFromTheRestoredListAreDropped)
{
    seedLocal();
    // The links to 80 and 81 have their rules in the restored list. Rule 99 exists nowhere, and 70
    // exists locally but is removed by the restore, so both of those links would be left dangling.
    const QList<ProfileRuleLink> links { ProfileRuleLink { std::nullopt, RuleId(80), std::nullopt, std::nullopt },
        ProfileRuleLink { ProfileId(2), RuleId(99), RuleScene::added, std::nullopt },
        ProfileRuleLink { ProfileId(2), RuleId(81), RuleScene::added, OrderKey(u"x"_s) },
        ProfileRuleLink { ProfileId(2), RuleId(70), RuleScene::disabled, std::nullopt } };
    ASSERT_TRUE(runTask(
        db().restore({ labelledProfile(2, u"two"_s) }, {}, { domainRule(80), domainRule(81) }, links, {}, false)));

    EXPECT_EQ(
        rawValue(u"SELECT COUNT(*) FROM profile_rule_mapping WHERE rule_id NOT IN (SELECT id FROM rules)"_s).toInt(),
        0);
    EXPECT_EQ(idsOf(*runTask(db().rulesDao().queryGlobalAddedRules().get())), QList<qint64> { 80 });
    // Two links are kept, so 80 takes key 0 and 81 takes key 1. If the dropped link to 99 were
    // still counted, 81 would move on to the third key.
    const auto added = *runTask(db().rulesDao().queryProfileAddedRules(ProfileId(2)).get());
    ASSERT_EQ(idsOf(added), QList<qint64> { 81 });
    // The kept links are renumbered among themselves.
    EXPECT_EQ(added.first().order, OrderKey(Indexing::generateNKeysBetween(2).at(1)));
}
