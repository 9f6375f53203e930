/*
 * Brings a database file to its version 2 form, either from nothing or from an older file. Each
 * table and index has a function returning its SQL; create runs them all in order, while upgrade
 * reuses some of them beside steps that rewrite existing rows. The longest step splits rules kept
 * as one text per row into a column for each part. Statements run on the session passed in and
 * throw on failure, so a failing step abandons the rest and leaves the caller's transaction to
 * undo what already ran.
 */
#include "database/Schema.h"

#include <QSet>

#include "common/CommonPrint.h"
#include "database/ColumnConverters.h"
#include "database/RulesDao.h"
#include "database/SqlSession.h"
#include "enum/Enums.h"
#include "models/Rule.h"

using namespace Qt::StringLiterals;

namespace Schema
{
    QString createProfiles()
    {
        // The adjacent literals join into one before _s applies, so each piece but the last must
        // end with its own comma and space.
        return uR"(CREATE TABLE IF NOT EXISTS profiles ("id" INTEGER NOT NULL, "label" TEXT NOT NULL, )"
               uR"("current_group_name" TEXT NULL, "url" TEXT NOT NULL, "last_update_date" INTEGER NULL, )"
               uR"("overwrite_type" TEXT NOT NULL, "script_id" INTEGER NULL, )"
               uR"("auto_update_duration_millis" INTEGER NOT NULL, "subscription_info" TEXT NULL, )"
               uR"("auto_update" INTEGER NOT NULL CHECK ("auto_update" IN (0, 1)), "selected_map" TEXT NOT NULL, )"
               uR"("unfold_set" TEXT NOT NULL, "order" INTEGER NULL, PRIMARY KEY ("id")))"_s;
    }

    QString createScripts()
    {
        return uR"(CREATE TABLE IF NOT EXISTS scripts ("id" INTEGER NOT NULL, "label" TEXT NOT NULL, )"
               uR"("last_update_time" INTEGER NOT NULL, PRIMARY KEY ("id")))"_s;
    }

    QString createRules()
    {
        // no_resolve and src carry DEFAULT 0 and are the two columns StoredRecord<Rule> lists as
        // defaulted, so an insert may leave them out.
        return uR"(CREATE TABLE IF NOT EXISTS rules ("id" INTEGER NOT NULL, "rule_action" TEXT NOT NULL, )"
               uR"("content" TEXT NULL, "rule_target" TEXT NULL, "rule_provider" TEXT NULL, "sub_rule" TEXT NULL, )"
               uR"("no_resolve" INTEGER NOT NULL DEFAULT 0 CHECK ("no_resolve" IN (0, 1)), )"
               uR"("src" INTEGER NOT NULL DEFAULT 0 CHECK ("src" IN (0, 1)), PRIMARY KEY ("id")))"_s;
    }

    QString createProfileRuleLinks()
    {
        // Deleting a profile or a rule takes its links along, but SQLite acts on ON DELETE CASCADE
        // only while foreign keys are enabled on the connection. profile_id may be NULL, so a link
        // can exist without a profile.
        return uR"(CREATE TABLE IF NOT EXISTS profile_rule_mapping ("id" TEXT NOT NULL, )"
               uR"("profile_id" INTEGER NULL REFERENCES profiles (id) ON DELETE CASCADE, )"
               uR"("rule_id" INTEGER NOT NULL REFERENCES rules (id) ON DELETE CASCADE, )"
               uR"("scene" TEXT NULL, "order" TEXT NULL, PRIMARY KEY ("id")))"_s;
    }

    QString createProxyGroups()
    {
        // A CHECK that evaluates to NULL passes, so the nullable flags accept NULL, 0 or 1: unset
        // stays distinct from off, while 2 is refused.
        return uR"(CREATE TABLE IF NOT EXISTS proxy_groups ("id" INTEGER NOT NULL, )"
               uR"("profile_id" INTEGER NULL REFERENCES profiles (id) ON DELETE CASCADE, )"
               uR"("name" TEXT NOT NULL, "type" TEXT NOT NULL, "proxies" TEXT NULL, "use" TEXT NULL, )"
               uR"("url" TEXT NULL, "interval" INTEGER NULL, "timeout" INTEGER NULL, "max_failed_times" INTEGER NULL, )"
               uR"("lazy" INTEGER NULL CHECK ("lazy" IN (0, 1)), )"
               uR"("disable_u_d_p" INTEGER NULL CHECK ("disable_u_d_p" IN (0, 1)), )"
               uR"("filter" TEXT NULL, "exclude_filter" TEXT NULL, "exclude_type" TEXT NULL, )"
               uR"("expected_status" TEXT NULL, "include_all" INTEGER NULL CHECK ("include_all" IN (0, 1)), )"
               uR"("include_all_proxies" INTEGER NULL CHECK ("include_all_proxies" IN (0, 1)), )"
               uR"("include_all_providers" INTEGER NULL CHECK ("include_all_providers" IN (0, 1)), )"
               uR"("hidden" INTEGER NULL CHECK ("hidden" IN (0, 1)), "icon" TEXT NULL, "order" TEXT NULL, )"
               uR"(PRIMARY KEY ("id")))"_s;
    }

