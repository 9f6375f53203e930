#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "enum/Enums.h"
#include "models/Ids.h"
#include "json/JsonFwd.h"

class Snowflake;

/// A routing rule of the core. In a configuration it is one line of text
/// ("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"); parse() and rawValue() convert.
struct Rule
{
    /// Time-ordered id, or -1 for the placeholder of a new entry.
    RuleId id { -1 };
    RuleAction ruleAction = RuleAction::DOMAIN;
    /// What is matched; absent for RULE-SET.
    std::optional<QString> content;
    /// Where a match goes; absent for SUB-RULE.
    std::optional<QString> ruleTarget;
    /// The provider of a RULE-SET rule.
    std::optional<QString> ruleProvider;
    /// The sub-rule of a SUB-RULE rule.
    std::optional<QString> subRule;
    bool noResolve = false;
    bool src = false;
    /// Fractional order key; absent until the rule is put into an ordered list.
    std::optional<OrderKey> order;

    /// Reads a rule line. The option words "src" and "no-resolve" are read
    /// wherever they stand and are never content or target. Fails on a
    /// non-empty line that leaves fewer than two other parts.
    [[nodiscard]] static tl::expected<Rule, QString> parse(const QString &line, RuleId id);
    /// Reads a rule line under a new id drawn from ids.
    [[nodiscard]] static tl::expected<Rule, QString> parse(const QString &line, Snowflake &ids);

    /// The placeholder a new rule starts from: DOMAIN to DIRECT, id -1.
    [[nodiscard]] static Rule init();

    /// The rule line: keyword, content (or provider), target (or sub-rule),
    /// then "src" and "no-resolve" for the types that take options.
    [[nodiscard]] QString rawValue() const;

    /// This rule when it has an order key; otherwise a copy ordered before
    /// `firstOrder` (the key of the list's first rule, or nothing for "a0").
    /// Fails when `firstOrder` is not a valid order key.
    [[nodiscard]] tl::expected<Rule, QString> autoOrder(const std::optional<OrderKey> &firstOrder) const;

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const Rule &) const = default;
};

size_t qHash(const Rule &rule, size_t seed = 0);
