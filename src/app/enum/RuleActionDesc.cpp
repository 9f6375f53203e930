/*
 * Finds a rule type's description by using its index to pick a member-function pointer from a
 * constant table, then calling it on the localizations passed in, so the caller decides the
 * language. The table's size comes from RuleAction: a surplus row fails to compile, while a
 * missing one leaves a null pointer at the end that must not be called. A new action needs its
 * accessor at the matching position.
 */
#include "enum/Enums.h"

#include <array>

#include "l10n/AppLocalizations.h"

namespace
{
    using Accessor = QString (AppLocalizations::*)() const;

    // Description accessors in RuleAction order.
    constexpr std::array<Accessor, EnumTraits<RuleAction>::names.size()> ruleActionDescAccessors {
        &AppLocalizations::ruleActionDomainDesc,
        &AppLocalizations::ruleActionDomainSuffixDesc,
        &AppLocalizations::ruleActionDomainKeywordDesc,
        &AppLocalizations::ruleActionDomainRegexDesc,
        &AppLocalizations::ruleActionGeositeDesc,
        &AppLocalizations::ruleActionIpCidrDesc,
        &AppLocalizations::ruleActionIpCidr6Desc,
        &AppLocalizations::ruleActionIpSuffixDesc,
        &AppLocalizations::ruleActionIpAsnDesc,
        &AppLocalizations::ruleActionGeoipDesc,
        &AppLocalizations::ruleActionSrcGeoipDesc,
        &AppLocalizations::ruleActionSrcIpAsnDesc,
        &AppLocalizations::ruleActionSrcIpCidrDesc,
        &AppLocalizations::ruleActionSrcIpSuffixDesc,
        &AppLocalizations::ruleActionDstPortDesc,
        &AppLocalizations::ruleActionSrcPortDesc,
        &AppLocalizations::ruleActionInPortDesc,
        &AppLocalizations::ruleActionInTypeDesc,
        &AppLocalizations::ruleActionInUserDesc,
        &AppLocalizations::ruleActionInNameDesc,
        &AppLocalizations::ruleActionProcessPathDesc,
        &AppLocalizations::ruleActionProcessPathRegexDesc,
        &AppLocalizations::ruleActionProcessNameDesc,
        &AppLocalizations::ruleActionProcessNameRegexDesc,
        &AppLocalizations::ruleActionUidDesc,
        &AppLocalizations::ruleActionNetworkDesc,
        &AppLocalizations::ruleActionDscpDesc,
        &AppLocalizations::ruleActionRuleSetDesc,
        &AppLocalizations::ruleActionAndDesc,
        &AppLocalizations::ruleActionOrDesc,
        &AppLocalizations::ruleActionNotDesc,
        &AppLocalizations::ruleActionSubRuleDesc,
        &AppLocalizations::ruleActionMatchDesc,
    };
}

QString getDesc(RuleAction action, const AppLocalizations &l10n)
{
    // The outer parentheses are required because a call binds tighter than .* does. SUB_RULE,
    // index 31, calls ruleActionSubRuleDesc; an index past the table throws std::out_of_range
    // before anything is called.
    return (l10n.*ruleActionDescAccessors.at(static_cast<std::size_t>(action)))();
}
