/*
 * Converts rules between SQL rows, the RawRule and RulesCompanion types, and the Rule model.
 * Reading goes by position, from selectColumns to fromRow and then toRule; writing goes by column
 * name, from toCompanion to toColumns. The order key has no column in this table, so it is handed
 * to toRule separately and left out by toCompanion.
 */
#include "database/RulesTable.h"

#include "database/ColumnConverters.h"
#include "database/Schema.h"
#include "database/SqlSession.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

namespace
{
    // The row and its companion list the same columns under the same names.
    template <class Columns> QString ruleColumnsText(const QString &recordName, const Columns &columns)
    {
        // Reads the fields by name from whichever type is passed, so a field missing from either
        // one fails to compile.
        return RecordText(recordName)
            .field(u"id", columns.id)
            .field(u"ruleAction", columns.ruleAction)
            .field(u"content", columns.content)
            .field(u"ruleTarget", columns.ruleTarget)
            .field(u"ruleProvider", columns.ruleProvider)
            .field(u"subRule", columns.subRule)
            .field(u"noResolve", columns.noResolve)
            .field(u"src", columns.src)
            .str();
    }
}

// The last list names the four columns that RawRule::fromRow reads as plain values; it reads the
// other four as optional.
const TableInfo RulesCompanion::table {
    Tables::rules,
    { u"id"_s },
    { u"rule_action"_s },
    { u"id"_s, u"rule_action"_s, u"no_resolve"_s, u"src"_s },
};

// The sequence is a contract with fromRow, which reads by position: change both together. The
// prefix goes on each column, so "r." gives "r.id, r.rule_action" and so on, which keeps id
// unambiguous in a join with another table that has one.
QString RawRule::selectColumns(const QString &prefix)
{
    QStringList columns { u"id"_s, u"rule_action"_s, u"content"_s, u"rule_target"_s, u"rule_provider"_s, u"sub_rule"_s,
        u"no_resolve"_s, u"src"_s };
    for (QString &column : columns)
        column.prepend(prefix);
    return columns.join(u", "_s);
}

// `first` is the position of id, which lets the rule's columns sit after others in a wider row.
// With first = 3, id is read at 3, content at 5 and src at 10.
RawRule RawRule::fromRow(const SqlRow &row, int first)
{
    RawRule raw;
    raw.id = RuleId(row.int64(first));
    raw.ruleAction = ColumnConverters::ruleActionFromSql(row.text(first + 1));
    raw.content = row.optText(first + 2);
    raw.ruleTarget = row.optText(first + 3);
    raw.ruleProvider = row.optText(first + 4);
    raw.subRule = row.optText(first + 5);
    raw.noResolve = row.boolean(first + 6);
    raw.src = row.boolean(first + 7);
    return raw;
}

// Unset optional fields are still added, through jsonOrNull, so the object has the same keys for
// every row.
Json RawRule::toJson() const
{
    return JsonObjectWriter(8)
        .add("id", id)
        .add("ruleAction", enumName(ruleAction))
        .add("content", jsonOrNull(content))
        .add("ruleTarget", jsonOrNull(ruleTarget))
        .add("ruleProvider", jsonOrNull(ruleProvider))
        .add("subRule", jsonOrNull(subRule))
        .add("noResolve", noResolve)
        .add("src", src)
        .take();
}

QString RawRule::toString() const
{
    return ruleColumnsText(u"RawRule"_s, *this);
}

// Equal rows must hash equally, so a field may take part here only if equality compares it too.
size_t qHash(const RawRule &row, size_t seed)
{
    return recordHash(seed, row.id, row.ruleAction, row.content, row.ruleTarget, row.ruleProvider, row.subRule,
        row.noResolve, row.src);
}

// Takes the action as an argument because it has to be chosen; the other fields keep their
// defaults.
RulesCompanion RulesCompanion::insert(RuleAction ruleAction)
{
    RulesCompanion companion;
    companion.ruleAction = ruleAction;
    return companion;
}

SqlColumns RulesCompanion::toColumns() const
{
    // The names must match those in selectColumns. The action is an enum and needs its own
    // converter, the counterpart of ruleActionFromSql in fromRow.
    return ColumnBinder()
        .add(u"id"_s, id)
        .add(u"rule_action"_s, ruleAction,
            [](RuleAction action) -> QVariant { return ColumnConverters::ruleActionToSql(action); })
        .add(u"content"_s, content)
        .add(u"rule_target"_s, ruleTarget)
        .add(u"rule_provider"_s, ruleProvider)
        .add(u"sub_rule"_s, subRule)
        .add(u"no_resolve"_s, noResolve)
        .add(u"src"_s, src)
        .take();
}

QString RulesCompanion::toString() const
{
    return ruleColumnsText(u"RulesCompanion"_s, *this);
}

// The key comes from the link, not the row, so the same row can yield rules with different places.
// Without one, the rule's order stays empty.
Rule RawRuleExt::toRule(const RawRule &row, std::optional<OrderKey> order)
{
    Rule rule;
    rule.id = row.id;
    rule.ruleAction = row.ruleAction;
    rule.content = row.content;
    rule.ruleTarget = row.ruleTarget;
    rule.ruleProvider = row.ruleProvider;
    rule.subRule = row.subRule;
    rule.noResolve = row.noResolve;
    rule.src = row.src;
    rule.order = std::move(order);
    return rule;
}

// Drops rule.order, so a caller that wants to keep the place must write it to the link, as
// RulesDao::putLinked does.
RulesCompanion RulesCompanionExt::toCompanion(const Rule &rule)
{
    RulesCompanion companion;
    companion.id = rule.id;
    companion.ruleAction = rule.ruleAction;
    companion.content = rule.content;
    companion.ruleTarget = rule.ruleTarget;
    companion.ruleProvider = rule.ruleProvider;
    companion.subRule = rule.subRule;
    companion.noResolve = rule.noResolve;
    companion.src = rule.src;
    return companion;
}
