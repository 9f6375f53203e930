/*
 * Exercises the database layer on a real SQLite file: schema creation, opening, batches, watched
 * queries and removal of dependent rows. Writes go through db(), which creates the Database on
 * first use, and several results are then checked through the fixture's plain connection. reopen()
 * drops the Database before such a check, and the next db() call creates a new one on the same
 * file. Watch tests wait for the first emission before writing, so that later ones can be put down
 * to the write.
 */
#include <QDir>

#include "DatabaseFixture.h"
#include "Wait.h"
#include "database/ProfilesDao.h"
#include "database/ProxyGroupsDao.h"
#include "database/RulesDao.h"
#include "database/Schema.h"

using namespace Qt::StringLiterals;

namespace
{
    // Fills in an id, a label and a URL derived from the id. The label column is NOT NULL, so the
    // default label keeps the row valid.
    Profile plainProfile(qint64 id, const QString &label = u"p"_s)
    {
        Profile p;
        p.id = ProfileId(id);
        p.label = label;
        p.url = u"https://example.invalid/"_s + QString::number(id);
        return p;
    }
}

using DatabaseTest = DatabaseFixture;

TEST_F(DatabaseTest, NewFileHasExactlyTheVersionTwoEntities)
{
    // The query itself does not matter; running a statement is what gets the file opened and the
    // schema created.
    ASSERT_TRUE(runTask(db().profilesDao().query().get()));
    reopen();

    EXPECT_EQ(rawValue(u"PRAGMA user_version"_s).toInt(), 2);
    QStringList entities;
    for (const auto &row :
        rawRows(u"SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"_s))
        entities.append(row.at(0).toString() + u' ' + row.at(1).toString());
    // Sorting by rowid lists entities in the order they were created, so moving a CREATE statement
    // in the schema also changes this list.
    EXPECT_EQ(entities,
        (QStringList { u"table profiles"_s, u"table scripts"_s, u"table rules"_s, u"table profile_rule_mapping"_s,
            u"table proxy_groups"_s, u"table icon_records"_s, u"index idx_rule_target"_s,
            u"index idx_profile_scene_order"_s, u"index idx_profile_name_order"_s, u"index last_accessed_url"_s }));
    // Spot-check the column layout of the widest table.
    EXPECT_EQ(rawRows(u"PRAGMA table_info(proxy_groups)"_s).size(), 22);
    // Adding or removing a column in one of these tables means updating its count here.
    EXPECT_EQ(rawRows(u"PRAGMA table_info(profiles)"_s).size(), 13);
    EXPECT_EQ(rawRows(u"PRAGMA table_info(rules)"_s).size(), 8);
    EXPECT_EQ(rawRows(u"PRAGMA table_info(profile_rule_mapping)"_s).size(), 5);
    // Foreign keys stay unenforced, so older data with orphans still loads.
    EXPECT_EQ(rawValue(u"PRAGMA foreign_keys"_s).toInt(), 0);
}

TEST_F(DatabaseTest, LaterVersionIsOnlyRemarked)
{
    // The file claims version 3 and holds one unrelated table. Opening it must set the version to
    // 2, keep that table and create none of the usual ones, so the table count stays at 1.
    rawExec(u"CREATE TABLE something (x INTEGER)"_s);
    rawExec(u"PRAGMA user_version = 3"_s);
    closeRaw();

    const auto result = runTask(db().count(u"something"_s).get());
    ASSERT_TRUE(result) << result.error().message.toStdString();
    reopen();
    EXPECT_EQ(rawValue(u"PRAGMA user_version"_s).toInt(), 2);
    EXPECT_EQ(rawRows(u"SELECT name FROM sqlite_master WHERE type = 'table'"_s).size(), 1);
}

TEST_F(DatabaseTest, OpenFailureFailsTheStatementAndIsRetried)
{
    // A folder where the file should be cannot be opened.
    ASSERT_TRUE(QDir().mkpath(m_path));
    const auto first = runTask(db().profilesDao().query().get());
    ASSERT_FALSE(first);

    ASSERT_TRUE(QDir(m_path).removeRecursively());
    // db() still returns the same Database object here, so this shows that a failed open is not
    // remembered.
    const auto second = runTask(db().profilesDao().query().get());
    ASSERT_TRUE(second) << second.error().message.toStdString();
    EXPECT_TRUE(second->isEmpty());
}

