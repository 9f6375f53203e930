#include "models/ProfileRuleLink.h"

#include <QStringList>

#include "models/ProfileRuleLinkFields.h"

using namespace Qt::StringLiterals;

QString ProfileRuleLink::key() const
{
    QStringList parts;
    if (profileId)
        parts.append(profileId->toString());
    parts.append(ruleId.toString());
    if (scene)
        parts.append(enumName(*scene));
    return parts.join(u'_');
}

QString ProfileRuleLink::toString() const
{
    return FieldTable::toString(u"ProfileRuleLink"_s, *this, profileRuleLinkFields);
}

size_t qHash(const ProfileRuleLink &link, size_t seed)
{
    return FieldTable::hash(link, profileRuleLinkFields, seed);
}
