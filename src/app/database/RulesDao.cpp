/*
 * Reads and writes rules held in two tables: a rule row with its content, and link rows in
 * profile_rule_mapping that say where the rule applies and carry its order key. A global link has
 * neither profile nor scene, while the profile links written here have both. The public per-scene
 * methods mostly just choose that pair and pass it to linkedQuery, putLinked or orderLinked. Reads
 * join the tables and copy the link's key into the returned rule. Writes run as one transaction,
 * as one update, or as steps added to a caller's Batch, where the sequence of the steps matters.
 */
#include "database/RulesDao.h"

#include "common/CommonPrint.h"
#include "common/Indexing.h"
#include "database/ColumnConverters.h"
#include "database/Companion.h"
#include "database/Schema.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // The rule's columns, then the order key of the link it was read through.
    const QString ruleColumns = RecordColumns::selectColumns<Rule>(u"r."_s) + uR"(, l."order")"_s;

    // Depends on the select list ending with the order key, as ruleColumns does. Columns count
    // from zero, so a record of 8 columns fills 0 to 7 and the key is read at 8.
    Rule readRule(const SqlRow &row)
    {
        Rule rule = RecordColumns::fromRow<Rule>(row);
        rule.order = ColumnCodec<std::optional<OrderKey>>::read(row, RecordColumns::columnCount<Rule>());
        return rule;
    }

    // An absent scene becomes a null of string type, so the parameter list keeps one value per
    // placeholder.
    QVariant nullableScene(const std::optional<RuleScene> &scene)
    {
        return scene ? QVariant(enumName(*scene)) : QVariant(QMetaType::fromType<QString>());
    }

    // Named wherever a statement joins or changes both tables, since the result of a join depends
    // on either one.
    const QSet<QString> bothTables { Tables::rules, Tables::profileRuleLinks };
}

// Shared by the four list queries. A profile must come with a scene: in SQL `scene = NULL` is
// never true, so a profile alone would give an empty list. Without a profile the scene is ignored.
Query<QList<Rule>> RulesDao::linkedQuery(std::optional<ProfileId> profileId, std::optional<RuleScene> scene) const
{
    return { m_database, bothTables, [profileId, scene](SqlSession &session) {
                QString sql = u"SELECT "_s + ruleColumns
                    + u" FROM rules r INNER JOIN profile_rule_mapping l ON l.rule_id = r.id WHERE "_s;
                QVariantList params;
                if (profileId) {
                    sql += u"l.profile_id = ? AND l.scene = ?"_s;
                    // Same sequence as the two placeholders just added; the global branch has none
                    // and leaves params empty.
                    params = { profileId->value(), nullableScene(scene) };
                } else
                    sql += u"l.profile_id IS NULL"_s;
                sql += uR"( ORDER BY l."order" ASC)"_s;
                return session.selectAll<Rule>(sql, params, readRule);
            } };
}

Query<QList<Rule>> RulesDao::queryGlobalAddedRules() const
{
    return linkedQuery(std::nullopt, std::nullopt);
}

Query<QList<Rule>> RulesDao::queryProfileAddedRules(ProfileId profileId) const
{
    return linkedQuery(profileId, RuleScene::added);
}

Query<QList<Rule>> RulesDao::queryProfileCustomRules(ProfileId profileId) const
{
    return linkedQuery(profileId, RuleScene::custom);
}

Query<QList<Rule>> RulesDao::queryProfileDisabledRules(ProfileId profileId) const
{
    return linkedQuery(profileId, RuleScene::disabled);
}

Query<qint64> RulesDao::profileCustomRulesCount(ProfileId profileId) const
{
    // Counting over the join leaves out a link whose rule row does not exist, so the number agrees
    // with the length of queryProfileCustomRules.
    return { m_database, bothTables, [profileId](SqlSession &session) {
                QSqlQuery query = session.exec(u"SELECT COUNT(*) FROM rules r INNER JOIN profile_rule_mapping l "
                                               u"ON l.rule_id = r.id WHERE l.profile_id = ? AND l.scene = ?"_s,
                    { profileId.value(), enumName(RuleScene::custom) });
                // COUNT(*) gives one row even when nothing matches, with 0 in it. A missing row or
                // a null is therefore a failure, and throwing keeps it from passing as zero.
                if (!query.next() || query.isNull(0))
                    throw SqlFailure(u"count gave no value"_s);
                return query.value(0).toLongLong();
            } };
}

