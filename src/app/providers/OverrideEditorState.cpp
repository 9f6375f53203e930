/*
 * Supplies the override editor with the names a profile's custom rules and groups may refer to,
 * and checks references against them. The core's parsed config and the stored proxy groups flow
 * into one CustomOverwriteDate per profile, and the validity providers are small predicates over
 * that record. The editing buffers for a single group or rule are declared here as well, without a
 * default value.
 */
#include "providers/OverrideEditorState.h"

#include <stdexcept>

#include "core/CoreController.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"

namespace
{
    QCoro::Task<ClashConfig> overrideParsedConfig(CoreController *core, Snowflake *ids, ProfileId profileId)
    {
        // Checked inside the coroutine, so a missing service surfaces as a failure of the task,
        // like a failed request or decode below.
        if (!core || !ids)
            throw std::logic_error("the state container has no core controller or id source");
        auto request = core->getConfig(profileId);
        const auto parsed = co_await std::move(request);
        if (!parsed)
            throw std::runtime_error(parsed.error().toStdString());
        const auto decoded = ClashConfig::fromJson(*parsed, *ids);
        if (!decoded)
            throw std::runtime_error(decoded.error().toStdString());
        ClashConfig config = withProxyTypeMap(*decoded);
        co_return config;
    }

    // The predicate is a plain function pointer, so the lambdas passed in must not capture
    // anything. Callers also have to name T, because it cannot be deduced from a lambda.
    template <class T>
    DerivedFamily<bool, ProfileCheck<T>> overrideCheck(
        const char *name, bool (*valid)(const CustomOverwriteDate &, const T &))
    {
        // The selector takes its own copy of the checked value, so it does not depend on the check
        // argument staying alive.
        return DerivedFamily<bool, ProfileCheck<T>>(
            QString::fromLatin1(name), [valid](StateRef &ref, const ProfileCheck<T> &check) {
                // Inside the selection: a check notifies only when its own answer changes.
                return ref.watch(customOverwriteDateProvider(check.profileId),
                    [valid, value = check.value](const CustomOverwriteDate &data) { return valid(data, value); });
            });
    }

    bool overrideAllIn(const TextSet &names, const QStringList &wanted)
    {
        // An empty list passes, since all_of is true when there is nothing to test.
        return std::all_of(wanted.begin(), wanted.end(), [&](const QString &name) { return names.contains(name); });
    }
}

// Takes the config by value, so the caller's object stays as it was. The map is built afresh from
// proxies and groups and replaces whatever map the config carried.
ClashConfig withProxyTypeMap(ClashConfig config)
{
    TextMap types;
    for (const Proxy &proxy : config.proxies)
        types.insert(proxy.name, proxy.type);
    for (const ProxyGroup &group : config.proxyGroups)
        types.insert(group.name, coreType(group.type));
    config.proxyTypeMap = std::move(types);
    return config;
}

ProxyGroup ProxyGroupBuffer::build(StateRef &)
{
    // There is no sensible empty group to start from, so building one this way is an error: the
    // value has to be provided by another route before the provider is read.
    throw std::runtime_error("Initialization proxyGroupProvider error");
}

Rule RuleBuffer::build(StateRef &)
{
    // Same rule as for the group buffer: a rule must be provided first, as none is made up here.
    throw std::runtime_error("Initialization RuleProvider error");
}

const DerivedFamily<OverwriteType, OptionalProfileId> overwriteTypeProvider { QStringLiteral("overwriteTypeProvider"),
    [](StateRef &ref, const OptionalProfileId &profileId) {
        // An id without a profile reads as standard, the same fallback that setupStateProvider
        // uses.
        return ref.watch(profileProvider(profileId), [](const std::optional<Profile> &profile) {
            return profile ? profile->overwriteType : OverwriteType::standard;
        });
    } };

const AsyncDerivedFamily<ClashConfig, ProfileId> clashConfigProvider { QStringLiteral("clashConfigProvider"),
    [](StateRef &ref, const ProfileId &profileId) {
        return overrideParsedConfig(ref.services().coreController, ref.services().ids, profileId);
    } };

