/*
 * Checks what the profile, script and icon DAOs do to rows that already exist: sort order,
 * replacing a whole list, removing dependent rows, rounding of times and the size limit on icons.
 * Profiles and scripts are reached through db(), while the icon tests build their own DAO on the
 * same database with a fake clock, so access times are exact. Most rows are written by one DAO
 * call and read back by another. Raw SQL steps in to plant undecodable text and to count rows per
 * profile.
 */
#include "DatabaseFixture.h"
#include "FakeClock.h"
#include "database/IconRecordsDao.h"
#include "database/ProfilesDao.h"
#include "database/ProxyGroupsDao.h"
#include "database/RulesDao.h"
#include "database/Schema.h"
#include "database/ScriptsDao.h"

using namespace Qt::StringLiterals;

namespace
{
    // Without an order the profile is stored with none when put directly, which makes query() sort
    // it after the ordered ones. setAll() ignores the value and writes list positions.
    Profile numberedProfile(qint64 id, std::optional<qint64> order = std::nullopt)
    {
        Profile p;
        p.id = ProfileId(id);
        p.label = u"Profile "_s + QString::number(id);
        p.url = u"https://example.invalid/"_s + QString::number(id);
        p.order = order;
        return p;
    }
}

using ProfilesDaoTest = DatabaseFixture;

TEST_F(ProfilesDaoTest, QueryOrdersByOrderNullsLastThenId)
{
    for (const Profile &p : { numberedProfile(9, 2), numberedProfile(3), numberedProfile(7, 0), numberedProfile(1) })
        ASSERT_TRUE(runTask(db().put(ProfilesCompanionExt::toCompanion(p))));
    const auto result = runTask(db().profilesDao().query().get());
    ASSERT_TRUE(result);
    // Orders 0 and 2 put 7 before 9, then the two without an order follow by id, 1 before 3.
    // SQLite sorts NULL first by default, so the query has to ask for the opposite.
    EXPECT_EQ(idsOf(*result), (QList<qint64> { 7, 9, 1, 3 }));
}

TEST_F(ProfilesDaoTest, SetAllStoresPositionsAndDeletesTheRest)
{
    ASSERT_TRUE(runTask(db().profilesDao().setAll({ numberedProfile(4), numberedProfile(6) })));
    // The given orders 5 and 1 would put profile 2 first. They are overwritten with the positions
    // 0 and 1, so profile 1 leads, and profiles 4 and 6 are deleted because the new list lacks
    // them.
    ASSERT_TRUE(runTask(db().profilesDao().setAll({ numberedProfile(1, 5), numberedProfile(2, 1) })));
    const auto result = runTask(db().profilesDao().query().get());
    ASSERT_TRUE(result);
    ASSERT_EQ(idsOf(*result), (QList<qint64> { 1, 2 }));
    EXPECT_EQ(result->at(0).order, 0);
    EXPECT_EQ(result->at(1).order, 1);

    // An empty list means delete everything, not do nothing.
    ASSERT_TRUE(runTask(db().profilesDao().setAll({})));
    EXPECT_TRUE(runTask(db().profilesDao().query().get())->isEmpty());
}