Query<QList<Rule>> RulesDao::queryAddedRules(ProfileId profileId) const
{
    return { m_database, bothTables, [profileId](SqlSession &session) {
                // The CASE gives 1 for global links and NULL for the profile's own. SQLite ranks
                // NULL lowest, so DESC puts the globals first: global keys a1 and a2 with a
                // profile key a5 come out as a2, a1, a5. The join gives one row per link, so a
                // rule linked both globally and to the profile appears twice. A disabled link
                // removes the rule through either path, which is why the profile id is bound
                // twice.
                return session.selectAll<Rule>(u"SELECT "_s + ruleColumns
                        + u" FROM rules r INNER JOIN profile_rule_mapping l ON l.rule_id = r.id"
                          u" WHERE (l.profile_id IS NULL OR (l.profile_id = ? AND l.scene = ?))"
                          u" AND l.rule_id NOT IN (SELECT rule_id FROM profile_rule_mapping"
                          u" WHERE profile_id = ? AND scene = ?)"
                          u" ORDER BY CASE WHEN l.profile_id IS NULL THEN 1 ELSE NULL END DESC, l.\"order\" DESC"_s,
                    { profileId.value(), enumName(RuleScene::added), profileId.value(), enumName(RuleScene::disabled) },
                    readRule);
            } };
}

QCoro::Task<DbResult<qint64>> RulesDao::putLinked(
    Rule rule, std::optional<ProfileId> profileId, std::optional<RuleScene> scene)
{
    // Both rows are built up front and captured by value, so the transaction body does not depend
    // on this call's arguments. The rule row has no order column; the key is stored only in the
    // link.
    const SqlColumns ruleRow = RulesCompanion(rule).toColumns();
    const SqlColumns linkRow
        = ProfileRuleLinksCompanionExt::toCompanion(ProfileRuleLink { profileId, rule.id, scene, rule.order })
              .toColumns();
    return m_database.transaction<qint64>(bothTables, [ruleRow, linkRow](SqlSession &session) {
        // The rule goes in before the link that refers to it, and the result of the second put is
        // what the caller gets.
        TableOps::put(session, RulesCompanion::table, ruleRow);
        return TableOps::put(session, ProfileRuleLinksCompanion::table, linkRow);
    });
}

QCoro::Task<DbResult<qint64>> RulesDao::putGlobalRule(Rule rule)
{
    return putLinked(std::move(rule), std::nullopt, std::nullopt);
}

QCoro::Task<DbResult<qint64>> RulesDao::putProfileAddedRule(ProfileId profileId, Rule rule)
{
    return putLinked(std::move(rule), profileId, RuleScene::added);
}

QCoro::Task<DbResult<qint64>> RulesDao::putProfileCustomRule(ProfileId profileId, Rule rule)
{
    return putLinked(std::move(rule), profileId, RuleScene::custom);
}

// Adds one condition for the profile and one for the scene, using IS NULL for an absent value
// because `= NULL` matches no row. For profile 5 and scene added, the values bound are the order,
// the rule id, 5 and the scene name, in placeholder sequence.
QCoro::Task<DbResult<qint64>> RulesDao::orderLinked(
    OrderKey order, RuleId ruleId, std::optional<ProfileId> profileId, std::optional<RuleScene> scene)
{
    QString sql = uR"(UPDATE profile_rule_mapping SET "order" = ? WHERE rule_id = ?)"_s;
    QVariantList params { order.value(), ruleId.value() };
    if (profileId) {
        sql += u" AND profile_id = ?"_s;
        params.append(profileId->value());
    } else
        sql += u" AND profile_id IS NULL"_s;
    if (scene) {
        sql += u" AND scene = ?"_s;
        params.append(enumName(*scene));
    } else
        sql += u" AND scene IS NULL"_s;
    return m_database.customUpdate(Tables::profileRuleLinks, sql, params);
}

