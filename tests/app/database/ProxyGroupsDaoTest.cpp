/*
 * Checks how proxy groups are stored and read back per profile. Groups come back sorted by their
 * order key, and most tests write through the DAO and then compare what groupsOf() returns. Two
 * ways of writing are covered: setAllWithBatch() replaces a profile's list and hands out new keys,
 * while order() writes one group under a key chosen by the caller. The rest concerns renaming
 * members inside the stored proxy lists and refusing a type that can't be decoded.
 */
#include "database/ProxyGroupsDao.h"
#include "DatabaseFixture.h"
#include "common/Indexing.h"

using namespace Qt::StringLiterals;

namespace
{
    // Leaves profileId unset, so the profile passed along with the write decides where the group
    // lands, unless a test fills it in.
    ProxyGroup group(qint64 id, const QString &name, std::optional<QString> order = std::nullopt)
    {
        ProxyGroup g;
        g.id = GroupId(id);
        g.name = name;
        g.type = GroupType::URLTest;
        g.order = orderKeyOf(std::move(order));
        return g;
    }
}

class ProxyGroupsDaoTest : public DatabaseFixture
{
protected:
    ProxyGroupsDao &dao() { return db().proxyGroupsDao(); }

    // Uses EXPECT because ASSERT can't be used in a function that returns a value. A failed read
    // is reported and then continues as an empty list.
    QList<ProxyGroup> groupsOf(qint64 profileId)
    {
        const auto result = runTask(dao().query(ProfileId(profileId)).get());
        EXPECT_TRUE(result) << (result ? std::string() : result.error().message.toStdString());
        return result.value_or(QList<ProxyGroup> {});
    }
};

TEST_F(ProxyGroupsDaoTest, RoundTripAndNullKeysLast)
{
    ProxyGroup full = group(1, u"Full"_s, u"a1"_s);
    full.profileId = ProfileId(10);
    full.proxies = QStringList { u"A"_s, u"B"_s };
    // An empty list has to come back as an empty list, not as unset. The comparison with the whole
    // group below would show the difference.
    full.use = QStringList {};
    full.url = u"https://probe.invalid/"_s;
    full.interval = 300;
    full.timeout = 5000;
    full.maxFailedTimes = 3;
    full.lazy = true;
    full.disableUDP = false;
    full.filter = u"HK"_s;
    full.hidden = true;
    full.icon = u"https://icons.invalid/a.png"_s;
    ASSERT_TRUE(runTask(db().put(ProxyGroupsCompanionExt::toCompanion(full))));
    // This group has neither a profile nor a key of its own: the second argument supplies the
    // profile, and the missing key sorts it last.
    ASSERT_TRUE(runTask(db().put(ProxyGroupsCompanionExt::toCompanion(group(2, u"NoKey"_s), ProfileId(10)))));
    ASSERT_TRUE(runTask(db().put(ProxyGroupsCompanionExt::toCompanion(group(3, u"First"_s, u"a0"_s), ProfileId(10)))));

    const auto groups = groupsOf(10);
    EXPECT_EQ(groupNames(groups), (QStringList { u"First"_s, u"Full"_s, u"NoKey"_s }));
    EXPECT_EQ(groups.at(1), full);
    EXPECT_EQ(*runTask(dao().count(ProfileId(10)).get()), 3);
    EXPECT_EQ(*runTask(dao().count(ProfileId(11)).get()), 0);
}

TEST_F(ProxyGroupsDaoTest, SetAllRenumbersAndKeepsOwnProfileIds)
{
    ASSERT_TRUE(runTask(db().batch([&](Batch &batch) {
        dao().setAllWithBatch(ProfileId(10), batch, { group(1, u"Old"_s) });
        dao().setAllWithBatch(ProfileId(11), batch, { group(9, u"Other"_s) });
    })));
    // Carries its own profile 12 although it is passed in the list for profile 10. Its own id
    // wins, so it must be stored under 12.
    ProxyGroup foreign = group(3, u"Foreign"_s, u"zz"_s);
    foreign.profileId = ProfileId(12);
    ASSERT_TRUE(runTask(db().batch([&](Batch &batch) {
        dao().setAllWithBatch(ProfileId(10), batch, { group(2, u"B"_s, u"a9"_s), foreign, group(4, u"A"_s) });
    })));

    // Three groups get three keys in list order, and the incoming a9 and zz are discarded. B takes
    // key 0, Foreign key 1 and A key 2, so profile 10 shows a gap where the foreign group sits.
    const QStringList keys = Indexing::generateNKeysBetween(3);
    const auto ten = groupsOf(10);
    ASSERT_EQ(groupNames(ten), (QStringList { u"B"_s, u"A"_s }));
    EXPECT_EQ(ten.at(0).order, OrderKey(keys.at(0)));
    EXPECT_EQ(ten.at(1).order, OrderKey(keys.at(2)));
    EXPECT_EQ(groupsOf(12).first().order, OrderKey(keys.at(1)));
    EXPECT_EQ(groupNames(groupsOf(11)), QStringList { u"Other"_s });

    // An empty list clears the named profile and leaves the others alone.
    ASSERT_TRUE(runTask(db().batch([&](Batch &batch) { dao().setAllWithBatch(ProfileId(10), batch, {}); })));
    EXPECT_TRUE(groupsOf(10).isEmpty());
    EXPECT_EQ(groupsOf(11).size(), 1);
    // Without a profile the replacement covers every profile, so 11 and 12 are emptied too.
    ASSERT_TRUE(runTask(db().batch([&](Batch &batch) { dao().setAllWithBatch(std::nullopt, batch, {}); })));
    EXPECT_TRUE(groupsOf(11).isEmpty());
    EXPECT_TRUE(groupsOf(12).isEmpty());
}

