#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <tl/expected.hpp>

#include <chrono>
#include <optional>

#include "enum/Enums.h"
#include "models/Ids.h"
#include "models/OrderedMap.h"
#include "models/Shared.h"
#include "models/SubscriptionInfo.h"
#include "json/JsonFwd.h"

/// One configuration source of the core: a subscription URL or an imported
/// file, stored as its own YAML file named after the id.
struct Profile
{
    /// Time-ordered id; also the name of the profile's file.
    ProfileId id;
    QString label;
    /// The proxy group last opened in the proxies view.
    std::optional<QString> currentGroupName;
    /// Subscription URL; empty for a profile made from a local file.
    QString url;
    /// Time of the last successful save of the profile's file.
    std::optional<QDateTime> lastUpdateDate;
    std::chrono::microseconds autoUpdateDuration { 0 };
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    /// For each proxy group, the proxy the user selected in it.
    Shared<TextMap> selectedMap;
    /// Groups expanded in the proxies list.
    Shared<TextSet> unfoldSet;
    OverwriteType overwriteType = OverwriteType::standard;
    /// The override script (with overwriteType script).
    std::optional<ScriptId> scriptId;
    /// The order value the database keeps.
    std::optional<qint64> order;

    /// A new profile under a fresh id (from the id generator), updated
    /// automatically every 24 hours.
    [[nodiscard]] static Profile normal(ProfileId id, const std::optional<QString> &label = std::nullopt,
        const std::optional<QString> &url = std::nullopt);

    /// "id" and "autoUpdateDuration" (microseconds) are required numbers; the
    /// other keys may be missing or null and then take their defaults.
    [[nodiscard]] static tl::expected<Profile, QString> fromJson(const Json &json);
    /// All 13 keys in declaration order; absent values as null.
    [[nodiscard]] Json toJson() const;

    /// The label without surrounding white space, or the id when that leaves nothing.
    [[nodiscard]] QString realLabel() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const Profile &) const = default;
};

size_t qHash(const Profile &profile, size_t seed = 0);

namespace ProfilesExt
{
    /// The first profile with that id; nothing when the id is absent or unknown.
    [[nodiscard]] std::optional<Profile> getProfile(const QList<Profile> &profiles, std::optional<ProfileId> id);

    /// A copy of the profile whose label clashes with no other profile of the
    /// list (one with another id): Work becomes Work(1), Work(7) becomes
    /// Work(8). A label that clashes with nobody stays exactly as it is.
    [[nodiscard]] Profile optimizeLabel(const QList<Profile> &profiles, const Profile &profile);
}