TEST_F(ProfilesDaoTest, SetAllDropsTheGroupsAndRuleLinksOfTheProfilesItDeletes)
{
    ASSERT_TRUE(runTask(db().profilesDao().setAll({ numberedProfile(1), numberedProfile(2) })));
    // A global rule belongs to no profile. It gives the disabled links below something to point at
    // and must survive the deletion of profiles.
    ASSERT_TRUE(runTask(db().rulesDao().putGlobalRule(*Rule::parse(u"DOMAIN,global.example,DIRECT"_s, RuleId(100)))));
    // Each profile ends up with one group and three links: custom, added and disabled. The id
    // offsets keep rows apart, so profile 2 owns group 12 and rules 22 and 32.
    for (const qint64 id : { 1, 2 }) {
        ProxyGroup group;
        group.id = GroupId(10 + id);
        group.profileId = ProfileId(id);
        group.name = u"Group"_s;
        const Rule custom = *Rule::parse(u"DOMAIN,custom.example,Group"_s, RuleId(20 + id));
        ASSERT_TRUE(runTask(db().setProfileCustomData(ProfileId(id), { group }, { custom })));
        ASSERT_TRUE(runTask(
            db().rulesDao().putProfileAddedRule(ProfileId(id), *Rule::parse(u"MATCH,DIRECT"_s, RuleId(30 + id)))));
        ASSERT_TRUE(runTask(db().rulesDao().putDisabledLink(ProfileId(id), RuleId(100))));
    }
    // A table name can't be bound as a parameter, so it is inserted into the text, while the
    // profile id is bound.
    const auto rowsOf = [this](const QString &table, qint64 profileId) {
        return rawValue(u"SELECT COUNT(*) FROM %1 WHERE profile_id = ?"_s.arg(table), { profileId }).toInt();
    };
    ASSERT_EQ(rowsOf(u"proxy_groups"_s, 2), 1);
    ASSERT_EQ(rowsOf(u"profile_rule_mapping"_s, 2), 3);

    ASSERT_TRUE(runTask(db().profilesDao().setAll({ numberedProfile(1) })));

    EXPECT_EQ(rowsOf(u"proxy_groups"_s, 2), 0);
    EXPECT_EQ(rowsOf(u"profile_rule_mapping"_s, 2), 0);
    // The kept profile and the global list are untouched.
    EXPECT_EQ(rowsOf(u"proxy_groups"_s, 1), 1);
    EXPECT_EQ(rowsOf(u"profile_rule_mapping"_s, 1), 3);
    EXPECT_EQ(runTask(db().rulesDao().queryGlobalAddedRules().get())->size(), 1);

    ASSERT_TRUE(runTask(db().profilesDao().setAll({})));
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM proxy_groups"_s).toInt(), 0);
    // The link of global rule 100 has a NULL profile_id and is meant to stay, so the count leaves
    // such rows out.
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM profile_rule_mapping WHERE profile_id IS NOT NULL"_s).toInt(), 0);
}

TEST_F(ProfilesDaoTest, RoundTripKeepsEveryFieldAtStoredPrecision)
{
    Profile p = numberedProfile(5);
    p.currentGroupName = u"Proxy"_s;
    // Dates are stored in whole seconds, so the 750 ms are lost and the expected value below is
    // 1700000000 s.
    p.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1700000000750);
    p.autoUpdateDuration = std::chrono::microseconds(1'500'000);
    p.subscriptionInfo = SubscriptionInfo { 1, 2, 3, 0 };
    p.autoUpdate = false;
    p.selectedMap = TextMap { { u"Proxy"_s, u"HK"_s }, { u"Auto"_s, u"JP"_s } };
    p.unfoldSet = TextSet { u"b"_s, u"a"_s };
    p.overwriteType = OverwriteType::script;
    p.scriptId = ScriptId(77);
    p.label = QString(); // an empty label is a value, not NULL
    ASSERT_TRUE(runTask(db().put(ProfilesCompanionExt::toCompanion(p))));

    const auto result = runTask(db().profilesDao().query().get());
    ASSERT_TRUE(result) << result.error().message.toStdString();
    Profile expected = p;
    expected.lastUpdateDate = QDateTime::fromSecsSinceEpoch(1700000000);
    expected.label = u""_s;
    EXPECT_EQ(result->first(), expected);
    EXPECT_EQ(result->first().autoUpdateDuration, std::chrono::milliseconds(1500));

    // Durations are cut to whole milliseconds, not rounded: 999 µs becomes 0, while the 1,500,000
    // µs above were exactly 1500 ms.
    p.autoUpdateDuration = std::chrono::microseconds(999);
    ASSERT_TRUE(runTask(db().put(ProfilesCompanionExt::toCompanion(p))));
    EXPECT_EQ(runTask(db().profilesDao().query().get())->first().autoUpdateDuration.count(), 0);
}

