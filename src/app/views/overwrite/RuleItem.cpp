/*
 * Works out what a rule row shows and does from the rule, its selection state and its callbacks,
 * without changing any of them. checkInvalid() settles the built-in targets itself and leaves the
 * rest to the predicate; its answer gives both the mark and the text colour.
 */
#include "views/overwrite/RuleItem.h"

#include <optional>

#include "color/Blend.h"
#include "color/ColorScheme.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ui/Measure.h"

using namespace Qt::StringLiterals;

double ruleItemHeight(qreal textScale)
{
    static std::optional<double> measured;
    if (!measured) {
        Measure measure(textScale);
        measured = measure.bodyLargeHeight() + measure.bodyMediumHeight() + 12;
    }
    return *measured;
}

RuleValidity RuleItem::checkInvalid(const material::ColorScheme &scheme) const
{
    // A sub-rule that happens to be named DIRECT must not pass as the built-in target, so SUB_RULE
    // goes straight to the predicate. Upper-casing is for the comparison only; trailingText()
    // keeps the spelling.
    if (rule.ruleAction != RuleAction::SUB_RULE) {
        const QString target = rule.ruleTarget.value_or(QString()).toUpper();
        if (target == u"DIRECT"_s)
            return { false, QColor::fromRgba(material::Blend::harmonize(directSeed, scheme.primary)) };
        if (target == u"REJECT"_s)
            return { false, QColor::fromRgba(material::Blend::harmonize(rejectSeed, scheme.primary)) };
        // Where MATCH is not allowed it falls through to the predicate like any other name.
        if (target == u"MATCH"_s && allowMatchTarget)
            return { false, QColor::fromRgba(scheme.tertiary) };
    }
    const bool invalid = onCheckInvalid ? onCheckInvalid(rule) : true;
    return { invalid, QColor::fromRgba(invalid ? scheme.error : scheme.tertiary) };
}

QString RuleItem::typeText() const
{
    return enumName(rule.ruleAction);
}

QString RuleItem::contentText() const
{
    if (rule.ruleAction == RuleAction::RULE_SET)
        return rule.ruleProvider.value_or(QString());
    return rule.content.value_or(QString());
}

QString RuleItem::trailingText() const
{
    if (rule.ruleAction == RuleAction::SUB_RULE)
        return rule.subRule.value_or(QString());
    return rule.ruleTarget.value_or(QString());
}

QString RuleItem::infoMessage() const
{
    const AppLocalizations texts = AppLocalizations::current();
    if (rule.ruleAction == RuleAction::SUB_RULE)
        return texts.invalidSubRule(rule.subRule.value_or(QString()));
    return texts.invalidPolicy(rule.ruleTarget.value_or(QString()));
}

void RuleItem::tap() const
{
    // In selection mode a missing onSelected makes the tap do nothing; it does not fall back to
    // editing.
    if (isEditing) {
        if (onSelected)
            onSelected();
    } else if (onEdit) {
        onEdit(rule);
    }
}