TEST_F(DatabaseTest, FailingBatchRollsBackAndNotifiesNobody)
{
    ASSERT_TRUE(runTask(db().profilesDao().setAll({ plainProfile(1) })));

    // The callback captures these two by reference. They are declared before the watch handle, so
    // they are destroyed after it.
    int emissions = 0;
    QList<QList<Profile>> seen;
    auto watch = db().profilesDao().query().watch([&](const DbResult<QList<Profile>> &result) {
        ++emissions;
        if (result)
            seen.append(*result);
    });
    ASSERT_TRUE(TestWait::until([&] { return emissions == 1; }));

    const auto failed = runTask(db().batch([&](Batch &batch) {
        db().profilesDao().setAllWithBatch(batch, { plainProfile(2), plainProfile(3) });
        // NOT NULL label missing: the whole batch must go.
        batch.add(Tables::profiles, u"INSERT INTO profiles (id) VALUES (?)"_s, { 4 });
    }));
    // The first two rows in the batch are valid, so finding only profile 1 below proves that they
    // were rolled back and not just the last one refused.
    ASSERT_FALSE(failed);

    const auto after = runTask(db().profilesDao().query().get());
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 1);
    EXPECT_EQ(after->first().id, ProfileId(1));

    // One successful commit afterwards gives exactly one more emission.
    ASSERT_TRUE(runTask(db().profilesDao().setAll({ plainProfile(5) })));
    ASSERT_TRUE(TestWait::until([&] { return emissions == 2; }));
    EXPECT_EQ(seen.last().first().id, ProfileId(5));
    // Waits a little longer for a third emission, which a late notification from the failed batch
    // could cause.
    EXPECT_FALSE(TestWait::until([&] { return emissions > 2; }, std::chrono::milliseconds(200)));
}

TEST_F(DatabaseTest, WatchStopsWithItsHandleAndIgnoresOtherTables)
{
    int emissions = 0;
    auto watch = db().proxyGroupsDao().count(ProfileId(1)).watch([&](const DbResult<qint64> &) { ++emissions; });
    ASSERT_TRUE(TestWait::until([&] { return emissions == 1; }));

    // This writes to profiles while the watch counts proxy groups, so no emission may follow.
    ASSERT_TRUE(runTask(db().put(ProfilesCompanionExt::toCompanion(plainProfile(1)))));
    EXPECT_FALSE(TestWait::until([&] { return emissions > 1; }, std::chrono::milliseconds(200)));

    // The group written next belongs to the watched profile and would raise its count from 0 to 1,
    // so a live watch would have a reason to emit.
    watch.reset();
    ProxyGroup group;
    group.id = GroupId(10);
    group.name = u"G"_s;
    ASSERT_TRUE(runTask(db().proxyGroupsDao().order(ProfileId(1), OrderKey(u"a0"_s), group)));
    EXPECT_EQ(emissions, 1);
}

TEST_F(DatabaseTest, GenericPutRemoveAndCount)
{
    const auto empty = runTask(db().count(Tables::profiles).get());
    ASSERT_TRUE(empty);
    // The -1 fallback keeps a missing count from passing as a real 0.
    EXPECT_EQ(empty->value_or(-1), 0);

    ASSERT_TRUE(runTask(db().put(ProfilesCompanionExt::toCompanion(plainProfile(1, u"one"_s)))));
    // The same id again replaces the row instead of adding one, so the count stays at 1 and the
    // label becomes "uno".
    ASSERT_TRUE(runTask(db().put(ProfilesCompanionExt::toCompanion(plainProfile(1, u"uno"_s)))));
    EXPECT_EQ(runTask(db().count(Tables::profiles).get())->value_or(-1), 1);
    EXPECT_EQ(runTask(db().profilesDao().query().get())->first().label, u"uno"_s);

    // A present NULL in a NOT NULL column is refused and writes nothing.
    auto bad = ProfilesCompanionExt::toCompanion(plainProfile(2)).toColumns();
    // The column is picked by position, so index 1 must remain a NOT NULL column in the order
    // toColumns() gives. A QVariant built from a type alone is null and is bound as NULL.
    bad[1].second = QVariant(QMetaType::fromType<QString>());
    EXPECT_FALSE(runTask(db().put(ProfilesCompanion::table, bad)));

    const auto removed = runTask(db().remove(Tables::profiles, { u"id = ?"_s, { 1 } }));
    ASSERT_TRUE(removed);
    // remove() returns the number of deleted rows. One deletion leaving a count of 0 also confirms
    // that the refused profile 2 was not stored.
    EXPECT_EQ(*removed, 1);
    EXPECT_EQ(runTask(db().count(Tables::profiles).get())->value_or(-1), 0);
}

// An empty list must mean "keep nothing": with no ids to spare, the notIn filter has to cover both
// stored rows, and the count drops from 2 to 0.
TEST_F(DatabaseTest, SetAllWithEmptyListAndNoPreDeleteEmptiesTheTable)
{
    ASSERT_TRUE(runTask(db().profilesDao().setAll({ plainProfile(1), plainProfile(2) })));
    ASSERT_TRUE(runTask(db().batch([](Batch &batch) {
        TableOps::setAll(batch, ProfilesCompanion::table, {}, TableOps::notIn(u"id"_s, {}), false);
    })));
    EXPECT_EQ(runTask(db().count(Tables::profiles).get())->value_or(-1), 0);
}

