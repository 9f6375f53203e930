#pragma once

#include <QString>

#include <optional>

#include "enum/Enums.h"
#include "models/Dns.h"
#include "models/Ids.h"
#include "models/ProxyGroup.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Rule.h"
#include "models/Script.h"
#include "models/Shared.h"

/// Everything a core setup depends on; a new setup is due when it changes.
struct SetupState
{
    std::optional<ProfileId> profileId;
    /// The profile's last update in milliseconds since the epoch.
    std::optional<qint64> profileLastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    /// Custom mode: the profile's own rules and groups; otherwise empty.
    SharedList<Rule> rules;
    SharedList<ProxyGroup> proxyGroups;
    /// Standard mode: the rules added to the profile; otherwise empty.
    SharedList<Rule> addedRules;
    /// Script mode: the override script, nothing once it was deleted.
    std::optional<Script> script;
    bool overrideDns = false;
    Dns dns;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("SetupState"))
            .field(u"profileId", profileId)
            .field(u"profileLastUpdateDate", profileLastUpdateDate)
            .field(u"overwriteType", overwriteType)
            .field(u"rules", rules)
            .field(u"proxyGroups", proxyGroups)
            .field(u"addedRules", addedRules)
            .field(u"script", script)
            .field(u"overrideDns", overrideDns)
            .field(u"dns", dns)
            .str();
    }

    bool operator==(const SetupState &) const = default;
    friend size_t qHash(const SetupState &state, size_t seed = 0)
    {
        return recordHash(seed, state.profileId, state.profileLastUpdateDate, state.overwriteType, state.rules,
            state.proxyGroups, state.addedRules, state.script, state.overrideDns, state.dns);
    }
};