    QString createIconRecords()
    {
        return uR"(CREATE TABLE IF NOT EXISTS icon_records ("url" TEXT NOT NULL, )"
               uR"("last_accessed" INTEGER NOT NULL, PRIMARY KEY ("url")))"_s;
    }

    QString createIdxRuleTarget()
    {
        return u"CREATE INDEX idx_rule_target ON rules (rule_target)"_s;
    }

    QString createIdxProfileSceneOrder()
    {
        // Column order matters: once profile_id and scene are fixed by equality, the entries are
        // already sorted by "order", so such a read needs no separate sort.
        return uR"(CREATE INDEX idx_profile_scene_order ON profile_rule_mapping (profile_id, scene, "order"))"_s;
    }

    QString createIdxProfileNameOrder()
    {
        return uR"(CREATE INDEX idx_profile_name_order ON proxy_groups (profile_id, name, "order"))"_s;
    }

    QString createLastAccessedUrl()
    {
        // Holds both columns of icon_records with the access time first, so a read by age can be
        // answered from the index alone.
        return u"CREATE INDEX last_accessed_url ON icon_records (last_accessed, url)"_s;
    }

    QStringList allStatements()
    {
        // Tables come before indexes because SQLite refuses an index on a table that does not
        // exist yet.
        return { createProfiles(), createScripts(), createRules(), createProfileRuleLinks(), createProxyGroups(),
            createIconRecords(), createIdxRuleTarget(), createIdxProfileSceneOrder(), createIdxProfileNameOrder(),
            createLastAccessedUrl() };
    }

    // The table statements tolerate an existing table but the index statements do not, so a second
    // run on the same file throws at the first index.
    void create(SqlSession &session)
    {
        for (const QString &statement : allStatements())
            session.exec(statement);
    }