TEST_F(DatabaseTest, BatchRowsOfChangingShapesAllLand)
{
    // Rows with the same columns share one statement; a row of another shape
    // in between, a repeated key and a bound NULL must not disturb the rest.
    const auto row = [](qint64 id, const QString &label, std::optional<QString> group, bool withGroup) {
        Profile profile = plainProfile(id, label);
        profile.currentGroupName = group;
        SqlColumns columns = ProfilesCompanionExt::toCompanion(profile).toColumns();
        // Removing the column differs from binding NULL: a column that is left out keeps its
        // stored value, while a bound NULL clears it.
        if (!withGroup)
            columns.removeIf([](const auto &column) { return column.first == u"current_group_name"_s; });
        return columns;
    };
    const QList<SqlColumns> rows {
        row(1, u"one"_s, u"A"_s, true),
        row(2, u"two"_s, u"B"_s, true),
        row(1, u"uno"_s, std::nullopt, false),
        row(3, u"three"_s, std::nullopt, true),
        row(2, u"dos"_s, std::nullopt, false),
        row(4, u"four"_s, u"D"_s, true),
        row(3, u"tres"_s, u"C"_s, true),
        row(4, u"cuatro"_s, std::nullopt, true),
    };
    // The first pass inserts into an empty table, and the second writes the same rows over
    // existing ones. Both must end the same way. Row 1 gets group A and then a write without the
    // column, so A stays; row 3 goes from NULL to C; row 4 has D and then a bound NULL, so it ends
    // as NULL.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const auto written = runTask(db().batch([&](Batch &batch) {
            for (const SqlColumns &columns : rows)
                TableOps::putWithBatch(batch, ProfilesCompanion::table, columns);
        }));
        ASSERT_TRUE(written) << written.error().message.toStdString();
        const QList<QVariantList> expected { { 1, u"uno"_s, u"A"_s }, { 2, u"dos"_s, u"B"_s }, { 3, u"tres"_s, u"C"_s },
            { 4, u"cuatro"_s, QVariant() } };
        const auto stored = rawRows(u"SELECT id, label, current_group_name FROM profiles ORDER BY id"_s);
        ASSERT_EQ(stored.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(stored.at(i).at(0).toLongLong(), expected.at(i).at(0).toLongLong());
            EXPECT_EQ(stored.at(i).at(1).toString(), expected.at(i).at(1).toString());
            // Null is compared separately because a null value and an empty string give equal text
            // on the next line.
            EXPECT_EQ(stored.at(i).at(2).isNull(), expected.at(i).at(2).isNull());
            EXPECT_EQ(stored.at(i).at(2).toString(), expected.at(i).at(2).toString());
        }
        // Closing here makes the next pass read through a new plain connection.
        closeRaw();
    }
}

TEST_F(DatabaseTest, RemovingAProfileRemovesItsGroupsAndLinks)
{
    ASSERT_TRUE(runTask(db().profilesDao().setAll({ plainProfile(1), plainProfile(2) })));
    ProxyGroup group;
    group.id = GroupId(10);
    group.name = u"G"_s;
    ASSERT_TRUE(runTask(db().proxyGroupsDao().order(ProfileId(1), OrderKey(u"a0"_s), group)));
    // The second group has the same name and order key as the first, which is allowed because it
    // belongs to another profile.
    group.id = GroupId(11);
    ASSERT_TRUE(runTask(db().proxyGroupsDao().order(ProfileId(2), OrderKey(u"a0"_s), group)));
    Rule rule = Rule::init();
    rule.id = RuleId(100);
    ASSERT_TRUE(runTask(db().rulesDao().putProfileAddedRule(ProfileId(1), rule)));
    // Rule 100 is now linked to both profiles, once as an added rule and once as a custom one, so
    // the link of profile 2 must survive the removal of profile 1.
    ASSERT_TRUE(runTask(db().rulesDao().putProfileCustomRule(ProfileId(2), rule)));

    ASSERT_TRUE(runTask(db().remove(Tables::profiles, { u"id = ?"_s, { 1 } })));
    reopen();
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM proxy_groups"_s).toInt(), 1);
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM profile_rule_mapping WHERE profile_id = 1"_s).toInt(), 0);
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM profile_rule_mapping WHERE profile_id = 2"_s).toInt(), 1);

    // Deleting the rule through the generic remove takes its links too.
    ASSERT_TRUE(runTask(db().remove(Tables::rules, { u"id = ?"_s, { 100 } })));
    reopen();
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM profile_rule_mapping"_s).toInt(), 0);
}
