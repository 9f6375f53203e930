#pragma once

#include <QString>

#include <optional>

#include "enum/Enums.h"
#include "models/Dns.h"
#include "models/Ids.h"
#include "models/ProxyGroup.h"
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

    [[nodiscard]] QString toString() const;

    bool operator==(const SetupState &) const = default;
};

size_t qHash(const SetupState &state, size_t seed = 0);
