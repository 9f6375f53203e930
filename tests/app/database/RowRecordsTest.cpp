/*
 * Checks how row records and companions turn into text, JSON and SQL columns, and how records
 * survive a trip through the database tables. The parameterised suites draw on lists of cases
 * whose closures hide the concrete record type or the write under test. The database tests put
 * companions through a DatabaseFixture and compare typed reads with the records that went in.
 * Where they look at stored values with raw SQL, they call reopen() first. A recurring rule is
 * that an absent field is left out of a write, while a present null is written as NULL.
 */
#include <functional>

#include "CaseNames.h"
#include "DatabaseFixture.h"
#include "database/IconRecordsTable.h"
#include "database/ProfileRuleLinksTable.h"
#include "database/ProfilesDao.h"
#include "database/ProxyGroupsDao.h"
#include "database/RulesTable.h"
#include "database/Schema.h"
#include "database/ScriptsTable.h"

using namespace Qt::StringLiterals;

namespace
{
    // 1700000000 seconds is 2023-11-14T22:13:20 UTC, the text that the companion test expects. The
    // UTC spec keeps that text the same in whatever time zone the tests run.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

    /// A row record with its text and JSON forms, and a copy with one field changed.
    struct RecordFormCase
    {
        std::string name;
        // The record sits behind closures, so cases for different record types fit in one vector
        // and one suite.
        std::function<QString()> text;
        QString expectedText;
        std::function<std::string()> json;
        std::string expectedJson;
        /// An equal copy compares and hashes alike; the changed copy differs.
        std::function<bool()> equalityHolds;
    };

    // Each closure holds its own copy of the record, so a case stays usable after the arguments
    // are gone. The changed record must differ in at least one field that both equality and
    // hashing take in.
    template <class T>
    RecordFormCase formCase(std::string name, T record, T changed, QString expectedText, std::string expectedJson)
    {
        return { std::move(name), [record] { return record.toString(); }, std::move(expectedText),
            [record] { return record.toJson().dump(); }, std::move(expectedJson),
            [record, changed] {
                // Unequal records may share a hash in principle, so a new case needs a changed
                // value whose hash really differs from the original's.
                const T copy = record;
                return copy == record && qHash(copy) == qHash(record) && !(changed == record)
                    && qHash(changed) != qHash(record);
            } };
    }