// One bad row makes the query return an error even though the other row is readable. Callers never
// get a silently shortened list, which setAll() would then turn into deletions if it were written
// back.
TEST_F(ProfilesDaoTest, UndecodableRowFailsTheWholeQuery)
{
    ASSERT_TRUE(runTask(db().profilesDao().setAll({ numberedProfile(1), numberedProfile(2) })));
    rawExec(u"UPDATE profiles SET overwrite_type = 'Standard' WHERE id = 2"_s);
    EXPECT_FALSE(runTask(db().profilesDao().query().get()));
    // The overwrite type is repaired in the same statement, so this second failure can come only
    // from selected_map, which holds a list where a map is needed.
    rawExec(u"UPDATE profiles SET overwrite_type = 'standard', selected_map = '[]' WHERE id = 2"_s);
    EXPECT_FALSE(runTask(db().profilesDao().query().get()));
}

TEST_F(ProfilesDaoTest, FileNames)
{
    ASSERT_TRUE(runTask(db().profilesDao().setAll({ numberedProfile(7), numberedProfile(12) })));
    auto names = *runTask(db().profilesDao().fileNames().get());
    // Sorting makes the check independent of row order. As text, 12.yaml comes before 7.yaml.
    names.sort();
    EXPECT_EQ(names, (QStringList { u"12.yaml"_s, u"7.yaml"_s }));
}

using ScriptsDaoTest = DatabaseFixture;

TEST_F(ScriptsDaoTest, SetAllGetAndFileNames)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1700000000999);
    ASSERT_TRUE(runTask(db().batch([&](Batch &batch) {
        db().scriptsDao().setAllWithBatch(
            batch, { Script { ScriptId(3), u"three"_s, time }, Script { ScriptId(4), u"four"_s, time } });
    })));
    // The second list replaces the first: script 3 is deleted, 4 is updated in place and 5 is
    // added.
    ASSERT_TRUE(runTask(db().batch([&](Batch &batch) {
        db().scriptsDao().setAllWithBatch(batch,
            { Script { ScriptId(4), u"new four"_s, time.addSecs(10) }, Script { ScriptId(5), u"five"_s, time } });
    })));

    const auto all = runTask(db().scriptsDao().query().get());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2);
    const auto four = runTask(db().scriptsDao().get(ScriptId(4)).get());
    ASSERT_TRUE(four && four->has_value());
    EXPECT_EQ((*four)->label, u"new four"_s);
    // 1700000000999 ms plus 10 s is 1700000010999 ms, cut to whole seconds when stored.
    EXPECT_EQ((*four)->lastUpdateTime, QDateTime::fromSecsSinceEpoch(1700000010));

    // An unknown id is a successful read holding an empty optional, not an error, so both levels
    // are checked.
    const auto missing = runTask(db().scriptsDao().get(ScriptId(3)).get());
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    auto names = *runTask(db().scriptsDao().fileNames().get());
    names.sort();
    EXPECT_EQ(names, (QStringList { u"4.js"_s, u"5.js"_s }));
}

// Sets up an icon DAO whose notion of now is under the test's control.
class IconRecordsDaoTest : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        // Far later than the times fill() writes, which reach 1000 at most, so a record touched by
        // the DAO is the newest.
        m_clock.setNow(QDateTime::fromMSecsSinceEpoch(5'000'000));
        m_dao = std::make_unique<IconRecordsDao>(db(), m_clock);
    }

    void TearDown() override
    {
        // The DAO was built on db(), so it is released before the base class tears the database
        // down.
        m_dao.reset();
        DatabaseFixture::TearDown();
    }

    // Record i gets access time i, so 1.png is the oldest and the highest number the newest.
    // Writing by SQL avoids the DAO's clock and its size limit, and one transaction keeps a
    // thousand inserts quick.
    void fill(int count)
    {
        ASSERT_TRUE(runTask(db().transaction<void>({ Tables::iconRecords }, [count](SqlSession &session) {
            for (int i = 1; i <= count; ++i)
                session.exec(u"INSERT INTO icon_records (url, last_accessed) VALUES (?, ?)"_s,
                    { u"https://icons.invalid/%1.png"_s.arg(i), i });
        })));
    }

    // A count that yields no value becomes -1, which no real row count can equal.
    qint64 rows() { return runTask(db().count(Tables::iconRecords).get())->value_or(-1); }

    // Declared before the DAO that is given it, so it is also destroyed after it.
    FakeClock m_clock;
    std::unique_ptr<IconRecordsDao> m_dao;
};