    namespace
    {
        bool tableExists(SqlSession &session, const QString &table)
        {
            QSqlQuery query
                = session.exec(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"_s, { table });
            return query.next();
        }

        // A link naming no known scene makes every query that reads it fail,
        // so, like an unreadable legacy rule, it is dropped rather than
        // leaving the file unopenable.
        void dropLinksWithUnknownScene(SqlSession &session)
        {
            struct LinkScene
            {
                QString id;
                QString scene;
            };
            // The rows are copied into a list before the loop, so the deletes below do not change
            // the table under an open read. Links with a NULL scene are filtered out here: they
            // are kept, and row.text would throw on them.
            const auto links = session.selectAll<LinkScene>(
                u"SELECT id, scene FROM profile_rule_mapping WHERE scene IS NOT NULL"_s, {}, [](const SqlRow &row) {
                    return LinkScene { row.text(0), row.text(1) };
                });
            for (const LinkScene &link : links) {
                if (ColumnConverters::enumFromSql<RuleScene>(link.scene))
                    continue;
                appLog(
                    u"database upgrade: skipping rule link \"%1\" with unknown scene \"%2\""_s.arg(link.id, link.scene),
                    LogLevel::warning);
                session.exec(u"DELETE FROM profile_rule_mapping WHERE id = ?"_s, { link.id });
            }
        }

        // Decides by the columns rules has now: none means there is no table and the new form is
        // created, rule_action means the rows are already split, and otherwise each old text is
        // parsed into the new columns and the text column is dropped last.
        void migrateRules(SqlSession &session)
        {
            QStringList names;
            QSqlQuery info = session.exec(u"PRAGMA table_info(rules)"_s);
            while (info.next())
                names.append(info.value(u"name"_s).toString());
            if (names.isEmpty()) {
                session.exec(createRules());
                return;
            }
            // The column's presence marks a finished conversion. That holds only while all
            // statements below commit together.
            if (names.contains(u"rule_action"_s))
                return;

            // SQLite adds a NOT NULL column only with a non-NULL default, because existing rows
            // need a value at once. The rule_action placeholder does not last: each row is either
            // updated or deleted below.
            session.exec(u"ALTER TABLE rules ADD COLUMN rule_action TEXT NOT NULL DEFAULT \"\""_s);
            session.exec(u"ALTER TABLE rules ADD COLUMN content TEXT"_s);
            session.exec(u"ALTER TABLE rules ADD COLUMN rule_target TEXT"_s);
            session.exec(u"ALTER TABLE rules ADD COLUMN rule_provider TEXT"_s);
            session.exec(u"ALTER TABLE rules ADD COLUMN sub_rule TEXT"_s);
            session.exec(u"ALTER TABLE rules ADD COLUMN no_resolve INTEGER NOT NULL DEFAULT 0"_s);
            session.exec(u"ALTER TABLE rules ADD COLUMN src INTEGER NOT NULL DEFAULT 0"_s);

            struct OldRule
            {
                qint64 id;
                std::optional<QString> value;
            };
            // The value is read as optional so that a NULL text costs only its own row; row.text
            // would throw and fail the whole upgrade.
            const auto oldRules
                = session.selectAll<OldRule>(u"SELECT id, value FROM rules"_s, {}, [](const SqlRow &row) {
                      return OldRule { row.int64(0), row.optText(1) };
                  });
            // A null variant that still carries the text type; binding it writes NULL.
            const auto nullText = QVariant(QMetaType::fromType<QString>());
            for (const OldRule &old : oldRules) {
                // A NULL text is turned into a parse error so both failures share one branch. Row
                // 7 with a NULL value is logged as: skipping rule 7 "NULL": no rule text.
                const auto parsed = old.value ? Rule::parse(*old.value, RuleId(old.id))
                                              : tl::expected<Rule, QString>(tl::unexpect, u"no rule text"_s);
                // The rule text and the error enter the message through a single two-argument arg
                // call, so a "%3" inside the rule text is not itself replaced.
                if (!parsed) {
                    // One unreadable legacy rule must not make the file unopenable;
                    // drop it, and its links, rather than keep a blank rule.
                    appLog(u"database upgrade: skipping rule %1 \"%2\": %3"_s.arg(old.id).arg(
                               old.value.value_or(u"NULL"_s), parsed.error()),
                        LogLevel::warning);
                    // Links go first, so no link points at a missing rule in between and the
                    // outcome does not depend on cascading being enabled.
                    session.exec(u"DELETE FROM profile_rule_mapping WHERE rule_id = ?"_s, { old.id });
                    session.exec(u"DELETE FROM rules WHERE id = ?"_s, { old.id });
                    continue;
                }
                const Rule &rule = *parsed;
                const auto optional
                    = [&nullText](const std::optional<QString> &value) { return value ? QVariant(*value) : nullText; };
                // Updating in place keeps the rule's id, so the links that refer to it stay valid.
                session.exec(u"UPDATE rules SET rule_action = ?, content = ?, rule_target = ?, rule_provider = ?, "
                             u"sub_rule = ?, no_resolve = ?, src = ? WHERE id = ?"_s,
                    { enumName(rule.ruleAction), optional(rule.content), optional(rule.ruleTarget),
                        optional(rule.ruleProvider), optional(rule.subRule), rule.noResolve ? 1 : 0, rule.src ? 1 : 0,
                        old.id });
            }
            // The old text can go only now, when every remaining row has been split into its
            // parts.
            session.exec(u"ALTER TABLE rules DROP COLUMN value"_s);
            session.exec(createIdxRuleTarget());
        }
    }

    void upgrade(SqlSession &session, int from, int to)
    {
        Q_UNUSED(to);
        // A file at version 1 runs all the steps below; from version 2 on there is nothing to do.
        if (from >= 2)
            return;
        session.exec(createProxyGroups());
        session.exec(createIconRecords());
        if (tableExists(session, Tables::profileRuleLinks)) {
            // Links with an unknown scene must go before the orders are reset, since they would
            // fail a query that reads them.
            dropLinksWithUnknownScene(session);
            RulesDao::resetOrdersOn(session);
        }
        migrateRules(session);
    }
}