TEST_F(ProxyGroupsDaoTest, RenameProxiesMatchesWholeMembersOnly)
{
    ProxyGroup g = group(1, u"G"_s, u"a0"_s);
    // AB contains the old name and the third entry contains it in quotes. Both would be damaged by
    // a plain text replacement, but neither is a whole member equal to A.
    g.proxies = QStringList { u"A"_s, u"AB"_s, u"say \"A\""_s };
    g.use = QStringList { u"A"_s };
    ProxyGroup other = group(2, u"H"_s, u"a0"_s);
    other.proxies = QStringList { u"A"_s };
    ProxyGroup empty = group(3, u"E"_s, u"a1"_s);
    ASSERT_TRUE(runTask(dao().order(ProfileId(10), OrderKey(u"a0"_s), g)));
    ASSERT_TRUE(runTask(dao().order(ProfileId(11), OrderKey(u"a0"_s), other)));
    ASSERT_TRUE(runTask(dao().order(ProfileId(10), OrderKey(u"a1"_s), empty)));

    // The new name comes first and the old one second, so this turns A into C.
    ASSERT_TRUE(runTask(dao().renameProxies(ProfileId(10), u"C"_s, u"A"_s)));
    const auto ten = groupsOf(10);
    EXPECT_EQ(ten.at(0).proxies, (QStringList { u"C"_s, u"AB"_s, u"say \"A\""_s }));
    // Renaming touches proxies but not use, and an unset list stays unset instead of becoming
    // empty.
    EXPECT_EQ(ten.at(0).use, QStringList { u"A"_s });
    EXPECT_EQ(ten.at(1).proxies, std::nullopt);
    EXPECT_EQ(groupsOf(11).first().proxies, QStringList { u"A"_s });
}

TEST_F(ProxyGroupsDaoTest, RenameProxiesHandlesQuotesAndBackslashes)
{
    // Quotes and backslashes are the characters that need escaping inside quoted text, at the end
    // of a name, around a word and next to each other.
    const QList<std::pair<QString, QString>> renames {
        { u"a\\"_s, u"b"_s },
        { u"say \"hi\""_s, u"x\\y"_s },
        { u"\\\""_s, u"plain"_s },
    };
    for (const auto &[oldName, newName] : renames) {
        // The id stays 1 in each round, so order() rewrites the same row and the size check below
        // expects a single group.
        ProxyGroup g = group(1, u"G"_s, u"a0"_s);
        // The last member starts with the old name and must survive, which shows that a prefix is
        // not enough for a match.
        g.proxies = QStringList { u"DIRECT"_s, oldName, oldName + u"!"_s };
        ASSERT_TRUE(runTask(dao().order(ProfileId(10), OrderKey(u"a0"_s), g)));
        ASSERT_TRUE(runTask(dao().renameProxies(ProfileId(10), newName, oldName)));
        const auto groups = groupsOf(10);
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups.at(0).proxies, (QStringList { u"DIRECT"_s, newName, oldName + u"!"_s }))
            << oldName.toStdString();
        EXPECT_EQ(groups.at(0).order, OrderKey(u"a0"_s));
    }
}

TEST_F(ProxyGroupsDaoTest, OrderInsertsOrRewrites)
{
    // The key passed to order() wins over the a0 the group carries.
    ASSERT_TRUE(runTask(dao().order(ProfileId(10), OrderKey(u"a3"_s), group(1, u"G"_s, u"a0"_s))));
    EXPECT_EQ(groupsOf(10).first().order, OrderKey(u"a3"_s));
    // The same id updates the existing row, name included, instead of adding a second one.
    ASSERT_TRUE(runTask(dao().order(ProfileId(10), OrderKey(u"a1"_s), group(1, u"Renamed"_s))));
    const auto groups = groupsOf(10);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().name, u"Renamed"_s);
    EXPECT_EQ(groups.first().order, OrderKey(u"a1"_s));
}

TEST_F(ProxyGroupsDaoTest, UnknownTypeFailsTheRead)
{
    ASSERT_TRUE(runTask(dao().order(ProfileId(10), OrderKey(u"a0"_s), group(1, u"G"_s))));
    // Raw SQL is needed because the DAO takes a typed value. An unknown type must fail the read,
    // not fall back to a default.
    rawExec(u"UPDATE proxy_groups SET type = 'teleport'"_s);
    EXPECT_FALSE(runTask(dao().query(ProfileId(10)).get()));
}
