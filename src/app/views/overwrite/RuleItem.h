#pragma once

#include <QColor>
#include <QString>

#include <functional>

#include "models/Rule.h"

namespace material
{
    struct ColorScheme;
}

/// True when a rule's target (or sub-rule) is not one the list knows.
using RuleInvalidCheck = std::function<bool(const Rule &rule)>;

/// Whether a rule row is marked invalid, and the colour of its target text.
struct RuleValidity
{
    bool invalid = false;
    QColor color;

    bool operator==(const RuleValidity &) const = default;
};

/// The row extent of every rule list: one large and one medium body line
/// plus 12. Measured on the first call, at that call's text scale; later
/// calls return the first value, so a list's row extent never changes
/// under it.
[[nodiscard]] double ruleItemHeight(qreal textScale = 1.0);

/// One rule list row as the lists paint it: a rule with its selection state
/// and what a tap or the info button does.
struct RuleItem
{
    /// Material green 500 and orange 500, the colours of DIRECT and REJECT
    /// before they are brought towards the theme's primary.
    static constexpr QRgb directSeed = 0xFF4CAF50;
    static constexpr QRgb rejectSeed = 0xFFFF9800;

    bool isSelected = false;
    /// The list is in selection mode: a tap selects instead of editing.
    bool isEditing = false;
    Rule rule;
    /// "MATCH" counts as a valid target (the added-rules lists).
    bool allowMatchTarget = false;
    std::function<void()> onSelected;
    std::function<void(const Rule &)> onEdit;
    RuleInvalidCheck onCheckInvalid;

    /// DIRECT and REJECT (any case) are valid, and MATCH where allowed;
    /// everything else, SUB-RULE rules included, is what the predicate says,
    /// or invalid without one.
    [[nodiscard]] RuleValidity checkInvalid(const material::ColorScheme &scheme) const;
    /// The type's identifier ("DOMAIN_SUFFIX").
    [[nodiscard]] QString typeText() const;
    /// The rule set of a RULE-SET rule, else the content; empty when absent.
    [[nodiscard]] QString contentText() const;
    /// The sub-rule of a SUB-RULE rule, else the target; empty when absent.
    [[nodiscard]] QString trailingText() const;
    /// What the info button of an invalid row says.
    [[nodiscard]] QString infoMessage() const;
    /// A tap on the row: selects in selection mode, else edits.
    void tap() const;
};

/// A global rule's line with the switch that turns it off for one profile.
struct RuleStatusItem
{
    bool status = false;
    Rule rule;
    std::function<void(bool)> onChanged;

    /// The rule line as the core reads it.
    [[nodiscard]] QString title() const { return rule.rawValue(); }
    /// A tap beside the switch flips it.
    void tap() const
    {
        if (onChanged)
            onChanged(!status);
    }
};
