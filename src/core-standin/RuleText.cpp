#include "RuleText.h"

#include <QHash>
#include <QSet>

namespace RuleText
{
    namespace
    {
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

        bool isLogic(const QString &type)
        {
            return type == QStringLiteral("AND") || type == QStringLiteral("OR") || type == QStringLiteral("NOT");
        }

        /// Splits at commas outside parentheses; fails on unbalanced ones.
        tl::expected<QStringList, QString> splitTopLevel(const QString &text)
        {
            QStringList parts;
            int depth = 0;
            qsizetype start = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (c == QLatin1Char('(')) {
                    ++depth;
                } else if (c == QLatin1Char(')')) {
                    if (--depth < 0)
                        return tl::unexpected(QStringLiteral("unbalanced parentheses"));
                } else if (c == QLatin1Char(',') && depth == 0) {
                    parts.append(text.mid(start, i - start).trimmed());
                    start = i + 1;
                }
            }
            if (depth != 0)
                return tl::unexpected(QStringLiteral("unbalanced parentheses"));
            parts.append(text.mid(start).trimmed());
            return parts;
        }

        tl::expected<QString, QString> stripParentheses(const QString &text)
        {
            const QString trimmed = text.trimmed();
            if (trimmed.size() < 2 || !trimmed.startsWith(QLatin1Char('(')) || !trimmed.endsWith(QLatin1Char(')')))
                return tl::unexpected(QStringLiteral("expected a condition in parentheses: %1").arg(text));
            return trimmed.mid(1, trimmed.size() - 2);
        }

        tl::expected<std::vector<RuleDef>, QString> parseLogicPayload(const QString &type, const QString &payload)
        {
            auto inner = stripParentheses(payload);
            if (!inner)
                return tl::unexpected(inner.error());
            auto pieces = splitTopLevel(*inner);
            if (!pieces)
                return tl::unexpected(pieces.error());
            std::vector<RuleDef> children;
            for (const QString &piece : *pieces) {
                auto condition = stripParentheses(piece);
                if (!condition)
                    return tl::unexpected(condition.error());
                auto child = parseCondition(*condition);
                if (!child)
                    return tl::unexpected(child.error());
                children.push_back(std::move(*child));
            }
            if (type == QStringLiteral("NOT") && children.size() != 1)
                return tl::unexpected(QStringLiteral("NOT takes exactly one condition"));
            if (type != QStringLiteral("NOT") && children.size() < 2)
                return tl::unexpected(QStringLiteral("%1 takes at least two conditions").arg(type));
            return children;
        }
    }

    tl::expected<RuleDef, QString> parseCondition(const QString &text)
    {
        auto parts = splitTopLevel(text);
        if (!parts)
            return tl::unexpected(parts.error());
        RuleDef rule;
        rule.type = parts->value(0).toUpper();
        if (!ruleTypes().contains(rule.type) || rule.type == QStringLiteral("MATCH")
            || rule.type == QStringLiteral("SUB-RULE")) {
            return tl::unexpected(QStringLiteral("unsupported rule type: %1").arg(parts->value(0)));
        }
        if (parts->size() < 2 || parts->at(1).isEmpty())
            return tl::unexpected(QStringLiteral("missing payload in %1").arg(text));
        rule.payload = parts->at(1);
        for (qsizetype i = 2; i < parts->size(); ++i)
            rule.params.append(parts->at(i));
        if (isLogic(rule.type)) {
            auto children = parseLogicPayload(rule.type, rule.payload);
            if (!children)
                return tl::unexpected(children.error());
            rule.children = std::move(*children);
        }
        return rule;
    }

    tl::expected<RuleDef, QString> parse(const QString &line)
    {
        auto parts = splitTopLevel(line.trimmed());
        if (!parts)
            return tl::unexpected(parts.error());
        RuleDef rule;
        rule.type = parts->value(0).toUpper();
        if (!ruleTypes().contains(rule.type))
            return tl::unexpected(QStringLiteral("unsupported rule type: %1").arg(parts->value(0)));

        if (rule.type == QStringLiteral("MATCH")) {
            if (parts->size() < 2 || parts->at(1).isEmpty())
                return tl::unexpected(QStringLiteral("MATCH needs a target"));
            rule.target = parts->at(1);
            return rule;
        }
        if (parts->size() < 3 || parts->at(1).isEmpty() || parts->at(2).isEmpty())
            return tl::unexpected(QStringLiteral("payload and target are required"));
        rule.payload = parts->at(1);
        rule.target = parts->at(2);
        for (qsizetype i = 3; i < parts->size(); ++i) {
            const QString param = parts->at(i).toLower();
            if (param != QStringLiteral("no-resolve") && param != QStringLiteral("src"))
                return tl::unexpected(QStringLiteral("unknown rule parameter: %1").arg(parts->at(i)));
            rule.params.append(param);
        }

        if (isLogic(rule.type)) {
            auto children = parseLogicPayload(rule.type, rule.payload);
            if (!children)
                return tl::unexpected(children.error());
            rule.children = std::move(*children);
        } else if (rule.type == QStringLiteral("SUB-RULE")) {
            auto inner = stripParentheses(rule.payload);
            if (!inner)
                return tl::unexpected(inner.error());
            auto condition = parseCondition(*inner);
            if (!condition)
                return tl::unexpected(condition.error());
            rule.children.push_back(std::move(*condition));
        }
        return rule;
    }

    QString displayType(const QString &keyword)
    {
        return ruleTypes().value(keyword, keyword);
    }
}