QCoro::Task<DbResult<qint64>> RulesDao::orderGlobalRule(OrderKey order, RuleId ruleId)
{
    return orderLinked(std::move(order), ruleId, std::nullopt, std::nullopt);
}

QCoro::Task<DbResult<qint64>> RulesDao::orderProfileAddedRule(ProfileId profileId, OrderKey order, RuleId ruleId)
{
    return orderLinked(std::move(order), ruleId, profileId, RuleScene::added);
}

QCoro::Task<DbResult<qint64>> RulesDao::orderProfileCustomRule(ProfileId profileId, OrderKey order, RuleId ruleId)
{
    return orderLinked(std::move(order), ruleId, profileId, RuleScene::custom);
}

QCoro::Task<DbResult<void>> RulesDao::delRules(QList<RuleId> ruleIds)
{
    // SQLite leaves foreign keys unenforced by default, so the links that the
    // schema would cascade are deleted here, in the same transaction.
    return m_database.transaction<void>(bothTables, [ruleIds](SqlSession &session) {
        // The ids travel as one JSON text that json_each expands to rows, so the SQL stays the
        // same for any number of them. Ids 3 and 7 become [3,7]; an empty list becomes [] and
        // deletes nothing.
        Json array = Json::array();
        for (const RuleId id : ruleIds)
            array.push_back(id.value());
        const QString ids = QString::fromStdString(array.dump());
        session.exec(u"DELETE FROM profile_rule_mapping WHERE rule_id IN (SELECT value FROM json_each(?))"_s, { ids });
        session.exec(u"DELETE FROM rules WHERE id IN (SELECT value FROM json_each(?))"_s, { ids });
    });
}

// Disabling leaves the rule and its other links alone: it adds a link that queryAddedRules
// subtracts. Such a link has no order key.
QCoro::Task<DbResult<qint64>> RulesDao::putDisabledLink(ProfileId profileId, RuleId ruleId)
{
    const SqlColumns row = ProfileRuleLinksCompanionExt::toCompanion(
        ProfileRuleLink { profileId, ruleId, RuleScene::disabled, std::nullopt })
                               .toColumns();
    const QSet<QString> tables { Tables::profileRuleLinks };
    return m_database.transaction<qint64>(
        tables, [row](SqlSession &session) { return TableOps::put(session, ProfileRuleLinksCompanion::table, row); });
}

QCoro::Task<DbResult<bool>> RulesDao::delDisabledLink(ProfileId profileId, RuleId ruleId)
{
    // The id column holds the link's key(), so the link is rebuilt from the same fields
    // putDisabledLink uses. If the two differed, the delete would find no row.
    const QString key = ProfileRuleLink { profileId, ruleId, RuleScene::disabled, std::nullopt }.key();
    const QVariantList params { key };
    auto deleting
        = m_database.customUpdate(Tables::profileRuleLinks, u"DELETE FROM profile_rule_mapping WHERE id = ?"_s, params);
    const auto deleted = co_await std::move(deleting);
    if (!deleted)
        co_return tl::unexpected(deleted.error());
    // A link that was not there gives false, not an error; database errors were returned above.
    co_return *deleted > 0;
}

// The profile only selects which rules change. The target sits in the rule row, so any other link
// to the same rule sees the new name too. Rules with a NULL target never match.
QCoro::Task<DbResult<qint64>> RulesDao::renameCustomRuleTarget(
    ProfileId profileId, QString newTarget, QString oldTarget)
{
    const QVariantList params { newTarget, profileId.value(), enumName(RuleScene::custom), oldTarget };
    return m_database.customUpdate(Tables::rules,
        u"UPDATE rules SET rule_target = ? WHERE id IN (SELECT rule_id FROM profile_rule_mapping "
        u"WHERE profile_id = ? AND scene = ?) AND rule_target = ?"_s,
        params);
}