    std::vector<RecordFormCase> recordFormCases()
    {
        // The two icon records differ only in lastAccessed, 5000 against 5001, so a comparison or
        // hash that looked at the url alone would fail here.
        return {
            formCase("IconRecord", IconRecord { u"https://icons.invalid/a.png"_s, 5000 },
                IconRecord { u"https://icons.invalid/a.png"_s, 5001 },
                u"IconRecord(url: https://icons.invalid/a.png, lastAccessed: 5000)"_s,
                R"({"url":"https://icons.invalid/a.png","lastAccessed":5000})"),
        };
    }
}

class RowRecordFormsTest : public ::testing::TestWithParam<RecordFormCase>
{
};

TEST_P(RowRecordFormsTest, TextJsonAndEquality)
{
    const RecordFormCase &c = GetParam();
    EXPECT_EQ(c.text(), c.expectedText);
    EXPECT_EQ(c.json(), c.expectedJson);
    EXPECT_TRUE(c.equalityHolds());
}

INSTANTIATE_TEST_SUITE_P(Rows, RowRecordFormsTest, ::testing::ValuesIn(recordFormCases()), CaseName());

// --- Companions ------------------------------------------------------------

TEST(CompanionTest, TextFormAndBoundColumnsShowOnlyWhatIsPresent)
{
    // Covers the three states of a field: set to a value, set to null, and never set. Only the
    // last one prints as absent and gets no column.
    RulesCompanion companion;
    companion.set(&Rule::ruleAction, RuleAction::DOMAIN_SUFFIX);
    // Set after ruleAction, yet id comes first in both the text and the columns: the order follows
    // the record's fields and not the order of the set() calls.
    companion.set(&Rule::id, RuleId(9));
    companion.set(&Rule::content, std::nullopt); // present NULL
    companion.set(&Rule::noResolve, true);

    EXPECT_EQ(companion.toString(),
        u"RulesCompanion(id: 9, ruleAction: RuleAction.DOMAIN_SUFFIX, content: null, ruleTarget: absent, "
        u"ruleProvider: absent, subRule: absent, noResolve: true, src: absent)"_s);
    // The text lists eight fields but the columns hold four, because absent fields are dropped.
    // The positions used below therefore count present columns only: 1 is rule_action, 2 is
    // content and 3 is no_resolve.
    const SqlColumns columns = companion.toColumns();
    QStringList names;
    for (const auto &[name, value] : columns)
        names.append(name);
    EXPECT_EQ(names, (QStringList { u"id"_s, u"rule_action"_s, u"content"_s, u"no_resolve"_s }));
    // The action is bound under its enumerator name with an underscore, not under the hyphenated
    // keyword of the rule text.
    EXPECT_EQ(columns.at(1).second.toString(), u"DOMAIN_SUFFIX"_s);
    EXPECT_TRUE(columns.at(2).second.isNull());
    EXPECT_EQ(columns.at(3).second.toInt(), 1);

    // set() can be chained. The time prints with milliseconds and a Z, and the id that was not set
    // shows as absent.
    EXPECT_EQ(ScriptsCompanion().set(&Script::label, u"Fix"_s).set(&Script::lastUpdateTime, stamp).toString(),
        u"ScriptsCompanion(id: absent, label: Fix, lastUpdateTime: 2023-11-14T22:13:20.000Z)"_s);
    // Only the start of the text is compared, so fields further along can change without breaking
    // this check.
    EXPECT_TRUE(ProxyGroupsCompanion().toString().startsWith(u"ProxyGroupsCompanion(id: absent, profileId: absent"_s));
}

namespace
{
    /// A write that the integrity check must refuse.
    struct RefusedWriteCase
    {
        // Names the case in the test output, so it should be unique within the list.
        std::string name;
        QString table;
        /// The column the error must name.
        QString column;
        // The database is a parameter because the cases are built without one; each test hands in
        // the database of its own fixture.
        std::function<QCoro::Task<DbResult<qint64>>(Database &)> write;
    };

    // Queues two rows in one batch and reports the batch's error, if there is one. The columns and
    // the table are taken by value, so they live in the coroutine's frame, and the references
    // captured by the batch callback still point at them after a suspension.
    QCoro::Task<DbResult<qint64>> putInBatch(Database &db, SqlColumns valid, SqlColumns refused, TableInfo table)
    {
        // The valid row is queued first: the refused one must take it down too.
        auto batching = db.batch([&](Batch &batch) {
            TableOps::putWithBatch(batch, table, valid);
            TableOps::putWithBatch(batch, table, refused);
        });
        const auto done = co_await std::move(batching);
        if (!done)
            co_return tl::unexpected(done.error());
        // A batch gives no row id to pass on, so 0 merely fills the result type that the single
        // puts share.
        co_return 0;
    }

    // Only the id and the label are given; the other fields keep the defaults of Profile. A case
    // can then spoil one column and leave the rest as the conversion made them.
    ProfilesCompanion fullProfileCompanion()
    {
        Profile profile;
        profile.id = ProfileId(1);
        profile.label = u"p"_s;
        return ProfilesCompanionExt::toCompanion(profile);
    }

