#pragma once

#include <QString>

#include <tuple>

#include "enum/Enums.h"
#include "models/FieldTable.h"
#include "models/Rule.h"

/// The action by its name, in JSON and in the database; a stored text may
/// also be the core keyword, and anything else reads as DOMAIN.
struct RuleActionCodec : FieldCodec<RuleAction>
{
    using ColumnForm = QString;

    static QString toColumnForm(RuleAction action) { return enumName(action); }
    static RuleAction fromColumnForm(const QString &text);
};

/// The rule's fields in JSON and text order, with their columns in the rules
/// table. The order key is kept on the rule's link, not in the rules table.
inline constexpr auto ruleFields = std::tuple(field(&Rule::id, "id").column("id"),
    field<RuleActionCodec>(&Rule::ruleAction, "ruleAction").column("rule_action"),
    field(&Rule::content, "content").column("content"), field(&Rule::ruleTarget, "ruleTarget").column("rule_target"),
    field(&Rule::ruleProvider, "ruleProvider").column("rule_provider"),
    field(&Rule::subRule, "subRule").column("sub_rule"), field(&Rule::noResolve, "noResolve").column("no_resolve"),
    field(&Rule::src, "src").column("src"), field(&Rule::order, "order"));
