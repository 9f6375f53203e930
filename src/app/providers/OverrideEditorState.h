#pragma once

// What the override editors show: a profile's override type, its
// configuration as the core parses it, the names an edited group or rule may
// refer to, checks that flag references to missing names, and the two edit
// buffers of the group and rule editors.

#include <QString>
#include <QStringList>

#include <optional>

#include "models/ClashConfig.h"
#include "models/CustomOverwriteDate.h"
#include "models/ProxyGroup.h"
#include "models/Rule.h"
#include "providers/ConnectionState.h"
#include "providers/StateContainer.h"

/// A profile and a value to check against its names.
template <class T> struct ProfileCheck
{
    ProfileId profileId { 0 };
    T value;

    bool operator==(const ProfileCheck &) const = default;
    [[nodiscard]] QString toString() const
    {
        return QStringLiteral("(") + profileId.toString() + QStringLiteral(", ") + recordValueText(value)
            + QLatin1Char(')');
    }
    friend size_t qHash(const ProfileCheck &check, size_t seed = 0)
    {
        return fieldHash(check.value, fieldHash(check.profileId, seed));
    }
};

/// The group being edited; only an editing sheet's own container supplies one.
class ProxyGroupBuffer final : public AutoDisposeNotifierMixin<ProxyGroup>
{
public:
    ProxyGroup build(StateRef &) override;
};

/// The rule being edited; only an editing sheet's own container supplies one.
class RuleBuffer final : public AutoDisposeNotifierMixin<Rule>
{
public:
    Rule build(StateRef &) override;
};

extern const DerivedFamily<OverwriteType, OptionalProfileId> overwriteTypeProvider;
extern const AsyncDerivedFamily<ClashConfig, ProfileId> clashConfigProvider;
extern const DerivedFamily<CustomOverwriteDate, ProfileId> customOverwriteDateProvider;
extern const DerivedFamily<bool, ProfileCheck<std::optional<QString>>> customOverwriteTargetIsValidProvider;
extern const DerivedFamily<bool, ProfileCheck<std::optional<QString>>> customOverwriteProxyProviderIsValidProvider;
extern const DerivedFamily<bool, ProfileCheck<QStringList>> customOverwriteUseIsValidProvider;
extern const DerivedFamily<bool, ProfileCheck<QStringList>> customOverwriteProxiesIsValidProvider;
extern const DerivedFamily<bool, ProfileCheck<ProxyGroup>> customOverwriteGroupIsValidProvider;
extern const NotifierProvider<ProxyGroupBuffer> proxyGroupProvider;
extern const NotifierProvider<RuleBuffer> ruleProvider;

/// The decoded configuration with its name-to-type map (groups win over proxies).
[[nodiscard]] ClashConfig withProxyTypeMap(ClashConfig config);