    std::vector<RefusedWriteCase> refusedWriteCases()
    {
        // Most cases leave a required column absent. ProfileWithNullUrl sends the column with a
        // NULL value instead, and the last case puts the bad row in a batch behind a good one.
        return {
            { "ProfileWithoutLabel", Tables::profiles, u"label"_s,
                [](Database &db) {
                    ProfilesCompanion companion = fullProfileCompanion();
                    companion.absent(&Profile::label);
                    return db.put(companion);
                } },
            { "ProfileWithNullUrl", Tables::profiles, u"url"_s,
                [](Database &db) {
                    SqlColumns columns = fullProfileCompanion().toColumns();
                    // Index 3 has to be the url column, as the case expects the error to name url;
                    // if the column order of profiles changes, this index must follow. The
                    // QVariant made from the meta type alone is a null string, so the column is
                    // present but NULL.
                    columns[3].second = QVariant(QMetaType::fromType<QString>());
                    // Writes the altered columns directly, using the put() overload that takes a
                    // table and its columns.
                    return db.put(ProfilesCompanion::table, columns);
                } },
            { "ScriptWithoutTime", Tables::scripts, u"last_update_time"_s,
                [](Database &db) {
                    ScriptsCompanion companion;
                    companion.set(&Script::label, u"s"_s);
                    return db.put(companion);
                } },
            { "IconWithoutTime", Tables::iconRecords, u"last_accessed"_s,
                [](Database &db) {
                    IconRecordsCompanion companion;
                    companion.set(&IconRecord::url, u"https://icons.invalid/a.png"_s);
                    return db.put(companion);
                } },
            { "RuleWithoutAction", Tables::rules, u"rule_action"_s,
                [](Database &db) {
                    // Starts from a rule with its initial values and takes the action out again,
                    // so the missing column is the one under test.
                    RulesCompanion companion(Rule::init());
                    companion.absent(&Rule::ruleAction);
                    return db.put(companion);
                } },
            { "LinkWithoutRule", Tables::profileRuleLinks, u"rule_id"_s,
                [](Database &db) {
                    ProfileRuleLinksCompanion companion = ProfileRuleLinksCompanionExt::toCompanion(
                        ProfileRuleLink { ProfileId(1), RuleId(2), RuleScene::added, OrderKey(u"a0"_s) });
                    companion.absent(&ProfileRuleLink::ruleId);
                    return db.put(companion);
                } },
            { "GroupWithoutType", Tables::proxyGroups, u"type"_s,
                [](Database &db) {
                    // profile_id and order are left out here as well, but the error has to name
                    // type.
                    ProxyGroupsCompanion companion;
                    companion.set(&ProxyGroup::id, GroupId(1));
                    companion.set(&ProxyGroup::name, u"G"_s);
                    return db.put(companion);
                } },
            { "GroupWithoutNameInBatch", Tables::proxyGroups, u"name"_s,
                [](Database &db) {
                    ProxyGroup group;
                    group.id = GroupId(1);
                    group.name = u"Fine"_s;
                    ProxyGroupsCompanion refused
                        = ProxyGroupsCompanionExt::toCompanion(group, ProfileId(10), OrderKey(u"a0"_s));
                    // A different id from the valid group's 1, so the second row is refused for
                    // its missing name and not mixed up with a clash of ids.
                    refused.set(&ProxyGroup::id, GroupId(2));
                    refused.absent(&ProxyGroup::name);
                    // The same group converted without changes serves as the valid first row of
                    // the batch.
                    return putInBatch(db,
                        ProxyGroupsCompanionExt::toCompanion(group, ProfileId(10), OrderKey(u"a0"_s)).toColumns(),
                        refused.toColumns(), ProxyGroupsCompanion::table);
                } },
        };
    }
}

class RefusedWriteTest : public DatabaseFixture, public ::testing::WithParamInterface<RefusedWriteCase>
{
};

// Runs one refused write and checks both halves of the promise: an error that points at the table
// and column, and a table that is still empty.
TEST_P(RefusedWriteTest, FailsNamingTheColumnAndWritesNothing)
{
    const RefusedWriteCase &c = GetParam();
    const auto result = runTask(c.write(db()));
    // This has to stop the test on success, because the lines below read result.error().
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.contains(c.column)) << result.error().message.toStdString();
    EXPECT_TRUE(result.error().message.contains(c.table)) << result.error().message.toStdString();
    // The count is taken after reopening. For the batch case, 0 also proves that the valid row
    // queued first was not kept.
    reopen();
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM "_s + c.table).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Companions, RefusedWriteTest, ::testing::ValuesIn(refusedWriteCases()), CaseName());

using CompanionWriteTest = DatabaseFixture;

// Writes a full row, then writes the same id again with some fields null and some absent, and
// checks that the nulls overwrite while the absent fields keep what was stored.
TEST_F(CompanionWriteTest, PresentNullWritesNullWhileAbsentKeepsTheStoredValue)
{
    Profile profile;
    profile.id = ProfileId(1);
    profile.label = u"p"_s;
    profile.currentGroupName = u"Proxy"_s;
    profile.scriptId = ScriptId(3);
    profile.subscriptionInfo = SubscriptionInfo { 1, 2, 3, 4 };
    profile.lastUpdateDate = stamp;
    ASSERT_TRUE(runTask(db().put(ProfilesCompanionExt::toCompanion(profile))));

    // Starts from the complete profile, so fields that are not mentioned below are simply written
    // again with the same values.
    ProfilesCompanion update = ProfilesCompanionExt::toCompanion(profile);
    update.set(&Profile::label, u"renamed"_s);
    update.set(&Profile::currentGroupName, std::nullopt);
    update.set(&Profile::subscriptionInfo, std::nullopt);
    // scriptId and lastUpdateDate leave the write altogether, so the stored 3 and the stored time
    // must survive it.
    update.absent(&Profile::scriptId);
    update.absent(&Profile::lastUpdateDate);
    ASSERT_TRUE(runTask(db().put(update)));

    const auto stored = runTask(db().profilesDao().query().get());
    ASSERT_TRUE(stored) << stored.error().message.toStdString();
    // One row after two puts: the second put met the existing id 1 and updated that row instead of
    // adding another.
    ASSERT_EQ(stored->size(), 1);
    const Profile &read = stored->first();
    EXPECT_EQ(read.label, u"renamed"_s);
    EXPECT_EQ(read.currentGroupName, std::nullopt);
    EXPECT_EQ(read.subscriptionInfo, std::nullopt);
    EXPECT_EQ(read.scriptId, ScriptId(3));
    EXPECT_EQ(read.lastUpdateDate, stamp);

    // The same for the member lists of a proxy group.
    ProxyGroup group;
    group.id = GroupId(2);
    group.name = u"G"_s;
    group.proxies = QStringList { u"A"_s };
    group.use = QStringList { u"P"_s };
    ASSERT_TRUE(runTask(db().put(ProxyGroupsCompanionExt::toCompanion(group, ProfileId(1), OrderKey(u"a0"_s)))));
    ProxyGroupsCompanion groupUpdate;
    // Name and type do not change, but they must be sent again: a put without either of them is
    // refused, as the refused write cases show, even when the row already exists.
    groupUpdate.set(&ProxyGroup::name, u"G"_s);
    groupUpdate.set(&ProxyGroup::type, GroupType::Selector);
    groupUpdate.set(&ProxyGroup::id, GroupId(2));
    groupUpdate.set(&ProxyGroup::proxies, std::nullopt);
    ASSERT_TRUE(runTask(db().put(groupUpdate)));
    reopen();
    // order is an SQL keyword, so the column name has to be quoted. The raw select tells a real
    // NULL in proxies from an empty list.
    const auto row = rawRows(u"SELECT proxies, use, profile_id, \"order\" FROM proxy_groups WHERE id = 2"_s);
    ASSERT_EQ(row.size(), 1);
    EXPECT_TRUE(row.first().at(0).isNull());
    // use was absent from the update, so the JSON text of the first write is still there; the same
    // goes for profile_id and order below.
    EXPECT_EQ(row.first().at(1).toString(), uR"(["P"])"_s);
    EXPECT_EQ(row.first().at(2).toLongLong(), 1);
    EXPECT_EQ(row.first().at(3).toString(), u"a0"_s);
}

// --- Round trips through the tables ----------------------------------------

class RoundTripTest : public DatabaseFixture
{
protected:
    // Selects the given columns and turns each row into a Record with the read function. The
    // closure copies the strings and the function, so it does not depend on the caller's
    // references. A failed read is recorded as a test failure and becomes an empty list, which the
    // size checks in the callers then catch.
    template <class Record>
    QList<Record> rawRowsOf(const QString &table, const QString &columns, std::function<Record(const SqlRow &)> read,
        const QString &tail = {})
    {
        const auto rows = runTask(db().read<QList<Record>>([=](SqlSession &session) {
            return session.selectAll<Record>(u"SELECT "_s + columns + u" FROM "_s + table + tail, {}, read);
        }));
        EXPECT_TRUE(rows) << rows.error().message.toStdString();
        return rows.value_or(QList<Record> {});
    }
};

TEST_F(RoundTripTest, RulesComeBackThroughTheirRows)
{
    // The lines differ in what they fill: a target with no-resolve or src, a rule set, a sub-rule,
    // and a MATCH without content.
    const QStringList lines { u"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"_s, u"RULE-SET,ads,REJECT"_s,
        u"SUB-RULE,(NETWORK,udp),games"_s, u"MATCH,Proxy"_s, u"SRC-IP-CIDR,192.168.1.0/24,DIRECT,src"_s };
    QList<Rule> rules;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto rule = Rule::parse(lines.at(i), RuleId(100 + i));
        ASSERT_TRUE(rule) << lines.at(i).toStdString();
        // Gives each rule a key, a0 to a4, to show that it does not come back from the rules
        // table.
        rule->order = OrderKey(u"a"_s + QString::number(i));
        rules.append(*rule);
        ASSERT_TRUE(runTask(db().put(RulesCompanion(*rule))));
    }

