/*
 * Upgrades databases laid out as version 1 and checks what comes out through raw SQL. Each test
 * first writes the old tables over the raw connection and closes it, then makes a DAO or count
 * call through db(), and that call is what runs the upgrade. The raw helpers then read back the
 * version number, column names, indexes and link order keys. Two of the tests also collect
 * warnings while that call runs, so the log hook has to be in place before it.
 */
#include <algorithm>

#include <QFile>
#include <QMutex>

#include "DatabaseFixture.h"
#include "TestPaths.h"
#include "common/CommonPrint.h"
#include "common/Indexing.h"
#include "database/ProfilesDao.h"
#include "database/RulesDao.h"

using namespace Qt::StringLiterals;

class MigrationTest : public DatabaseFixture
{
protected:
    // Returns void because the ASSERT macros can only be used in functions that do.
    void loadVersion1()
    {
        QFile file(QStringLiteral(MELVORA_TEST_DATA_DIR "/database/version1.sql"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString script = QString::fromUtf8(file.readAll());
        // The split needs a semicolon at the end of a line, so one in the middle of a line stays
        // inside its statement. Whitespace left after the last statement is skipped by the trimmed
        // check.
        for (const QString &statement : script.split(u";\n"_s, Qt::SkipEmptyParts))
            if (!statement.trimmed().isEmpty())
                rawExec(statement.trimmed());
    }

    QStringList columns(const QString &table)
    {
        QStringList names;
        // table_info puts the column name in field 1. A table that doesn't exist gives no rows, so
        // the result is an empty list, which the failure test uses to show that proxy_groups was
        // not created.
        for (const auto &row : rawRows(u"PRAGMA table_info(%1)"_s.arg(table)))
            names.append(row.at(1).toString());
        return names;
    }

    QStringList indexes()
    {
        QStringList names;
        // The name filter hides the indexes SQLite creates itself for keys and unique constraints.
        // Sorting keeps the comparison independent of creation order.
        for (const auto &row : rawRows(
                 u"SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name"_s))
            names.append(row.at(0).toString());
        return names;
    }

    // Maps each link id to its order key. A SQL NULL becomes the text NULL, so a link without a
    // key still differs from a link that is absent when two maps are compared.
    QMap<QString, QString> linkOrders()
    {
        QMap<QString, QString> orders;
        for (const auto &row : rawRows(uR"(SELECT id, "order" FROM profile_rule_mapping)"_s))
            orders.insert(row.at(0).toString(), row.at(1).isNull() ? u"NULL"_s : row.at(1).toString());
        return orders;
    }
};

TEST_F(MigrationTest, VersionOneUpgradesToTheExpectedRows)
{
    loadVersion1();
    closeRaw();

    QMutex mutex;
    QStringList warnings;
    CommonPrint print;
    const AppLogTarget logTarget { print };
    print.setAttached(true);
    // There is no receiver object, so Qt calls the lambda directly on whichever thread emits. The
    // mutex therefore guards the list on both the writing and the reading side.
    auto connection = QObject::connect(
        &print, &CommonPrint::entryLogged, [&](LogLevel level, const QString &payload, const QDateTime &) {
            QMutexLocker lock(&mutex);
            if (level == LogLevel::warning)
                warnings.append(payload);
        });

    const auto profiles = runTask(db().profilesDao().query().get());
    // Disconnecting and detaching come before the first ASSERT, since a failing ASSERT returns at
    // once and would skip them.
    QObject::disconnect(connection);
    print.setAttached(false);
    ASSERT_TRUE(profiles) << profiles.error().message.toStdString();
    ASSERT_EQ(profiles->size(), 1);
    EXPECT_EQ(profiles->first().label, u"Work"_s);
    EXPECT_EQ(profiles->first().selectedMap->value(u"Proxy"_s), u"HK"_s);

    // The unreadable legacy rule is skipped with a warning naming its text.
    {
        QMutexLocker lock(&mutex);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().contains(u"garbage"_s)) << warnings.first().toStdString();
    }

    reopen();
    EXPECT_EQ(rawValue(u"PRAGMA user_version"_s).toInt(), 2);
    EXPECT_EQ(columns(u"rules"_s),
        (QStringList { u"id"_s, u"rule_action"_s, u"content"_s, u"rule_target"_s, u"rule_provider"_s, u"sub_rule"_s,
            u"no_resolve"_s, u"src"_s }));
    EXPECT_EQ(indexes(), QStringList { u"idx_rule_target"_s });
    EXPECT_EQ(columns(u"proxy_groups"_s).size(), 22);
    EXPECT_EQ(columns(u"icon_records"_s).size(), 2);

    const auto rules = rawRows(u"SELECT * FROM rules ORDER BY id"_s);
    // Four rules go in, as the failure test below counts, and the unreadable one is left out. The
    // field positions used next follow the column list checked above.
    ASSERT_EQ(rules.size(), 3);
    const QVariantList first = rules.at(0);
    EXPECT_EQ(first.at(0).toLongLong(), 1);
    EXPECT_EQ(first.at(1).toString(), u"IP_CIDR"_s);
    EXPECT_EQ(first.at(2).toString(), u"10.0.0.0/8"_s);
    EXPECT_EQ(first.at(3).toString(), u"DIRECT"_s);
    EXPECT_TRUE(first.at(4).isNull());
    EXPECT_TRUE(first.at(5).isNull());
    EXPECT_EQ(first.at(6).toInt(), 1);
    EXPECT_EQ(first.at(7).toInt(), 0);
    EXPECT_EQ(rules.at(1).at(1).toString(), u"DOMAIN_SUFFIX"_s);
    EXPECT_EQ(rules.at(1).at(3).toString(), u"Proxy"_s);
    EXPECT_EQ(rules.at(2).at(1).toString(), u"MATCH"_s);

    // Fresh keys: global, added (old key descending), custom, disabled.
    const QStringList keys = Indexing::generateNKeysBetween(5);
    // Five keys are generated but four links remain. The key at index 1 goes unused along with
    // 12_3_added, so the others hold keys 0, 2, 3 and 4. Generating keys after dropping links
    // would change these values.
    const auto orders = linkOrders();
    EXPECT_EQ(orders.size(), 4);
    EXPECT_EQ(orders.value(u"1"_s), keys.at(0));
    EXPECT_FALSE(orders.contains(u"12_3_added"_s));
    EXPECT_EQ(orders.value(u"12_2_added"_s), keys.at(2));
    EXPECT_EQ(orders.value(u"12_4_custom"_s), keys.at(3));
    EXPECT_EQ(orders.value(u"12_1_disabled"_s), keys.at(4));
}

// The upgrade must be all or nothing: an error in its last step has to undo the steps before it,
// and a later attempt must start cleanly from version 1.
TEST_F(MigrationTest, FailurePartWayLeavesTheFileAsItWasAndTheRetrySucceeds)
{
    loadVersion1();
    // An index on the old column makes its DROP fail, the last step of all.
    rawExec(u"CREATE INDEX old_value ON rules (value)"_s);
    // Taken before the upgrade so that rewritten order keys would show up as a difference after
    // the rollback.
    const auto ordersBefore = linkOrders();
    closeRaw();

    const auto failed = runTask(db().profilesDao().query().get());
    ASSERT_FALSE(failed);

    // These checks cover separate parts of the work: version number, altered columns, new tables,
    // row count and rewritten keys. A rollback of just the failing step would trip at least one of
    // them.
    EXPECT_EQ(rawValue(u"PRAGMA user_version"_s).toInt(), 1);
    EXPECT_EQ(columns(u"rules"_s), (QStringList { u"id"_s, u"value"_s }));
    EXPECT_TRUE(columns(u"proxy_groups"_s).isEmpty());
    EXPECT_EQ(rawValue(u"SELECT COUNT(*) FROM rules"_s).toInt(), 4);
    EXPECT_EQ(linkOrders(), ordersBefore);

    rawExec(u"DROP INDEX old_value"_s);
    closeRaw();
    // The second attempt goes through db() again without a reopen(), so the earlier failure must
    // not stick.
    const auto retried = runTask(db().rulesDao().queryGlobalAddedRules().get());
    ASSERT_TRUE(retried) << retried.error().message.toStdString();
    ASSERT_EQ(retried->size(), 1);
    EXPECT_EQ(retried->first().ruleAction, RuleAction::IP_CIDR);
    EXPECT_TRUE(retried->first().noResolve);
    EXPECT_EQ(rawValue(u"PRAGMA user_version"_s).toInt(), 2);
}

TEST_F(MigrationTest, RulesAlreadyConvertedOrMissing)
{
    // A version 1 file with a profiles table and no rules table at all. The upgrade has to create
    // rules with its eight columns instead of failing on the missing source.
    rawExec(u"CREATE TABLE profiles (\"id\" INTEGER NOT NULL, PRIMARY KEY (\"id\"))"_s);
    rawExec(u"PRAGMA user_version = 1"_s);
    closeRaw();
    ASSERT_TRUE(runTask(db().count(u"rules"_s).get()));
    reopen();
    EXPECT_EQ(columns(u"rules"_s).size(), 8);
    EXPECT_EQ(columns(u"proxy_groups"_s).size(), 22);
    // Unlike the first test, no idx_rule_target is expected on this path.
    EXPECT_TRUE(indexes().isEmpty());
}

TEST_F(MigrationTest, LinkWithAnUnknownSceneIsSkippedWithAWarning)
{
    loadVersion1();
    // Scene names are matched by exact case, so Added is unknown although added is valid.
    rawExec(u"INSERT INTO profile_rule_mapping VALUES ('12_4_Added', 12, 4, 'Added', 'a3')"_s);
    closeRaw();

    QMutex mutex;
    QStringList warnings;
    CommonPrint print;
    const AppLogTarget logTarget { print };
    print.setAttached(true);
    auto connection = QObject::connect(
        &print, &CommonPrint::entryLogged, [&](LogLevel level, const QString &payload, const QDateTime &) {
            QMutexLocker lock(&mutex);
            if (level == LogLevel::warning)
                warnings.append(payload);
        });
    const auto added = runTask(db().rulesDao().queryProfileAddedRules(ProfileId(12)).get());
    QObject::disconnect(connection);
    print.setAttached(false);

    ASSERT_TRUE(added) << added.error().message.toStdString();
    // Rule 4 is missing here because its link was skipped, while the valid link 12_2_added still
    // works.
    EXPECT_EQ(idsOf(*added), QList<qint64> { 2 });
    {
        QMutexLocker lock(&mutex);
        // Searches the whole list because the unreadable rule in the seed logs a warning as well.
        EXPECT_TRUE(std::any_of(warnings.cbegin(), warnings.cend(), [](const QString &line) {
            return line.contains(u"12_4_Added"_s) && line.contains(u"Added"_s);
        })) << warnings.join(u'\n').toStdString();
    }
    reopen();
    EXPECT_EQ(rawValue(u"PRAGMA user_version"_s).toInt(), 2);
    EXPECT_FALSE(linkOrders().contains(u"12_4_Added"_s));
    EXPECT_EQ(linkOrders().size(), 4);
}
