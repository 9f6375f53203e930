/*
 * Converts rules between the core's comma-separated lines and Rule records, and gives unordered
 * rules an order key. parse() splits a line into views, filters out the option words, and assigns
 * the remaining parts by position; rawValue() joins the fields again in the same order. Both
 * directions, and the reading of stored actions, rely on the core keywords, which parsing and
 * column reading take from one shared table.
 */
#include "models/Rule.h"

#include <QStringList>
#include <QVarLengthArray>

#include <array>

#include "common/Indexing.h"
#include "common/Snowflake.h"
#include "models/RuleFields.h"

using namespace Qt::StringLiterals;

namespace
{
    const QString srcWord = u"src"_s;
    const QString noResolveWord = u"no-resolve"_s;

    bool isOptionWord(QStringView text)
    {
        return text == srcWord || text == noResolveWord;
    }

    bool hasBalancedParentheses(QStringView line)
    {
        int depth = 0;
        // Equal counts are not enough: "a)(b" fails at its first parenthesis, where the depth
        // would drop below zero.
        for (const QChar c : line) {
            if (c == u'(')
                ++depth;
            else if (c == u')' && --depth < 0)
                return false;
        }
        return depth == 0;
    }

    // Visits the parts between the commas outside parentheses, so the
    // parenthesised conditions of AND, OR, NOT and SUB-RULE stay one part.
    // Unbalanced parentheses give no such structure, and then every comma splits.
    template <class Visit> void forEachRulePart(QStringView line, Visit &&visit)
    {
        // "AND,((A,B),(C,D)),REJECT" gives three parts, while the unbalanced "X,(A,B" is split at
        // both commas into "X", "(A" and "B".
        const bool nested = hasBalancedParentheses(line);
        int depth = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (nested && c == u'(')
                ++depth;
            else if (nested && c == u')')
                --depth;
            else if (c == u',' && depth == 0) {
                visit(line.sliced(start, i - start));
                start = i + 1;
            }
        }
        // The last part has no comma after it. After a trailing comma, start equals the line's
        // size and the part is empty.
        visit(line.sliced(start));
    }

    // Rule lines come by the ten thousand: the keywords are made once.
    const std::array<QString, EnumTraits<RuleAction>::names.size()> &ruleKeywords()
    {
        static const auto keywords = [] {
            std::array<QString, EnumTraits<RuleAction>::names.size()> table;
            // Each keyword is stored at its action's index, since actionOfKeyword turns a position
            // straight back into an action.
            for (const RuleAction action : enumValues<RuleAction>())
                table.at(static_cast<std::size_t>(enumIndex(action))) = keyword(action);
            return table;
        }();
        return keywords;
    }

    std::optional<RuleAction> actionOfKeyword(QStringView text)
    {
        const auto &keywords = ruleKeywords();
        for (std::size_t i = 0; i < keywords.size(); ++i)
            if (keywords[i] == text)
                return static_cast<RuleAction>(i);
        return std::nullopt;
    }
}

tl::expected<Rule, QString> Rule::parse(const QString &line, Snowflake &ids)
{
    // The id is drawn before the line is read, so a line that fails uses one up too.
    return parse(line, RuleId(ids.id()));
}

tl::expected<Rule, QString> Rule::parse(const QString &line, RuleId id)
{
    if (line.isEmpty()) {
        Rule rule = init();
        rule.id = id;
        return rule;
    }

    bool noResolve = false;
    bool src = false;
    bool onlyBlanksAndOptions = true;
    // Views into the line; only the parts kept become strings.
    QVarLengthArray<QStringView, 8> parts;
    forEachRulePart(line, [&](QStringView raw) {
        // Parts with no characters are skipped, but a part of blanks is kept as an empty one and
        // counts towards the two required below.
        if (raw.isEmpty())
            return;
        const QStringView part = raw.trimmed();
        // An option word is never content or target, wherever it stands;
        // written with blanks around it, it is dropped but sets nothing.
        if (isOptionWord(part)) {
            src = src || raw == srcWord;
            noResolve = noResolve || raw == noResolveWord;
            return;
        }
        onlyBlanksAndOptions = onlyBlanksAndOptions && part.isEmpty();
        parts.append(part);
    });
    // One part with text is enough: "DOMAIN, ,DIRECT" passes with empty content, while " , "
    // fails.
    if (parts.size() < 2 || onlyBlanksAndOptions)
        return tl::unexpected(u"Invalid rule line: "_s + line);

    Rule rule;
    rule.id = id;
    // An unknown keyword reads as DOMAIN and is not an error.
    rule.ruleAction = actionOfKeyword(parts.front()).value_or(RuleAction::DOMAIN);
    if (rule.ruleAction == RuleAction::RULE_SET)
        rule.ruleProvider = parts.at(1).toString();
    else
        rule.content = parts.at(1).toString();
    // The target is the last part, not the third. With two parts it is also the second:
    // "MATCH,DIRECT" sets both content and target to DIRECT, and rawValue() leaves the content out
    // for MATCH.
    if (rule.ruleAction == RuleAction::SUB_RULE)
        rule.subRule = parts.back().toString();
    else
        rule.ruleTarget = parts.back().toString();
    rule.noResolve = noResolve;
    rule.src = src;
    return rule;
}

Rule Rule::init()
{
    Rule rule;
    rule.id = RuleId(-1);
    rule.ruleAction = RuleAction::DOMAIN;
    rule.ruleTarget = u"DIRECT"_s;
    return rule;
}

QString Rule::rawValue() const
{
    QStringList parts { keyword(ruleAction) };
    // MATCH takes no content: its line is "MATCH,target".
    if (ruleAction != RuleAction::MATCH)
        parts.append((ruleAction == RuleAction::RULE_SET ? ruleProvider : content).value_or(QString()));
    parts.append((ruleAction == RuleAction::SUB_RULE ? subRule : ruleTarget).value_or(QString()));
    if (hasParams(ruleAction)) {
        if (src)
            parts.append(srcWord);
        if (noResolve)
            parts.append(noResolveWord);
    }
    return parts.join(u',');
}

tl::expected<Rule, QString> Rule::autoOrder(const std::optional<OrderKey> &firstOrder) const
{
    // An empty order key counts as none.
    if (order && !order->isEmpty())
        return *this;
    const std::optional<QString> upper = firstOrder ? std::optional(firstOrder->value()) : std::nullopt;
    // No lower bound is given, so the new key sorts before firstOrder. map() runs only on success
    // and passes an error through; the key goes into a copy, as this rule is const.
    return Indexing::generateKeyBetween(std::nullopt, upper).map([this](QString key) {
        Rule ordered = *this;
        ordered.order = OrderKey(std::move(key));
        return ordered;
    });
}

RuleAction RuleActionCodec::fromColumnForm(const QString &text)
{
    // Accepts both the name that toColumnForm writes and the core keyword.
    for (const RuleAction action : enumValues<RuleAction>())
        if (enumName(action) == text || ruleKeywords().at(std::size_t(enumIndex(action))) == text)
            return action;
    return RuleAction::DOMAIN;
}

MELVORA_RECORD_TO_JSON(Rule, ruleFields)

MELVORA_RECORD_TEXT_AND_HASH(Rule, ruleFields)