    // There is no ORDER BY, so comparing by index relies on the rows coming back in id order, 100
    // to 104, which is also the order in which they were put.
    const auto read
        = rawRowsOf<Rule>(Tables::rules, RecordColumns::selectColumns<Rule>(), &RecordColumns::fromRow<Rule>);
    ASSERT_EQ(read.size(), rules.size());
    for (qsizetype i = 0; i < rules.size(); ++i) {
        // The row has no order; the key comes from the link it is read through.
        Rule unordered = rules.at(i);
        unordered.order = std::nullopt;
        EXPECT_EQ(read.at(i), unordered) << lines.at(i).toStdString();
    }
    reopen();
    // The parsed keyword IP-CIDR is stored under the enumerator name IP_CIDR.
    EXPECT_EQ(rawValue(u"SELECT rule_action FROM rules WHERE id = 100"_s).toString(), u"IP_CIDR"_s);
}

TEST_F(RoundTripTest, LinksComeBackWithoutTheirStoredKey)
{
    // The links cover a missing profile, scene and order key, since the stored id is built from
    // the parts that are present.
    const QList<ProfileRuleLink> links { { std::nullopt, RuleId(345), std::nullopt, OrderKey(u"a0"_s) },
        { ProfileId(12), RuleId(345), RuleScene::added, OrderKey(u"a1"_s) },
        { ProfileId(12), RuleId(346), RuleScene::disabled, std::nullopt } };
    for (const ProfileRuleLink &link : links)
        ASSERT_TRUE(runTask(db().put(ProfileRuleLinksCompanionExt::toCompanion(link))));
    // A given key replaces the link's own.
    ASSERT_TRUE(runTask(db().put(ProfileRuleLinksCompanionExt::toCompanion(links.at(1), OrderKey(u"Zz"_s)))));

    const auto read = rawRowsOf<ProfileRuleLink>(Tables::profileRuleLinks,
        RecordColumns::selectColumns<ProfileRuleLink>(), &RecordColumns::fromRow<ProfileRuleLink>, u" ORDER BY id"_s);
    // Four puts leave three rows: the second put of links.at(1) has the same id, 12_345_added, and
    // rewrites that row with the key Zz.
    ASSERT_EQ(read.size(), 3);
    // The ids sort as text, so 345 comes after both that start with 12_. The first link is
    // therefore read last, and the second link first.
    EXPECT_EQ(read.at(2), links.at(0));
    EXPECT_EQ(read.at(1), links.at(2));
    ProfileRuleLink moved = links.at(1);
    moved.order = OrderKey(u"Zz"_s);
    EXPECT_EQ(read.at(0), moved);

    reopen();
    QStringList keys;
    for (const QVariantList &row : rawRows(u"SELECT id FROM profile_rule_mapping ORDER BY id"_s))
        keys.append(row.at(0).toString());
    // Profile, rule and scene are joined by underscores. A link with neither profile nor scene has
    // the bare rule id as its key.
    EXPECT_EQ(keys, (QStringList { u"12_345_added"_s, u"12_346_disabled"_s, u"345"_s }));
}