const DerivedFamily<CustomOverwriteDate, ProfileId> customOverwriteDateProvider { QStringLiteral(
                                                                                      "customOverwriteDateProvider"),
    [](StateRef &ref, const ProfileId &profileId) {
        // While loading or failed, the last data is used, or nothing at all.
        const auto parts = ref.watch(clashConfigProvider(profileId), [](const AsyncValue<ClashConfig> &config) {
            const ClashConfig data = config.value().value_or(ClashConfig {});
            return VM3<QList<Proxy>, QStringList, QStringList> { data.proxies, data.subRules, data.proxyProviders };
        });
        // The groups come from proxyGroupsProvider, not from the parsed config, so groups that
        // exist only in the config are not among the valid targets.
        const QList<ProxyGroup> groups
            = ref.watch(proxyGroupsProvider(profileId), [](const AsyncValue<SharedList<ProxyGroup>> &held) {
                  return held.value().value_or(SharedList<ProxyGroup>()).get();
              });
        CustomOverwriteDate data;
        data.proxies = parts.a;
        data.proxyGroups = groups;
        // Slots b and c are both string lists, sub-rules and providers in that order; mixing them
        // up would compile without complaint.
        for (const QString &name : parts.c)
            data.proxyProviders.insert(name);
        // These two are valid targets even while the config is empty or still loading. With one
        // proxy A and one group G the finished set is DIRECT, REJECT, A and G.
        data.ruleTargets.insert(QStringLiteral("DIRECT"));
        data.ruleTargets.insert(QStringLiteral("REJECT"));
        for (const Proxy &proxy : parts.a)
            data.ruleTargets.insert(proxy.name);
        for (const ProxyGroup &group : groups)
            data.ruleTargets.insert(group.name);
        for (const QString &name : parts.b)
            data.subRules.insert(name);
        return data;
    } };

const DerivedFamily<bool, ProfileCheck<std::optional<QString>>> customOverwriteTargetIsValidProvider
    = overrideCheck<std::optional<QString>>("customOverwriteTargetIsValidProvider",
        [](const CustomOverwriteDate &data, const std::optional<QString> &name) {
            // A missing name is invalid here, whereas the list checks further down accept an empty
            // list.
            return name.has_value() && data.ruleTargets.contains(*name);
        });

const DerivedFamily<bool, ProfileCheck<std::optional<QString>>> customOverwriteProxyProviderIsValidProvider
    = overrideCheck<std::optional<QString>>("customOverwriteProxyProviderIsValidProvider",
        [](const CustomOverwriteDate &data, const std::optional<QString> &name) {
            return name.has_value() && data.proxyProviders.contains(*name);
        });

const DerivedFamily<bool, ProfileCheck<QStringList>> customOverwriteUseIsValidProvider = overrideCheck<QStringList>(
    "customOverwriteUseIsValidProvider", [](const CustomOverwriteDate &data, const QStringList &names) {
        // One unknown provider name makes the whole list invalid; the answer does not say which.
        return overrideAllIn(data.proxyProviders, names);
    });

const DerivedFamily<bool, ProfileCheck<QStringList>> customOverwriteProxiesIsValidProvider = overrideCheck<QStringList>(
    "customOverwriteProxiesIsValidProvider",
    [](const CustomOverwriteDate &data, const QStringList &names) { return overrideAllIn(data.ruleTargets, names); });

const DerivedFamily<bool, ProfileCheck<ProxyGroup>> customOverwriteGroupIsValidProvider = overrideCheck<ProxyGroup>(
    "customOverwriteGroupIsValidProvider", [](const CustomOverwriteDate &data, const ProxyGroup &group) {
        // Both lists must pass, and an absent one counts as empty. A group with neither is
        // therefore valid, while one listing a known proxy and an unknown provider is not.
        return overrideAllIn(data.ruleTargets, group.proxies.value_or(QStringList()))
            && overrideAllIn(data.proxyProviders, group.use.value_or(QStringList()));
    });

const NotifierProvider<ProxyGroupBuffer> proxyGroupProvider { QStringLiteral("proxyGroupProvider"),
    Lifetime::autoDispose };
const NotifierProvider<RuleBuffer> ruleProvider { QStringLiteral("ruleProvider"), Lifetime::autoDispose };
