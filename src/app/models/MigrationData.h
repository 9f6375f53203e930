#pragma once

#include <QString>

#include <optional>

#include "models/Config.h"
#include "models/Profile.h"
#include "models/ProfileRuleLink.h"
#include "models/ProxyGroup.h"
#include "models/Rule.h"
#include "models/Script.h"
#include "models/Shared.h"
#include "json/Json.h"

/// What a settings migration or a restored backup hands over to be applied:
/// a settings document in the current shape and the rows to write.
struct MigrationData
{
    /// The settings document; nothing means the all-defaults settings.
    std::optional<Shared<Json>> configMap;
    SharedList<Rule> rules;
    SharedList<Script> scripts;
    SharedList<Profile> profiles;
    SharedList<ProfileRuleLink> links;
    SharedList<ProxyGroup> proxyGroups;

    /// The settings record to apply: the document decoded strictly, or the
    /// all-defaults record when there is no document.
    [[nodiscard]] tl::expected<Config, QString> config() const
    {
        return Config::realFromJson(configMap ? std::optional<Json>(configMap->get()) : std::nullopt);
    }

    [[nodiscard]] QString toString() const;

    bool operator==(const MigrationData &) const = default;
};

size_t qHash(const MigrationData &record, size_t seed = 0);
