/*
 * Turns rule texts into RuleDef values, or into an error text that says what is wrong. Both
 * parsers wrap the text in a Source, which pairs the parentheses once, and then work on index
 * ranges instead of copied pieces. The top level is split at its commas, and logicChildren() and
 * conditionAt() call each other to build the tree of nested conditions. pair() must succeed before
 * a Source is split, since splitting jumps over groups by the recorded pairs. The type table
 * decides which types are accepted and which names are reported.
 */
#include "RuleText.h"

#include <QHash>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace RuleText
{
    namespace
    {
        // Serves two uses: both parsers refuse a type missing here, and displayType() reads the
        // reported name. Keys are upper case and looked up exactly, so callers upper-case the text
        // first. A type may be listed without Router::matches() having a test for it, as with
        // GEOSITE; such a rule parses but does not match.
        const QHash<QString, QString> &ruleTypes()
        {
            static const QHash<QString, QString> types {
                { QStringLiteral("DOMAIN"), QStringLiteral("Domain") },
                { QStringLiteral("DOMAIN-SUFFIX"), QStringLiteral("DomainSuffix") },
                { QStringLiteral("DOMAIN-KEYWORD"), QStringLiteral("DomainKeyword") },
                { QStringLiteral("DOMAIN-REGEX"), QStringLiteral("DomainRegex") },
                { QStringLiteral("DOMAIN-WILDCARD"), QStringLiteral("DomainWildcard") },
                { QStringLiteral("GEOSITE"), QStringLiteral("GeoSite") },
                { QStringLiteral("GEOIP"), QStringLiteral("GeoIP") },
                { QStringLiteral("SRC-GEOIP"), QStringLiteral("SrcGeoIP") },
                { QStringLiteral("IP-ASN"), QStringLiteral("IPASN") },
                { QStringLiteral("SRC-IP-ASN"), QStringLiteral("SrcIPASN") },
                { QStringLiteral("IP-CIDR"), QStringLiteral("IPCIDR") },
                { QStringLiteral("IP-CIDR6"), QStringLiteral("IPCIDR") },
                { QStringLiteral("IP-SUFFIX"), QStringLiteral("IPSuffix") },
                { QStringLiteral("SRC-IP-CIDR"), QStringLiteral("SrcIPCIDR") },
                { QStringLiteral("SRC-IP-SUFFIX"), QStringLiteral("SrcIPSuffix") },
                { QStringLiteral("SRC-PORT"), QStringLiteral("SrcPort") },
                { QStringLiteral("DST-PORT"), QStringLiteral("DstPort") },
                { QStringLiteral("IN-PORT"), QStringLiteral("InPort") },
                { QStringLiteral("IN-TYPE"), QStringLiteral("InType") },
                { QStringLiteral("IN-USER"), QStringLiteral("InUser") },
                { QStringLiteral("IN-NAME"), QStringLiteral("InName") },
                { QStringLiteral("PROCESS-NAME"), QStringLiteral("Process") },
                { QStringLiteral("PROCESS-PATH"), QStringLiteral("ProcessPath") },
                { QStringLiteral("PROCESS-NAME-REGEX"), QStringLiteral("ProcessNameRegex") },
                { QStringLiteral("PROCESS-PATH-REGEX"), QStringLiteral("ProcessPathRegex") },
                { QStringLiteral("PROCESS-NAME-WILDCARD"), QStringLiteral("ProcessNameWildcard") },
                { QStringLiteral("PROCESS-PATH-WILDCARD"), QStringLiteral("ProcessPathWildcard") },
                { QStringLiteral("UID"), QStringLiteral("Uid") },
                { QStringLiteral("NETWORK"), QStringLiteral("Network") },
                { QStringLiteral("DSCP"), QStringLiteral("DSCP") },
                { QStringLiteral("RULE-SET"), QStringLiteral("RuleSet") },
                { QStringLiteral("AND"), QStringLiteral("AND") },
                { QStringLiteral("OR"), QStringLiteral("OR") },
                { QStringLiteral("NOT"), QStringLiteral("NOT") },
                { QStringLiteral("SUB-RULE"), QStringLiteral("SubRules") },
                { QStringLiteral("MATCH"), QStringLiteral("Match") },
            };
            return types;
        }

        // These types carry a parenthesised list as payload and get their children from
        // logicChildren(). SUB-RULE is not among them because its payload is one condition in a
        // single pair of parentheses.
        bool isLogic(const QString &type)
        {
            return type == QStringLiteral("AND") || type == QStringLiteral("OR") || type == QStringLiteral("NOT");
        }

        // A half-open stretch of a Source's text: the first three characters are { 0, 3 }. It
        // holds indices only, so it means something only together with the Source it came from.
        struct Range
        {
            qsizetype begin = 0;
            qsizetype end = 0; // one past the last character

            [[nodiscard]] bool isEmpty() const { return end <= begin; }
        };

        /// A rule text with its parentheses paired in one pass, so each level
        /// of a logic rule is split without scanning the levels inside it.
        class Source
        {
        public:
            // Keeps a reference to the text, so the string must live as long as the Source. Both
            // parsers hold their Source in a local, and text() copies what goes into the RuleDef.
            explicit Source(const QString &text)
                : m_text(text)
            {
            }

            /// Pairs the parentheses; fails on unbalanced ones.
            [[nodiscard]] tl::expected<void, QString> pair()
            {
                // The stack holds the '(' still open, so a ')' belongs to the innermost one:
                // "((a))" records 1 -> 3 and then 0 -> 4.
                std::vector<qsizetype> open;
                for (qsizetype i = 0; i < m_text.size(); ++i) {
                    const QChar c = m_text.at(i);
                    if (c == QLatin1Char('(')) {
                        open.push_back(i);
                    } else if (c == QLatin1Char(')')) {
                        if (open.empty())
                            return tl::unexpected(QStringLiteral("unbalanced parentheses"));
                        m_closing.insert({ open.back(), i });
                        open.pop_back();
                    }
                }
                // A '(' left over has no entry in m_closing, and split() relies on finding one.
                if (!open.empty())
                    return tl::unexpected(QStringLiteral("unbalanced parentheses"));
                return {};
            }

            [[nodiscard]] Range whole() const { return trimmed({ 0, m_text.size() }); }

            // A range of nothing but spaces shrinks to an empty one, which is how the parsers
            // notice a payload or target that is blank.
            [[nodiscard]] Range trimmed(Range range) const
            {
                while (range.begin < range.end && m_text.at(range.begin).isSpace())
                    ++range.begin;
                while (range.end > range.begin && m_text.at(range.end - 1).isSpace())
                    --range.end;
                return range;
            }

            [[nodiscard]] QString text(Range range) const { return m_text.mid(range.begin, range.end - range.begin); }

            /// The parts between commas outside parentheses, each trimmed.
            [[nodiscard]] std::vector<Range> split(Range range) const
            {
                // Expects a range whose groups open and close inside it, which holds for the whole
                // text and for what split() and inside() return. The result has at least one part
                // even for an empty range, so callers may take parts.front(); "a,,b" gives an
                // empty middle part.
                std::vector<Range> parts;
                qsizetype start = range.begin;
                for (qsizetype i = range.begin; i < range.end; ++i) {
                    const QChar c = m_text.at(i);
                    // In "AND,((DOMAIN,a.com),(NETWORK,tcp)),DIRECT" the '(' at 4 jumps to its ')'
                    // at 33, so only the commas at 3 and 34 split and three parts result. at()
                    // throws for a '(' that pair() did not record.
                    if (c == QLatin1Char('('))
                        i = m_closing.at(i); // the group is the next level's business
                    else if (c == QLatin1Char(','))
                        parts.push_back(trimmed({ std::exchange(start, i + 1), i }));
                }
                // Adds what follows the last comma, or the whole range when there was no comma.
                parts.push_back(trimmed({ start, range.end }));
                return parts;
            }

            /// The inside of "( ... )" when the range is exactly one group.
            [[nodiscard]] std::optional<Range> inside(Range range) const
            {
                if (range.end - range.begin < 2 || m_text.at(range.begin) != QLatin1Char('('))
                    return std::nullopt;
                // Looking at the first and last character is not enough: "(a),(b)" has both
                // parentheses, but its first group closes at 2, not at 6. "()" does pass and gives
                // an empty range.
                const auto closing = m_closing.find(range.begin);
                if (closing == m_closing.end() || closing->second != range.end - 1)
                    return std::nullopt;
                return Range { range.begin + 1, range.end - 1 };
            }

        private:
            const QString &m_text;
            std::unordered_map<qsizetype, qsizetype> m_closing; // '(' index -> its ')' index
        };

        /// What a rule needs at match time, made once here.
        void prepare(RuleDef &rule)
        {
            // Type and payload are read here, so both must be set before the call. Types without a
            // case below are left as they are.
            if (rule.type == QStringLiteral("DOMAIN-REGEX")) {
                rule.pattern = QRegularExpression(rule.payload);
            } else if (rule.type == QStringLiteral("DOMAIN-WILDCARD")) {
                // The converted pattern is anchored and has to fit the whole host name. Case is
                // ignored because DNS names are not case-sensitive.
                rule.pattern = QRegularExpression(QRegularExpression::wildcardToRegularExpression(rule.payload),
                    QRegularExpression::CaseInsensitiveOption);
            } else if (rule.type == QStringLiteral("IP-CIDR") || rule.type == QStringLiteral("IP-CIDR6")
                || rule.type == QStringLiteral("SRC-IP-CIDR")) {
                const Subnet subnet = QHostAddress::parseSubnet(rule.payload);
                // parseSubnet() reports a failure as a null address; the rule then keeps its
                // default subnet and still parses.
                if (!subnet.first.isNull())
                    rule.subnet = subnet;
            }
        }

        // Declared ahead because this function and logicChildren() call each other.
        tl::expected<RuleDef, QString> conditionAt(const Source &source, Range range, int depth);

        // Takes off two layers of parentheses: "((DOMAIN,a.com),(NETWORK,tcp))" loses its outer
        // pair and splits into two pieces, and each loses its own pair before conditionAt() reads
        // it. NOT needs both layers too, as in "NOT,((DOMAIN,a.com)),DIRECT". The first bad piece
        // ends the parse with its error. The outermost logic rule has depth 0, so logic at depths
        // 0 to 31 is accepted and at 32 refused.
        tl::expected<std::vector<RuleDef>, QString> logicChildren(
            const Source &source, const QString &type, Range payload, int depth)
        {
            // Each level costs stack when the rule is matched; real rules nest a few levels.
            if (depth >= kMaxNesting)
                return tl::unexpected(QStringLiteral("logic rule nested deeper than %1 levels").arg(kMaxNesting));
            const auto inner = source.inside(payload);
            if (!inner)
                return tl::unexpected(
                    QStringLiteral("expected a condition in parentheses: %1").arg(source.text(payload)));
            const std::vector<Range> pieces = source.split(*inner);
            std::vector<RuleDef> children;
            children.reserve(pieces.size());
            for (const Range &piece : pieces) {
                const auto condition = source.inside(piece);
                if (!condition)
                    return tl::unexpected(
                        QStringLiteral("expected a condition in parentheses: %1").arg(source.text(piece)));
                auto child = conditionAt(source, source.trimmed(*condition), depth + 1);
                if (!child)
                    return tl::unexpected(child.error());
                children.push_back(std::move(*child));
            }
            // Router::matches() looks only at the first child of a NOT, so a second one would be
            // silently ignored if it got through here.
            if (type == QStringLiteral("NOT") && children.size() != 1)
                return tl::unexpected(QStringLiteral("NOT takes exactly one condition"));
            if (type != QStringLiteral("NOT") && children.size() < 2)
                return tl::unexpected(QStringLiteral("%1 takes at least two conditions").arg(type));
            return children;
        }

        // Reads a condition without a target, so the third part is already a parameter here,
        // whereas parse() takes it as the target. Depth is 0 only in the call from
        // parseCondition().
        tl::expected<RuleDef, QString> conditionAt(const Source &source, Range range, int depth)
        {
            const std::vector<Range> parts = source.split(range);
            RuleDef rule;
            rule.type = source.text(parts.front()).toUpper();
            // MATCH and SUB-RULE are in the table, but they pick a target or a list instead of
            // testing the connection, so only parse() takes them.
            if (!ruleTypes().contains(rule.type) || rule.type == QStringLiteral("MATCH")
                || rule.type == QStringLiteral("SUB-RULE")) {
                return tl::unexpected(QStringLiteral("unsupported rule type: %1").arg(source.text(parts.front())));
            }
            if (parts.size() < 2 || parts[1].isEmpty())
                return tl::unexpected(QStringLiteral("missing payload in %1").arg(source.text(range)));
            // A nested logic condition's text is all in its children; copying
            // it at every level would cost the square of the rule's length.
            if (!isLogic(rule.type) || depth == 0)
                rule.payload = source.text(parts[1]);
            for (size_t i = 2; i < parts.size(); ++i)
                rule.params.append(source.text(parts[i]));
            if (isLogic(rule.type)) {
                // Passes this condition's own depth; logicChildren() adds one for the level below.
                auto children = logicChildren(source, rule.type, parts[1], depth);
                if (!children)
                    return tl::unexpected(children.error());
                rule.children = std::move(*children);
            }
            prepare(rule);
            return rule;
        }
    }

    // Starts at depth 0, so a logic condition given here keeps its payload text, unlike those
    // nested in it. Empty text ends as an unsupported type, because its single part is empty.
    tl::expected<RuleDef, QString> parseCondition(const QString &text)
    {
        Source source(text);
        if (auto paired = source.pair(); !paired)
            return tl::unexpected(paired.error());
        return conditionAt(source, source.whole(), 0);
    }

    tl::expected<RuleDef, QString> parse(const QString &line)
    {
        Source source(line);
        if (auto paired = source.pair(); !paired)
            return tl::unexpected(paired.error());
        const std::vector<Range> parts = source.split(source.whole());
        RuleDef rule;
        rule.type = source.text(parts.front()).toUpper();
        if (!ruleTypes().contains(rule.type))
            return tl::unexpected(QStringLiteral("unsupported rule type: %1").arg(source.text(parts.front())));

        // Has to come before the count check below: MATCH has no payload, and its second part is
        // the target.
        if (rule.type == QStringLiteral("MATCH")) {
            if (parts.size() < 2 || parts[1].isEmpty())
                return tl::unexpected(QStringLiteral("MATCH needs a target"));
            rule.target = source.text(parts[1]);
            return rule;
        }
        if (parts.size() < 3 || parts[1].isEmpty() || parts[2].isEmpty())
            return tl::unexpected(QStringLiteral("payload and target are required"));
        rule.payload = source.text(parts[1]);
        rule.target = source.text(parts[2]);
        for (size_t i = 3; i < parts.size(); ++i) {
            // Router looks for "src" in lower case, so the lowered text is what gets stored; the
            // error still shows the spelling from the line.
            const QString param = source.text(parts[i]).toLower();
            if (param != QStringLiteral("no-resolve") && param != QStringLiteral("src"))
                return tl::unexpected(QStringLiteral("unknown rule parameter: %1").arg(source.text(parts[i])));
            rule.params.append(param);
        }

        if (isLogic(rule.type)) {
            auto children = logicChildren(source, rule.type, parts[1], 0);
            if (!children)
                return tl::unexpected(children.error());
            rule.children = std::move(*children);
        } else if (rule.type == QStringLiteral("SUB-RULE")) {
            // The payload is one condition in one pair of parentheses, as in "(NETWORK,tcp)", and
            // becomes the only child. Router tests it before it walks the list named by the
            // target. Starting at depth 1 leaves 31 levels for logic inside it instead of 32.
            const auto inner = source.inside(parts[1]);
            if (!inner)
                return tl::unexpected(
                    QStringLiteral("expected a condition in parentheses: %1").arg(source.text(parts[1])));
            auto condition = conditionAt(source, source.trimmed(*inner), 1);
            if (!condition)
                return tl::unexpected(condition.error());
            rule.children.push_back(std::move(*condition));
        }
        // Changes nothing for logic rules and SUB-RULE themselves; their children were prepared in
        // conditionAt().
        prepare(rule);
        return rule;
    }

    // A keyword that is not in the table comes back unchanged.
    QString displayType(const QString &keyword)
    {
        return ruleTypes().value(keyword, keyword);
    }
}
