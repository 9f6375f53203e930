#include "models/ProfileRuleLink.h"

#include <QStringList>

#include "models/RecordHash.h"
#include "models/RecordText.h"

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
    return RecordText(u"ProfileRuleLink"_s)
        .field(u"profileId", profileId)
        .field(u"ruleId", ruleId)
        .field(u"scene", scene)
        .field(u"order", order)
        .str();
}

size_t qHash(const ProfileRuleLink &link, size_t seed)
{
    return recordHash(seed, link.profileId, link.ruleId, link.scene, link.order);
}
