/*
 * Remembers the user's system-proxy choice and turns quick-rule form input into a Rule. The choice
 * goes through a cache that is filled on first read or by a new choice. For a rule, the text is
 * first normalised for its type, and the result goes to makeQuickRule, which does no checking of
 * its own.
 */
#include "melvora/MelvoraConnPrefs.h"

#include <QRegularExpression>

#include "common/Preferences.h"
#include "enum/EnumTraits.h"
#include "l10n/AppLocalizations.h"

using namespace Qt::StringLiterals;

MelvoraConnPrefs::MelvoraConnPrefs(Preferences &preferences)
    : m_preferences(preferences)
{
}

bool MelvoraConnPrefs::userWantsSystemProxy()
{
    // A missing value is cached as false too, so the preference is not asked again.
    if (!m_cache)
        m_cache = m_preferences.getBool(userSystemProxyKey).value_or(false);
    return *m_cache;
}

QCoro::Task<bool> MelvoraConnPrefs::melvoraUserWantsSystemProxy()
{
    co_return userWantsSystemProxy();
}

void MelvoraConnPrefs::rememberUserSystemProxy(bool on)
{
    m_cache = on;
    // This class is no QObject, so the preferences object serves as the context of the callback.
    QCoro::connect(m_preferences.setBool(userSystemProxyKey, on), &m_preferences, [](bool) {});
}

QList<RuleAction> quickRuleActions()
{
    return { RuleAction::DOMAIN_SUFFIX, RuleAction::DOMAIN, RuleAction::DOMAIN_KEYWORD, RuleAction::IP_CIDR };
}

std::optional<QString> normalizeQuickRuleContent(RuleAction type, const QString &text)
{
    // Lower-casing comes before the checks because the domain pattern accepts no capitals. A comma
    // is refused for each type.
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t.contains(u','))
        return std::nullopt;
    switch (type) {
    case RuleAction::DOMAIN:
    case RuleAction::DOMAIN_SUFFIX: {
        QString host = t;
        if (const qsizetype scheme = host.indexOf(u"://"_s); scheme >= 0) {
            host = host.mid(scheme + 3);
            if (const qsizetype second = host.indexOf(u"://"_s); second >= 0)
                host = host.left(second);
        }
        for (const QChar stop : { u'/', u'?', u'#', u':' }) {
            if (const qsizetype at = host.indexOf(stop); at >= 0)
                host = host.left(at);
        }
        if (host.startsWith(u"*."_s))
            host = host.mid(2);
        if (host.startsWith(u'.'))
            host = host.mid(1);
        static const QRegularExpression domain(
            uR"(^(?=.{1,253}$)([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$)"_s);
        if (!domain.match(host).hasMatch())
            return std::nullopt;
        return host;
    }
    case RuleAction::DOMAIN_KEYWORD: {
        static const QRegularExpression space(u"\\s"_s);
        if (t.size() < 2 || t.size() > 64 || t.contains(space))
            return std::nullopt;
        return t;
    }
    case RuleAction::IP_CIDR: {
        const QStringList parts = t.split(u'/');
        if (parts.size() > 2)
            return std::nullopt;
        static const QRegularExpression ipv4(
            uR"(^((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$)"_s);
        if (!ipv4.match(parts.first()).hasMatch())
            return std::nullopt;
        if (parts.size() == 1)
            return parts.first() + u"/32"_s;
        static const QRegularExpression digits(u"^[+-]?\\d+$"_s);
        bool ok = false;
        const int prefix = parts.at(1).toInt(&ok);
        // toInt() skips surrounding blanks, which the digits pattern refuses. A sign or leading
        // zero passes, and the number is written anew: "/+8" and "/08" both become "/8".
        if (!digits.match(parts.at(1)).hasMatch() || !ok || prefix < 0 || prefix > 32)
            return std::nullopt;
        return parts.first() + u'/' + QString::number(prefix);
    }
    default:
        return std::nullopt;
    }
}

QString quickRuleActionLabel(RuleAction type, const AppLocalizations &texts)
{
    switch (type) {
    case RuleAction::DOMAIN_SUFFIX:
        return texts.mvRuleTypeDomainSuffix();
    case RuleAction::DOMAIN:
        return texts.mvRuleTypeDomain();
    case RuleAction::DOMAIN_KEYWORD:
        return texts.mvRuleTypeKeyword();
    case RuleAction::IP_CIDR:
        return texts.mvRuleTypeIpCidr();
    default:
        return keyword(type);
    }
}

QString quickRuleTargetLabel(const std::optional<QString> &target, const AppLocalizations &texts)
{
    if (!target)
        return QString();
    if (*target == u"DIRECT"_s)
        return texts.mvRuleTargetDirect();
    if (*target == u"REJECT"_s)
        return texts.mvRuleTargetReject();
    return *target;
}

QStringList quickRuleTargets(const QList<QuickRuleGroup> &groups)
{
    QStringList targets { u"DIRECT"_s, u"REJECT"_s };
    for (const QuickRuleGroup &group : groups) {
        if (!group.hidden && group.name != u"GLOBAL"_s)
            targets << group.name;
    }
    return targets;
}

Rule makeQuickRule(RuleId id, RuleAction type, const QString &content, const QString &target)
{
    Rule rule;
    rule.id = id;
    rule.ruleAction = type;
    rule.content = content;
    rule.ruleTarget = target;
    // no-resolve keeps the core from looking up a host name just to test it against an address
    // range, so it is set for the address type alone.
    rule.noResolve = type == RuleAction::IP_CIDR;
    rule.src = false;
    return rule;
}
