/*
 * One field table feeds both the text form and the hash, so a new member has to be added to it to
 * appear in either.
 */
#include "models/CustomOverwriteDate.h"

#include "models/FieldTable.h"

namespace
{
    const auto customOverwriteFields = std::tuple(field(&CustomOverwriteDate::proxies, "proxies"),
        field(&CustomOverwriteDate::proxyGroups, "proxyGroups"),
        field(&CustomOverwriteDate::proxyProviders, "proxyProviders"),
        field(&CustomOverwriteDate::ruleTargets, "ruleTargets"), field(&CustomOverwriteDate::subRules, "subRules"));
}

MELVORA_RECORD_TEXT_AND_HASH(CustomOverwriteDate, customOverwriteFields)
