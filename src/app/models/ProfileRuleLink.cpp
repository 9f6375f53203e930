/*
 * Derives a link's key, text and hash; the order stays out of the key, so moving a rule keeps it.
 */
#include "models/ProfileRuleLink.h"

#include <QStringList>

#include "models/ProfileRuleLinkFields.h"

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

MELVORA_RECORD_TEXT_AND_HASH(ProfileRuleLink, profileRuleLinkFields)
