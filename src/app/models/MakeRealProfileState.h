#pragma once

#include <QString>

#include "models/Ids.h"
#include "models/PatchClashConfig.h"
#include "models/ProxyGroup.h"
#include "models/Rule.h"
#include "models/Shared.h"
#include "json/Json.h"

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

    [[nodiscard]] QString toString() const;
    bool operator==(const MakeRealProfileState &) const = default;
};

size_t qHash(const MakeRealProfileState &state, size_t seed = 0);
