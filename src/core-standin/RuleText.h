#pragma once

#include "CoreConfig.h"

#include <QString>

#include <tl/expected.hpp>

namespace RuleText
{
    /// Deepest nesting of AND / OR / NOT conditions a rule may have.
    inline constexpr int kMaxNesting = 32;

    /// Parses a rule line "TYPE,PAYLOAD,TARGET[,no-resolve|src]" (or
    /// "MATCH,TARGET"); logic rules carry their conditions in parentheses:
    /// "AND,((DOMAIN,a.com),(NETWORK,tcp)),TARGET", "SUB-RULE,(NETWORK,tcp),name".
    /// Takes time in proportion to the text's length.
    [[nodiscard]] tl::expected<RuleDef, QString> parse(const QString &line);

    /// A condition without a target, as found in parentheses and in
    /// classical rule providers: "DOMAIN-SUFFIX,example.com".
    [[nodiscard]] tl::expected<RuleDef, QString> parseCondition(const QString &text);

    /// The rule type name the core reports for a matched rule ("DomainSuffix").
    [[nodiscard]] QString displayType(const QString &keyword);
}