// The steps depend on their sequence. Old links must go before the new ones are put, or the delete
// would take both, and the final cleanup must follow the new links, or it would remove rules that
// are not linked yet.
void RulesDao::setCustomRulesWithBatch(Batch &batch, const QList<Rule> &rules, ProfileId profileId) const
{
    for (const Rule &rule : rules)
        TableOps::putWithBatch(batch, RulesCompanion(rule));
    batch.add(Tables::profileRuleLinks, u"DELETE FROM profile_rule_mapping WHERE profile_id = ? AND scene = ?"_s,
        { profileId.value(), enumName(RuleScene::custom) });
    // One key per rule, paired by index. These keys replace whatever order the rules carry, and
    // linkedQuery's ascending sort gives the list back in its own sequence.
    const QStringList keys = Indexing::generateNKeysBetween(static_cast<int>(rules.size()));
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const ProfileRuleLink link { profileId, rules.at(i).id, RuleScene::custom, std::nullopt };
        TableOps::putWithBatch(batch, ProfileRuleLinksCompanionExt::toCompanion(link, OrderKey(keys.at(i))));
    }
    // Covers the whole table, not just this profile: a rule survives if any profile or global link
    // still refers to it.
    batch.add(Tables::rules, u"DELETE FROM rules WHERE id NOT IN (SELECT rule_id FROM profile_rule_mapping)"_s);
}

void RulesDao::restoreWithBatch(Batch &batch, const QList<Rule> &rules, const QList<ProfileRuleLink> &links) const
{
    QVariantList ruleIds;
    for (const Rule &rule : rules) {
        ruleIds.append(rule.id.value());
        TableOps::putWithBatch(batch, RulesCompanion(rule));
    }
    // The ids just put are excluded, so only rows from before the restore are deleted.
    const SqlFilter staleRules = TableOps::notIn(u"id"_s, ruleIds);
    batch.add(Tables::rules, u"DELETE FROM rules WHERE "_s + staleRules.where, staleRules.params);

    // A link to a rule the restored data lacks would point nowhere.
    QSet<RuleId> restoredRules;
    for (const Rule &rule : rules)
        restoredRules.insert(rule.id);
    QList<ProfileRuleLink> kept;
    kept.reserve(links.size());
    for (const ProfileRuleLink &link : links)
        if (restoredRules.contains(link.ruleId))
            kept.append(link);
    if (kept.size() < links.size())
        appLog(u"restore: dropping %1 rule links to rules that are not restored"_s.arg(links.size() - kept.size()),
            LogLevel::warning);

    // Counted from the kept links, so dropped ones use up no key: of 5 links with 2 dropped, 3
    // remain and get 3 keys.
    const QStringList keys = Indexing::generateNKeysBetween(static_cast<int>(kept.size()));
    QVariantList linkKeys;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        linkKeys.append(kept.at(i).key());
        TableOps::putWithBatch(batch, ProfileRuleLinksCompanionExt::toCompanion(kept.at(i), OrderKey(keys.at(i))));
    }
    // Links are compared by key(), the value in their id column. Old links to deleted rules go
    // here as well, since their keys are not in the list.
    const SqlFilter staleLinks = TableOps::notIn(u"id"_s, linkKeys);
    batch.add(
        Tables::profileRuleLinks, u"DELETE FROM profile_rule_mapping WHERE "_s + staleLinks.where, staleLinks.params);
}

void RulesDao::resetOrdersOn(SqlSession &session)
{
    // The whole list is read before any key is written, so the new keys cannot disturb the sort.
    // SQLite puts NULL first when ascending, so global links, which have no scene, lead. The id
    // settles ties between equal or missing keys.
    const auto links = session.selectAll<ProfileRuleLink>(u"SELECT "_s + RecordColumns::selectColumns<ProfileRuleLink>()
            + uR"( FROM profile_rule_mapping ORDER BY scene ASC, "order" DESC, id DESC)"_s,
        {}, &RecordColumns::fromRow<ProfileRuleLink>);
    // One run of keys spans all scenes and profiles, so the links are not renumbered per group.
    const QStringList keys = Indexing::generateNKeysBetween(static_cast<int>(links.size()));
    for (qsizetype i = 0; i < links.size(); ++i)
        TableOps::put(session, ProfileRuleLinksCompanionExt::toCompanion(links.at(i), OrderKey(keys.at(i))));
}

QCoro::Task<DbResult<void>> RulesDao::resetOrders()
{
    // Only link rows change, so the rules table is not named.
    const QSet<QString> tables { Tables::profileRuleLinks };
    return m_database.transaction<void>(tables, resetOrdersOn);
}
