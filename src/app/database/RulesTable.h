#pragma once

#include <QString>

#include <optional>

#include "common/json/Json.h"
#include "database/ColumnValue.h"
#include "database/TableOps.h"
#include "enum/Enums.h"
#include "models/Rule.h"

class SqlRow;

/// One row of the rules table. The order key lives on the link.
struct RawRule
{
    RuleId id;
    RuleAction ruleAction = RuleAction::DOMAIN;
    std::optional<QString> content;
    std::optional<QString> ruleTarget;
    std::optional<QString> ruleProvider;
    std::optional<QString> subRule;
    bool noResolve = false;
    bool src = false;

    /// The eight columns with a table prefix ("r." gives "r.id, r.rule_action, ...").
    [[nodiscard]] static QString selectColumns(const QString &prefix = {});
    /// Reads the eight columns starting at `first`.
    [[nodiscard]] static RawRule fromRow(const SqlRow &row, int first = 0);

    /// The field names as keys, the action by its name; not stored anywhere.
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const RawRule &) const = default;
};

size_t qHash(const RawRule &row, size_t seed = 0);

/// The write record of the rules table: each column absent or present.
struct RulesCompanion
{
    static const TableInfo table;

    ColumnValue<RuleId> id;
    ColumnValue<RuleAction> ruleAction;
    ColumnValue<std::optional<QString>> content;
    ColumnValue<std::optional<QString>> ruleTarget;
    ColumnValue<std::optional<QString>> ruleProvider;
    ColumnValue<std::optional<QString>> subRule;
    ColumnValue<bool> noResolve;
    ColumnValue<bool> src;

    /// The insert form: the action present, every other column absent
    /// (NULL or its default when written).
    [[nodiscard]] static RulesCompanion insert(RuleAction ruleAction);

    [[nodiscard]] SqlColumns toColumns() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const RulesCompanion &) const = default;
};

namespace RawRuleExt
{
    /// The rule with the order key of the link it was read through.
    [[nodiscard]] Rule toRule(const RawRule &row, std::optional<OrderKey> order = std::nullopt);
}

namespace RulesCompanionExt
{
    /// All eight columns from the rule; its order key belongs to the link and is not written.
    [[nodiscard]] RulesCompanion toCompanion(const Rule &rule);
}
