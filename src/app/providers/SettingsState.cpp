/*
 * Keeps the stored settings in separate containers while the client runs and converts between them
 * and a single Config. One pairing of fields and containers serves both directions:
 * buildConfigOverrides splits a loaded Config into seeds, and configProvider assembles the
 * containers into a Config again. ConfigPersistence listens to that assembled value and hands it
 * to the save function once changes have settled. A setting left out of the pairing would be
 * neither seeded nor saved.
 */
#include "providers/SettingsState.h"

#include "common/Clock.h"

namespace
{
    /// Each stored field beside the container that holds it while the client
    /// runs, in the fixed order of the seeds.
    template <class Visit> void forEachSetting(Visit &&visit)
    {
        // The pairs have different types, so the visitor must be a generic lambda. A field paired
        // with a container of an unrelated type does not compile, but two swapped pairs of the
        // same type would.
        visit(&Config::appSettingProps, appSettingProvider);
        visit(&Config::windowProps, windowSettingProvider);
        visit(&Config::vpnProps, vpnSettingProvider);
        visit(&Config::networkProps, networkSettingProvider);
        visit(&Config::themeProps, themeSettingProvider);
        visit(&Config::currentProfileId, currentProfileIdProvider);
        visit(&Config::davProps, davSettingProvider);
        visit(&Config::overrideDns, overrideDnsProvider);
        visit(&Config::hotKeyActions, hotKeyActionsProvider);
        visit(&Config::proxiesStyleProps, proxiesStyleSettingProvider);
        visit(&Config::patchClashConfig, patchClashConfigProvider);
        visit(&Config::excludeSSIDs, excludeSSIDsProvider);
    }
}

// Defined here, not inline in the header, so that the notifiers are built in
// this unit only rather than in every unit that includes the header.
const NotifierProvider<PlainValue<AppSettingProps>> appSettingProvider { QStringLiteral("appSettingProvider"),
    Lifetime::autoDispose };
// The only container here that is kept alive by itself. The others are released when unused and
// rely on a watcher; configProvider watches them all.
const NotifierProvider<PlainValue<WindowProps>> windowSettingProvider { QStringLiteral("windowSettingProvider"),
    Lifetime::keepAlive };
const NotifierProvider<PlainValue<VpnProps>> vpnSettingProvider { QStringLiteral("vpnSettingProvider"),
    Lifetime::autoDispose };
const NotifierProvider<PlainValue<NetworkProps>> networkSettingProvider { QStringLiteral("networkSettingProvider"),
    Lifetime::autoDispose };
const NotifierProvider<PlainValue<ThemeProps>> themeSettingProvider { QStringLiteral("themeSettingProvider"),
    Lifetime::autoDispose };
const NotifierProvider<PlainValue<CurrentProfileIdValue>> currentProfileIdProvider {
    QStringLiteral("currentProfileIdProvider"), Lifetime::autoDispose
};
const NotifierProvider<PlainValue<std::optional<DAVProps>>> davSettingProvider { QStringLiteral("davSettingProvider"),
    Lifetime::autoDispose };
const NotifierProvider<PlainValue<bool>> overrideDnsProvider { QStringLiteral("overrideDnsProvider"),
    Lifetime::autoDispose };
const NotifierProvider<PlainValue<SharedList<HotKeyAction>>> hotKeyActionsProvider {
    QStringLiteral("hotKeyActionsProvider"), Lifetime::autoDispose
};
const NotifierProvider<PlainValue<ProxiesStyleProps>> proxiesStyleSettingProvider {
    QStringLiteral("proxiesStyleSettingProvider"), Lifetime::autoDispose
};
const NotifierProvider<PlainValue<PatchClashConfig>> patchClashConfigProvider {
    QStringLiteral("patchClashConfigProvider"), Lifetime::autoDispose
};
const NotifierProvider<PlainValue<SharedTextList>> excludeSSIDsProvider { QStringLiteral("excludeSSIDsProvider"),
    Lifetime::autoDispose };

const DerivedProvider<Config> configProvider { QStringLiteral("configProvider"),
    [](StateRef &ref) {
        Config config;
        // Watching every container makes a change to one setting rebuild the whole record. A
        // Config field without a pair would keep its default value here.
        forEachSetting([&](auto field, const auto &provider) { config.*field = ref.watch(provider); });
        return config;
    } };

std::vector<StateOverride> buildConfigOverrides(const Config &config)
{
    std::vector<StateOverride> overrides;
    forEachSetting(
        [&](auto field, const auto &provider) { overrides.push_back(provider.overrideWithValue(config.*field)); });
    return overrides;
}

// Container and clock are kept as references and must outlive this object.
ConfigPersistence::ConfigPersistence(
    StateContainer &container, Clock &clock, std::function<void(const Config &)> save, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_clock(clock)
    , m_save(std::move(save))
{
    // The assembled records compare by value: a new but equal list saves nothing.
    m_subscription
        = m_container.listen(configProvider, this, [this](const std::optional<Config> &previous, const Config &next) {
              // An absent previous value counts as a change and so leads to a save.
              if (previous && *previous == next)
                  return;
              // Each change replaces the waiting timer, so the quiet time starts over and a burst
              // of changes ends in one save.
              m_timer = m_clock.singleShot(quietTime, [this] {
                  m_timer.reset();
                  saveNow();
              });
          });
}

ConfigPersistence::~ConfigPersistence() = default;

// Saves at once, whether or not anything changed. Dropping the waiting timer first avoids a second
// save of the same state, and the configuration is read now, so it includes changes made after the
// timer was set.
void ConfigPersistence::saveNow()
{
    m_timer.reset();
    m_save(m_container.read(configProvider));
}
