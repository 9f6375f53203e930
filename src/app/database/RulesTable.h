#pragma once

#include <array>

#include "database/RecordColumns.h"
#include "models/Rule.h"
#include "models/RuleFields.h"

/// Rules are stored by their field table, one row each; the order key lives
/// on the link a rule is read through.
template <> struct StoredRecord<Rule>
{
    static constexpr const auto &fields = ruleFields;
    static constexpr const char *tableName = "rules";
    static constexpr std::array defaulted { "no_resolve", "src" };
    static constexpr const char *companionName = "RulesCompanion";
};

/// The write record of the rules table: each column absent or present.
using RulesCompanion = RecordCompanion<Rule>;
