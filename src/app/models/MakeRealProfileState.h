#pragma once

#include <QString>

#include "common/json/Json.h"
#include "models/Ids.h"
#include "models/PatchClashConfig.h"
#include "models/ProxyGroup.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Rule.h"
#include "models/Shared.h"

/// Everything the final-configuration generation needs, handed to a
/// background worker.
struct MakeRealProfileState
{
    /// Folder of the profile files.
    QString profilesPath;
    ProfileId profileId;
    /// The profile's own configuration as the core read it.
    Shared<Json> rawConfig { Json::object() };
    /// The user's overlay with the effective TUN settings applied.
    PatchClashConfig realPatchConfig;
    bool overrideDns = false;
    bool appendSystemDns = false;
    /// Replace the profile's groups and rules (custom override mode).
    SharedList<ProxyGroup> proxyGroups;
    SharedList<Rule> rules;
    /// Added to the profile's rules (standard override mode).
    SharedList<Rule> addedRules;
    /// The core's global user agent when the overlay names none.
    QString defaultUA;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("MakeRealProfileState"))
            .field(u"profilesPath", profilesPath)
            .field(u"profileId", profileId)
            .field(u"rawConfig", rawConfig)
            .field(u"realPatchConfig", realPatchConfig)
            .field(u"overrideDns", overrideDns)
            .field(u"appendSystemDns", appendSystemDns)
            .field(u"proxyGroups", proxyGroups)
            .field(u"rules", rules)
            .field(u"addedRules", addedRules)
            .field(u"defaultUA", defaultUA)
            .str();
    }

    bool operator==(const MakeRealProfileState &) const = default;
    friend size_t qHash(const MakeRealProfileState &state, size_t seed = 0)
    {
        return recordHash(seed, state.profilesPath, state.profileId, state.rawConfig, state.realPatchConfig,
            state.overrideDns, state.appendSystemDns, state.proxyGroups, state.rules, state.addedRules,
            state.defaultUA);
    }
};