TEST_F(RoundTripTest, ProxyGroupsComeBackThroughTheirRows)
{
    ProxyGroup full;
    full.id = GroupId(1);
    full.name = u"Auto"_s;
    full.type = GroupType::LoadBalance;
    // The quotes inside a member name check that the stored list is escaped and read back
    // correctly.
    full.proxies = QStringList { u"A"_s, u"say \"hi\""_s };
    // An empty list must come back as an empty list and not as unset, which is what the minimal
    // group has here.
    full.use = QStringList {};
    full.url = u"https://probe.invalid/"_s;
    full.interval = 300;
    full.timeout = 5000;
    full.maxFailedTimes = 3;
    // The flags mix false and true, because a stored false must stay distinct from a flag that was
    // not set.
    full.lazy = false;
    full.disableUDP = true;
    full.filter = u"HK"_s;
    full.excludeFilter = u"JP"_s;
    full.excludeType = u"vmess"_s;
    full.expectedStatus = u"204"_s;
    full.includeAll = true;
    full.includeAllProxies = false;
    full.includeAllProviders = true;
    full.hidden = false;
    full.icon = u"https://icons.invalid/a.png"_s;
    ProxyGroup minimal;
    minimal.id = GroupId(2);
    minimal.name = u"Pick"_s;
    minimal.profileId = ProfileId(20); // its own profile wins over the one given

    ASSERT_TRUE(runTask(db().put(ProxyGroupsCompanionExt::toCompanion(full, ProfileId(10), OrderKey(u"a1"_s)))));
    // No order key is given here, so the group is stored without one and reads back with none.
    ASSERT_TRUE(runTask(db().put(ProxyGroupsCompanionExt::toCompanion(minimal, ProfileId(10)))));

    const auto read = rawRowsOf<ProxyGroup>(Tables::proxyGroups, RecordColumns::selectColumns<ProxyGroup>(),
        &RecordColumns::fromRow<ProxyGroup>, u" ORDER BY id"_s);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(0).profileId, ProfileId(10));
    EXPECT_EQ(read.at(1).profileId, ProfileId(20));
    EXPECT_EQ(read.at(1).order, std::nullopt);

    // The expected group takes profile 10 and key a1 from the arguments of toCompanion(), as the
    // original has neither.
    ProxyGroup expectedFull = full;
    expectedFull.profileId = ProfileId(10);
    expectedFull.order = OrderKey(u"a1"_s);
    EXPECT_EQ(read.at(0), expectedFull);
    EXPECT_EQ(read.at(1), minimal);
    reopen();
    // The type column holds the hyphenated form load-balance, not the enumerator name.
    EXPECT_EQ(rawValue(u"SELECT type FROM proxy_groups WHERE id = 1"_s).toString(), u"load-balance"_s);
}

// Reading the type column ignores letter case and accepts spellings with or without the hyphen, so
// URL-Test and urltest both give URLTest. Text that matches no type is an error that quotes the
// text, not a fallback value.
TEST(ProxyGroupTypeColumnTest, TypeIsParsedLenientlyOrFailsTheRead)
{
    // A nullopt on the right marks a text that must fail to parse.
    const QList<std::pair<QString, std::optional<GroupType>>> cases {
        { u"select"_s, GroupType::Selector },
        { u"Selector"_s, GroupType::Selector },
        { u"URL-Test"_s, GroupType::URLTest },
        { u"urltest"_s, GroupType::URLTest },
        { u"loadbalance"_s, GroupType::LoadBalance },
        { u"relay"_s, GroupType::Relay },
        { u"teleport"_s, std::nullopt },
        { u""_s, std::nullopt },
    };
    for (const auto &[text, expected] : cases) {
        const auto type = ProxyGroupTypeCodec::fromColumnForm(text);
        if (expected) {
            ASSERT_TRUE(type) << text.toStdString();
            EXPECT_EQ(*type, *expected);
        } else {
            ASSERT_FALSE(type) << text.toStdString();
            EXPECT_TRUE(type.error().contains(text));
        }
    }
}