TEST_F(IconRecordsDaoTest, PutOfANewUrlAtTheLimitDropsTheOldest)
{
    // Fills the table exactly to the limit, so one more url forces a removal.
    fill(1000);
    ASSERT_TRUE(runTask(m_dao->put(u"https://icons.invalid/new.svg"_s)));
    EXPECT_EQ(rows(), 1000);
    // The slash matters: without it the pattern would also match 11.png, 21.png and so on, and the
    // result would not be empty.
    const auto oldest = runTask(m_dao->query(u"/1.png"_s));
    ASSERT_TRUE(oldest);
    EXPECT_TRUE(oldest->isEmpty());
    const auto added = runTask(m_dao->query(u"new.svg"_s));
    ASSERT_EQ(added->size(), 1);
    EXPECT_EQ(added->first().lastAccessed, 5'000'000);
}

TEST_F(IconRecordsDaoTest, PutOfAPresentUrlOnlyRefreshesIt)
{
    fill(1000);
    // The oldest record is the one a removal would pick. Refreshing it in a full table must
    // neither drop it nor any other row.
    ASSERT_TRUE(runTask(m_dao->put(u"https://icons.invalid/1.png"_s)));
    EXPECT_EQ(rows(), 1000);
    // An empty search text matches every record, and results come newest first, so the refreshed
    // one leads.
    const auto records = runTask(m_dao->query(u""_s));
    ASSERT_EQ(records->size(), 1000);
    EXPECT_EQ(records->first(), (IconRecord { u"https://icons.invalid/1.png"_s, 5'000'000 }));
}

TEST_F(IconRecordsDaoTest, PutIfAbsentKeepsTheOldTime)
{
    fill(2);
    // 1.png is present and keeps time 1, unlike with put(). 3.png is new and gets the clock's
    // time.
    ASSERT_TRUE(runTask(m_dao->putIfAbsent(u"https://icons.invalid/1.png"_s)));
    ASSERT_TRUE(runTask(m_dao->putIfAbsent(u"https://icons.invalid/3.png"_s)));
    const auto records = runTask(m_dao->query(u"icons"_s));
    ASSERT_TRUE(records);
    EXPECT_EQ(*records,
        (QList<IconRecord> { { u"https://icons.invalid/3.png"_s, 5'000'000 }, { u"https://icons.invalid/2.png"_s, 2 },
            { u"https://icons.invalid/1.png"_s, 1 } }));
}

TEST_F(IconRecordsDaoTest, QueryIsLikeWithoutEscaping)
{
    ASSERT_TRUE(runTask(m_dao->put(u"a/x.PNG"_s)));
    // Gives y.Png a strictly later time than x.PNG, so their order in the result is certain.
    m_clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(runTask(m_dao->put(u"b/y.Png"_s)));
    ASSERT_TRUE(runTask(m_dao->put(u"c/aXb.svg"_s)));
    ASSERT_TRUE(runTask(m_dao->put(u"d/z.jpg"_s)));

    // SQLite's LIKE ignores case for ASCII letters, so png finds both PNG and Png.
    const auto png = runTask(m_dao->query(u"png"_s));
    ASSERT_TRUE(png);
    ASSERT_EQ(png->size(), 2);
    EXPECT_EQ(png->first().url, u"b/y.Png"_s);
    // The underscore is passed through as a LIKE wildcard for one character, so a_b matches aXb.
    const auto wildcard = runTask(m_dao->query(u"a_b"_s));
    ASSERT_EQ(wildcard->size(), 1);
    EXPECT_EQ(wildcard->first().url, u"c/aXb.svg"_s);
}
