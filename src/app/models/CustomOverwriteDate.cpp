#include "models/CustomOverwriteDate.h"

#include "models/RecordHash.h"
#include "models/RecordText.h"

QString CustomOverwriteDate::toString() const
{
    return RecordText(QStringLiteral("CustomOverwriteDate"))
        .field(u"proxies", proxies)
        .field(u"proxyGroups", proxyGroups)
        .field(u"proxyProviders", proxyProviders)
        .field(u"ruleTargets", ruleTargets)
        .field(u"subRules", subRules)
        .str();
}

size_t qHash(const CustomOverwriteDate &data, size_t seed)
{
    return recordHash(seed, data.proxies, data.proxyGroups, data.proxyProviders, data.ruleTargets, data.subRules);
}
